// Export and import on real files: round trips through every format, files
// written by other tools, merges, refusals, cancels and the command line.
#include "store/bulk_records.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/command_line.h"
#include "transfer/export.h"
#include "transfer/file_names.h"
#include "transfer/folder_files.h"
#include "transfer/front_matter.h"
#include "transfer/import.h"
#include "transfer/output_file.h"
#include "transfer/read_ahead.h"
#include "transfer/spool.h"
#include "transfer/text_checks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include <sys/stat.h>

using namespace zembrel;
using namespace zembrel::transfer;
namespace fs = std::filesystem;

namespace {

const std::string kTable = store::kTableName;

using Records = std::vector<std::pair<std::string, std::string>>;

// Every record, rowid order, read with the plain sqlite3 library.
Records rawRecords(const std::string& path) {
    // A second reader of the file, independent of the store module, so a mistake there cannot hide
    // itself by reading back what it wrote wrongly. The handle is opened read-only, so looking at
    // a library does not alter the bytes that fileHash compares.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)", -1, &stmt,
                       nullptr);
    Records records;
    auto text = [&](int column) {
        // The blob pointer is fetched before the byte count, the order SQLite asks for. A NULL or
        // empty column gives a null pointer and a count of 0, hence the empty literal. Taking the
        // length from SQLite instead of from a terminator keeps texts with a NUL inside whole,
        // such as the six bytes that refusesBadJsonEntries expects.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return std::string(bytes ? bytes : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    };
    while (sqlite3_step(stmt) == SQLITE_ROW)
        records.emplace_back(text(0), text(1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return records;
}

// Writes behind the store's back, for states its own functions would not produce: NULL fields,
// bytes that are not UTF-8, a replaced trash table. sqlite3_open creates a missing file, which is
// how the database without the record table comes about, and sqlite3_exec runs several statements
// separated by semicolons in one call.
void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Stands for the exact bytes of a file, so a test can tell "nothing was written" from "the records
// look the same". A file that cannot be opened gives an empty array instead of a digest.
QByteArray fileHash(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Binary mode keeps CR LF as written on every platform. An existing file is cut to nothing first,
// so a second call replaces the content, which the test of changed sources uses to edit a.txt.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The stream buffer iterator takes raw bytes, where formatted reading would drop white space. A
// file that is missing reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts pieces, not bytes: repeat("长", 100) is 100 characters but 300 bytes, and the title limits
// and the file name limits tested below differ in just that.
std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Names of one level, folders and hidden files included, so leftovers of any kind show up. A
// directory comes in no fixed order, and the byte-wise sort is what lets tests compare with a
// written list: "README (2).md" stands before "Readme.md" because 'E' is less than 'e'.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// The records a round trip must carry exactly, case by case.
struct Case {
    // Becomes part of the row name in roundTrips_data, next to the name of the format.
    const char* name;
    Records records;
};

// Built on the first call and then shared: the data function walks it for names and indexes, and
// the test body picks its records by the same index. Each case runs through all three formats, so
// a record added here must be one that export and import carry without any change, trimming or
// refusal.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"CR LF and LF",
         {{"行尾", "第一行\r\n第二行\r\n"}, {"只有 LF", "a\nb\n"}, {"混合", "a\r\nb\nc\r"}}},
        {"tabs and spaces", {{"制表", "\tindented\t\r\n  two spaces  "}, {"中 间 空 格", "\r\n"}}},
        {"full-width text", {{"全角ＡＢＣ１２３", "　全角空格，标点。！？"}}},
        {"emoji and beyond the BMP",
         {{"😀 笑脸", "𝄞 𠀀 🀄 👨‍👩‍👧"}, {"𠮷野家", "\U0010FFFD"}}},
        {"quotes and backslashes",
         {{"\"引号\" 'single'", "C:\\path\\to \"x\" \\n not a newline \\u0041"},
          {"\\", "{\"json\": [1, 2]}\n---\ntitle: not front matter\n---"}}},
        {"100-character titles", {{repeat("长", 100), "x"}, {repeat("a", 100), "y"}}},
        {"duplicate titles",
         {{"同名", "第一个"},
          {"同名", "第二个"},
          {"同名", "第三个"},
          {"Readme", "1"},
          {"README", "2"},
          {"同名 (2)", "looks numbered"}}},
        {"characters a file name cannot hold",
         {{"a/b", "slash"},
          {"c:d", "colon"},
          {"*?", "star"},
          {"<>|\"", "more"},
          {"back\\slash", "bs"}}},
        {"leading dots and trailing dots",
         {{".hidden", "1"}, {"..", "2"}, {"end.", "3"}, {".", "4"}}},
        {"reserved names",
         {{"CON", "1"}, {"nul", "2"}, {"Com1", "3"}, {"LPT9.txt", "4"}, {"aux.md", "5"}}},
        {"control characters in the text", {{"控制字符", "\x1b[0m\x7f\x01"}}},
        {"texts that begin with front matter of their own",
         {{"前言", "---\ntags: [a, b]\n---\nbody"},
          {"前言 CR LF", "---\r\ndate: 2024-01-01\r\n...\r\nbody\r\n"},
          {"同名前言", "---\ntitle: 同名前言\nauthor: x\n---\nbody"},
          {"另一个标题", "---\ntitle: 不同\n---\nbody"},
          {"只有标题", "---\ntitle: \"只有标题\"\n---\n"},
          {"未闭合", "---\nnot closed\n"},
          {"空前言", "---\n---\n"},
          {"标记", "---\ntitle: \"x\"\n# zembrel-text-front-matter\n---\nb"}}},
        {"the index's own name", {{"zembrel-index", "no clash"}, {"zembrel-index.json", "none"}}},
    };
    return all;
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test with _data at the end fills a
// table first, and the test then runs once per row, with init before and cleanup after each row.
// No row sees the records or files of another; just the temporary directory and the counter live
// across them.
class TestTransfer : public QObject {
    Q_OBJECT

private slots:
    // The counter gives each row a folder of its own below the shared temporary directory, so a
    // file that could not be removed cannot disturb the next row. The folder has to exist before
    // the record file is made in it. The new library starts with one record, the seed, so the
    // first record a test adds is the second in rowid order.
    void init() {
        QVERIFY(dir_.isValid());
        folder_ = fs::path(dir_.path().toStdString()) / std::to_string(++tests_);
        fs::create_directories(folder_);
        library_ = store::DatabaseFile(Utf8Of(folder_));
        store::CreateRecordFile(library_);
    }
    // Qt cannot name every file a test makes (names that are not UTF-8).
    void cleanup() { fs::remove_all(folder_); }

    void roundTrips_data();
    void roundTrips();
    void recognisesUtf8_data();
    void recognisesUtf8();
    void exportedFileNames_data();
    void exportedFileNames();
    void markdownFilesCarryTheTitleInFrontMatter();
    void frontMatterReadsAsYamlDoes_data();
    void frontMatterReadsAsYamlDoes();
    void importsFilesOfOtherTools_data();
    void importsFilesOfOtherTools();
    void aFolderOfOtherToolsIsReadInNameOrder();
    void aFolderIsWalkedInNameOrderInBatches_data();
    void aFolderIsWalkedInNameOrderInBatches();
    void readAheadHandsOnEveryItemInOrder_data();
    void readAheadHandsOnEveryItemInOrder();
    void mergesAnotherRecordFile();
    void refusesBadJsonEntries();
    void refusesSourcesItCannotRead_data();
    void refusesSourcesItCannotRead();
    void aCancelledImportLeavesTheFileByteIdentical_data();
    void aCancelledImportLeavesTheFileByteIdentical();
    void aSourceChangedAfterTheCheckImportsNothing_data();
    void aSourceChangedAfterTheCheckImportsNothing();
    void theSpoolGivesBackEveryEntryInOrder_data();
    void theSpoolGivesBackEveryEntryInOrder();
    void aCancelledExportLeavesNothing_data();
    void aCancelledExportLeavesNothing();
    void exportNeverReplacesAnything();
    void exportRefusesTextThatIsNotUtf8();
    void commandLine_data();
    void commandLine();
    void commandLineMakesAMissingRecordFileOnlyForAnImport();
    void importTakesWhatTheEditBoxesTake_data();
    void importTakesWhatTheEditBoxesTake();
    void readsJsonWithAByteOrderMarkAndSaysWhereItFails_data();
    void readsJsonWithAByteOrderMarkAndSaysWhereItFails();
    void neverOpensAFifoOrADevice_data();
    void neverOpensAFifoOrADevice();
    void undoIsPromisedOnlyWhereItCanBeDone_data();
    void undoIsPromisedOnlyWhereItCanBeDone();

private:
    // A second library beside library_, in a subfolder because the name of a record file is fixed
    // by the store. It holds only the seed record. The folder must be there before
    // CreateRecordFile runs, though not for working out the path.
    std::string fresh(const std::string& name) {
        const std::string path = store::DatabaseFile(Utf8Of(folder_ / name));
        fs::create_directories(folder_ / name);
        store::CreateRecordFile(path);
        return path;
    }
    // Appends in the given order with one store call per record, which suits a handful. Tests that
    // need a thousand or more use a RecordAppender and a single commit instead. Equal titles are
    // welcome and become separate records.
    void add(const Records& records) {
        for (const auto& [title, text] : records)
            store::AddRecord(library_, kTable, title, text);
    }

    // Removed with its contents when the test object goes, after the last cleanup.
    QTemporaryDir dir_;
    fs::path folder_;
    // Path of the record file under test, made anew by init for each row.
    std::string library_;
    int tests_ = 0;
};

// Three formats times the list of cases, each row named like "txt: emoji and beyond the BMP". The
// format travels as an int and is cast back in the body. A case added to the list is picked up
// here without further work.
void TestTransfer::roundTrips_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("which");
    for (const auto& [format, name] :
         {std::pair{Format::Json, "json"}, std::pair{Format::TextFolder, "txt"},
          std::pair{Format::MarkdownFolder, "md"}}) {
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::addRow("%s: %s", name, cases()[i].name) << int(format) << int(i);
    }
}

// Export, then import into a new library: the same records, byte for byte, in
// the same order, the seed record once.
void TestTransfer::roundTrips() {
    QFETCH(int, format);
    QFETCH(int, which);
    add(cases()[static_cast<std::size_t>(which)].records);
    // A JSON export is one file, while the two folder formats make a folder, so the target's name
    // follows the format.
    const std::string target = Utf8Of(folder_ / (format == int(Format::Json) ? "out.json" : "out"));
    // The returned count includes the seed record: the case with CR LF has three records, so four
    // are exported. On the way back the seed is skipped, three are added, and the new library's
    // own seed makes four again.
    QCOMPARE(ExportLibrary(library_, target, Format(format)),
             static_cast<std::int64_t>(rawRecords(library_).size()));

    const std::string into = fresh("into");
    // The check must find nothing to say about the project's own export: a refusal, a changed
    // title or a remark would mean that the format lost something on the way out, even if the
    // records happened to match in the end.
    const ImportPlan plan = CheckImport(target, into);
    QCOMPARE(plan.refused, 0);
    QCOMPARE(plan.changed, 0);
    QCOMPARE(plan.seedsSkipped, 1);
    QVERIFY(plan.remarks.empty());
    ApplyImport(into, plan);
    // Compares whole lists, so a swapped order, a doubled seed or a lost duplicate title fails as
    // surely as a wrong byte.
    QCOMPARE(rawRecords(into), rawRecords(library_));
}

// Rows aim at places where a checker that takes ASCII in steps of eight bytes could slip: lengths
// just below, at and above 8 and 16, and a bad byte at each side of those edges. The sample has 20
// bytes, so position 19 is its last one and falls into the tail after two full steps.
void TestTransfer::recognisesUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    const QByteArray ascii = "0123456789abcdefghij";
    QTest::newRow("empty") << QByteArray() << true;
    for (const int length : {7, 8, 9, 16, 17})
        QTest::addRow("%d ASCII bytes", length) << ascii.left(length) << true;
    // A bad byte anywhere around the eight-byte steps over ASCII runs.
    for (const int at : {0, 1, 7, 8, 9, 15, 16, 19}) {
        QByteArray bad = ascii;
        bad[at] = '\xFF';
        QTest::addRow("0xFF at %d among ASCII", at) << bad << false;
        // Overwrites the 0xFF set just before at the same place, so this row too has exactly one
        // bad byte.
        bad[at] = '\x80';
        QTest::addRow("a stray continuation byte at %d", at) << bad << false;
    }
    QTest::newRow("Chinese after ASCII") << ascii + "中文\r\n" + ascii << true;
    // The first two of the three bytes of 中: a sequence that is right so far but runs out of
    // input.
    QTest::newRow("a character cut at the end") << ascii + "\xE4\xB8" << false;
    // Two bytes that would decode to '/', which UTF-8 allows only as the single byte 0x2F.
    QTest::newRow("overlong slash") << ascii + "\xC0\xAF" << false;
    // The three bytes would be U+D800, a surrogate, which has no place in UTF-8.
    QTest::newRow("surrogate") << ascii + "\xED\xA0\x80" << false;
    QTest::newRow("U+10FFFF") << ascii + "\xF4\x8F\xBF\xBF" << true;
    // Would be U+110000, one past the last code point, so this row and the one before it pin the
    // upper limit from both sides.
    QTest::newRow("beyond U+10FFFF") << ascii + "\xF4\x90\x80\x80" << false;
    QTest::newRow("emoji then ASCII") << "\xF0\x9F\x98\x80" + ascii << true;
}

void TestTransfer::recognisesUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    // The view takes its length from the array, so the check sees just these bytes and needs no
    // terminator.
    QCOMPARE(IsUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
             utf8);
}

// Each character a file name cannot hold becomes one underscore, so the seven in the Windows row
// give seven. Leading dots and a trailing dot or space are replaced as well, and a device name
// gets an underscore in front, with or without an extension and in either case. The long title is
// cut to 66 characters, 198 bytes, which leaves room below 255 for a number such as " (2)" and the
// extension.
void TestTransfer::exportedFileNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stem");
    QTest::newRow("plain") << "笔记"
                           << "笔记";
    QTest::newRow("slash and colon") << "a/b:c"
                                     << "a_b_c";
    QTest::newRow("Windows's characters") << "*?\"<>|\\"
                                          << "_______";
    QTest::newRow("leading dots") << "..bashrc"
                                  << "__bashrc";
    QTest::newRow("trailing dot and space") << "end. "
                                            << "end__";
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name with extension") << "nul.txt"
                                                << "_nul.txt";
    QTest::newRow("device-like but longer") << "CONSOLE"
                                            << "CONSOLE";
    QTest::newRow("COM digit") << "com7"
                               << "_com7";
    QTest::newRow("COM zero is no device") << "COM0"
                                           << "COM0";
    QTest::newRow("control character") << "a\tb"
                                       << "a_b";
    QTest::newRow("empty") << ""
                           << "_";
    QTest::newRow("only a dot") << "."
                                << "_";
    // 100 CJK characters are 300 bytes; a file name may hold 255.
    QTest::newRow("long CJK title cut on a character")
        << QString::fromStdString(repeat("长", 100)) << QString::fromStdString(repeat("长", 66));
}

void TestTransfer::exportedFileNames() {
    QFETCH(QString, title);
    QFETCH(QString, stem);
    // Only the stem is tested here. The number for names that clash is added by the export, as the
    // Markdown test below shows.
    QCOMPARE(QString::fromStdString(FileStem(title.toStdString())), stem);
}

void TestTransfer::markdownFilesCarryTheTitleInFrontMatter() {
    // Two clashes are set up: an exact one, and one that differs only in case. The last title
    // carries a quote and a backslash, which the file name cannot hold and the front matter has to
    // escape.
    add({{"同名", "a\r\n"}, {"同名", "b"}, {"Readme", "c"}, {"README", "d"}, {"引\"号\\", "e"}});
    const fs::path out = folder_ / "md";
    ExportLibrary(library_, Utf8Of(out), Format::MarkdownFolder);
    // Six records, the seed among them, and the index make seven files. The first record of a
    // clash keeps the plain name and the later one gets the number. README counts as a clash with
    // Readme, since the two would be one file on a file system that ignores case.
    const std::vector<std::string> expected = {"README (2).md", "Readme.md",   "zembrel-index.json",
                                               "关于本软件.md", "同名 (2).md", "同名.md",
                                               "引_号_.md"};
    QCOMPARE(entries(out), expected);
    // The block that the export adds ends its lines with LF, while the text after it keeps its own
    // CR LF.
    QCOMPARE(readFile(out / PathOf("同名.md")), std::string("---\ntitle: \"同名\"\n---\na\r\n"));
    // The file name has lost the quote and the backslash; the title line keeps both, each with a
    // backslash before it, so the import can restore the title from there.
    QCOMPARE(readFile(out / PathOf("引_号_.md")),
             std::string("---\ntitle: \"引\\\"号\\\\\"\n---\ne"));
    // A text that begins with front matter of its own shares that one block.
    add({{"前言", "---\r\ntags: [a, b]\r\n---\r\nbody"}});
    // Goes to a folder of its own, because an export into a folder that already holds files is
    // refused.
    ExportLibrary(library_, Utf8Of(folder_ / "md2"), Format::MarkdownFolder);
    // The two added lines take over the CR LF of the text's own block. The marker comment tells
    // this block from one that belongs to the export alone, so the import knows that the remaining
    // lines go back into the text.
    QCOMPARE(readFile(folder_ / "md2" / PathOf("前言.md")),
             std::string("---\r\ntitle: \"前言\"\r\n# zembrel-text-front-matter\r\n"
                         "tags: [a, b]\r\n---\r\nbody"));
    // A text folder holds the text alone.
    ExportLibrary(library_, Utf8Of(folder_ / "txt"), Format::TextFolder);
    // The number goes to the second record in rowid order, so this file must hold "b" and not the
    // first record's text.
    QCOMPARE(readFile(folder_ / "txt" / PathOf("同名 (2).txt")), std::string("b"));
}

// Each row is one title line, or two for the row "next line", written the way a tool or a person
// might. There is no column for the expected title: the body asks the YAML parser for it, so a new
// row needs only its input.
void TestTransfer::frontMatterReadsAsYamlDoes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("Chinese") << QByteArray("title: \"笔记 一\"");
    QTest::newRow("spaces at both ends") << QByteArray("title: \"  a b  \"");
    QTest::newRow("a tab") << QByteArray("title: \"a\tb\"");
    QTest::newRow("a hash and a colon") << QByteArray("title: \"a # b: c\"");
    QTest::newRow("empty") << QByteArray("title: \"\"");
    // As YAML this reads: a quote, a backslash, a tab, 中 and A, with single spaces between. The
    // doubled backslashes here are for C++, so that the escapes reach the reader undecoded.
    QTest::newRow("escapes") << QByteArray("title: \"\\\" \\\\ \\t \\u4E2D \\x41\"");
    QTest::newRow("a backslash alone") << QByteArray("title: \"C:\\\\dir\\tab\"");
    QTest::newRow("a comment after") << QByteArray("title: \"a\" # note");
    QTest::newRow("two spaces after the colon") << QByteArray("title:  \"a\"");
    QTest::newRow("single quotes") << QByteArray("title: 'it''s'");
    QTest::newRow("plain") << QByteArray("title: plain words");
    QTest::newRow("two quoted parts") << QByteArray("title: \"a\" \"b\"");
    QTest::newRow("a quote left open") << QByteArray("title: \"a");
    QTest::newRow("CR LF") << QByteArray("title: \"a\"\r");
    QTest::newRow("next line") << QByteArray("title: \"a\"\nb: \"c\"");
    // The literal is split before the b because b is a hex digit too and would be taken into the
    // \xA8 escape. The two rows after this one are split for the same reason.
    QTest::newRow("a raw line separator") << QByteArray("title: \"a\xE2\x80\xA8"
                                                        "b\"");
    QTest::newRow("a raw next line") << QByteArray("title: \"a\xC2\x85"
                                                   "b\"");
    QTest::newRow("a raw byte order mark") << QByteArray("title: \"a\xEF\xBB\xBF"
                                                         "b\"");
    QTest::newRow("a raw escape character") << QByteArray("title: \"a\x1B\"");
    QTest::newRow("Latin-1 supplement") << QByteArray("title: \"caf\xC3\xA9 \xC2\xA0\"");
}

// Front matter that the reader takes without the YAML parser must read as the
// parser reads it; the rest goes to the parser.
void TestTransfer::frontMatterReadsAsYamlDoes() {
    QFETCH(QByteArray, line);
    const std::string yaml = line.toStdString();
    // Stays empty when the parser throws, and also when there is no title or the title is not a
    // scalar. The reader must then report no title either, as comparing two empty optionals
    // succeeds.
    std::optional<std::string> parsed;
    try {
        // As the reader hands it on: with the line's end.
        const YAML::Node root = YAML::Load(yaml + "\n");
        if (root.IsMap() && root["title"] && root["title"].IsScalar())
            parsed = root["title"].as<std::string>();
    } catch (const YAML::Exception&) {
    }
    // Not const on purpose: ReadMarkdownNote works on the string itself and takes a block that
    // holds nothing but the title off its front.
    std::string content = "---\n" + yaml + "\n---\nbody";
    const MarkdownNote note = ReadMarkdownNote(content);
    QCOMPARE(note.title, parsed);
    // With the title as the only key the block is gone and "body" is left. The row with a second
    // key is left out of this comparison by its line break, as a block with further keys stays in
    // the text.
    if (note.title && yaml.find('\n') == std::string::npos)
        QCOMPARE(content, std::string("body"));
}

// One file per row, with the record it should give. The changes and refusals are compared by their
// Chinese wording, so rewording a message in the import means changing it here as well.
void TestTransfer::importsFilesOfOtherTools_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    // An empty title also makes the body look for the note among the refusals instead of among the
    // changes.
    QTest::addColumn<QByteArray>("title"); // empty: refused or skipped
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("note"); // the change or refusal, "" for none

    QTest::newRow("LF kept") << QByteArray("note.txt") << QByteArray("a\nb\n") << QByteArray("note")
                             << QByteArray("a\nb\n") << "";
    QTest::newRow("CR LF kept") << QByteArray("win.TXT") << QByteArray("a\r\nb")
                                << QByteArray("win") << QByteArray("a\r\nb") << "";
    QTest::newRow("byte order mark dropped")
        << QByteArray("bom.txt") << QByteArray("\xEF\xBB\xBFtext") << QByteArray("bom")
        << QByteArray("text") << "去掉了开头的字节顺序标记（BOM）";
    QTest::newRow("Latin-1 refused") << QByteArray("latin.txt") << QByteArray("caf\xE9")
                                     << QByteArray() << QByteArray() << "内容不是 UTF-8 文本";
    // The length is given because the bytes contain NULs; without it the array would end after the
    // h.
    QTest::newRow("UTF-16 refused") << QByteArray("utf16.txt") << QByteArray("\xFF\xFEh\0i\0", 6)
                                    << QByteArray() << QByteArray() << "内容不是 UTF-8 文本";
    QTest::newRow("file name not UTF-8 refused")
        << QByteArray("\xB1\xEA\xCC\xE2.txt") << QByteArray("x") << QByteArray() << QByteArray()
        << "文件名不是 UTF-8 文本";
    QTest::newRow("spaces around the name trimmed")
        << QByteArray("  spaced　.txt") << QByteArray("x") << QByteArray("spaced")
        << QByteArray("x") << "标题去掉了首尾的空白";
    // The name has 60 + 50 = 110 characters, of which 60 + 40 remain. In bytes it is 180 + 50 + 4
    // = 234, which still fits a file name of 255. The cut counts characters, since by bytes it
    // would fall much earlier.
    QTest::newRow("long name cut to 100 characters")
        << QByteArray(repeat("名", 60).c_str()).append(repeat("x", 50).c_str()).append(".txt")
        << QByteArray("x") << QByteArray(repeat("名", 60).c_str()).append(repeat("x", 40).c_str())
        << QByteArray("x") << "标题截为前 100 个字符";
    QTest::newRow("empty file refused")
        << QByteArray("empty.md") << QByteArray() << QByteArray() << QByteArray() << "正文为空";
    QTest::newRow("front matter alone refused")
        << QByteArray("bare.md") << QByteArray("---\ntitle: Bare\n---\n") << QByteArray()
        << QByteArray() << "正文为空";
    QTest::newRow("front matter title")
        << QByteArray("file.md") << QByteArray("---\ntitle: Real Title\n---\n# Body\n")
        << QByteArray("Real Title") << QByteArray("# Body\n") << "";
    QTest::newRow("front matter with CR LF")
        << QByteArray("crlf.md") << QByteArray("---\r\ntitle: '引号'\r\n...\r\nbody\r\n")
        << QByteArray("引号") << QByteArray("body\r\n") << "";
    // Taking the title out would damage a block that another tool wrote, so the title is read from
    // it and the whole block stays in the text.
    QTest::newRow("front matter with more keys stays in the text")
        << QByteArray("tags.md") << QByteArray("---\ntitle: T\ntags: [a, b]\n---\nbody")
        << QByteArray("T") << QByteArray("---\ntitle: T\ntags: [a, b]\n---\nbody") << "";
    QTest::newRow("front matter without a title")
        << QByteArray("untitled.md") << QByteArray("---\ndate: 2024-01-01\n---\nbody")
        << QByteArray("untitled") << QByteArray("---\ndate: 2024-01-01\n---\nbody") << "";
    QTest::newRow("unreadable front matter kept in the text")
        << QByteArray("broken.md") << QByteArray("---\ntitle: [open\n---\nbody")
        << QByteArray("broken") << QByteArray("---\ntitle: [open\n---\nbody")
        << "前言无法读取，原样留在正文中";
    // A parser that recurses for each bracket could run out of stack on 5000 of them. The file
    // must still come in as a plain text under its file name, with a note about the front matter.
    QTest::newRow("deeply nested front matter not parsed")
        << QByteArray("deep.md")
        << QByteArray("---\nx: ").append(QByteArray(5000, '[')).append("\n---\nb")
        << QByteArray("deep")
        << QByteArray("---\nx: ").append(QByteArray(5000, '[')).append("\n---\nb")
        << "前言无法读取，原样留在正文中";
    QTest::newRow("a .txt file's dashes are text")
        << QByteArray("dash.txt") << QByteArray("---\ntitle: no\n---\n") << QByteArray("dash")
        << QByteArray("---\ntitle: no\n---\n") << "";
    QTest::newRow("empty front matter title refused")
        << QByteArray("e.md") << QByteArray("---\ntitle: \"\"\n---\nx") << QByteArray()
        << QByteArray() << "标题为空";
    // Unlike a long file name, which is cut, a title that someone wrote into the file is refused
    // when it has 101 characters.
    QTest::newRow("long front matter title refused")
        << QByteArray("l.md")
        << QByteArray("---\ntitle: ").append(repeat("t", 101).c_str()).append("\n---\nx")
        << QByteArray() << QByteArray() << "标题超过 100 个字符";
    QTest::newRow("a name of spaces only refused")
        << QByteArray("   .txt") << QByteArray("x") << QByteArray() << QByteArray() << "标题为空";
    // The seed is neither added nor refused: every library has it already, so it is only counted
    // as skipped and brings no note.
    QTest::newRow("the seed record skipped")
        << QByteArray("关于本软件.txt") << QByteArray("x") << QByteArray() << QByteArray() << "";
}

void TestTransfer::importsFilesOfOtherTools() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, text);
    QFETCH(QString, note);
    const fs::path source = folder_ / "notes";
    fs::create_directories(source);
    writeFile(source / fs::path(name.toStdString()), content.toStdString());
    // Hidden files and folders, such as the settings folder made next, must leave the counts
    // alone. A read of either would show up as a second record or as a refusal.
    writeFile(source / ".hidden.txt", "never read");
    fs::create_directories(source / ".obsidian");

    const Records before = rawRecords(library_);
    const ImportPlan plan = CheckImport(Utf8Of(source), library_);
    QCOMPARE(plan.kind, SourceKind::Folder);
    // The seed row has an empty title like the refused rows but must not count as a refusal, so it
    // is told apart by its file name.
    const bool seed = name.startsWith("关于本软件");
    QCOMPARE(plan.seedsSkipped, seed ? 1 : 0);
    QCOMPARE(plan.toAdd, title.isEmpty() ? 0 : 1);
    QCOMPARE(plan.refused, title.isEmpty() && !seed ? 1 : 0);
    // A record that goes in can have a change noted, and one that stays out a refusal, so each row
    // looks at one list. With no note at all, the expected string is the empty one.
    const std::vector<ImportNote>& notes = title.isEmpty() ? plan.refusals : plan.changes;
    QCOMPARE(notes.empty() ? QString() : QString::fromStdString(notes.front().reason), note);

    // Applied for refused files too: the plan then has nothing to add, the call returns 0 and the
    // library must stay as it was.
    QCOMPARE(ApplyImport(library_, plan), plan.toAdd);
    Records expected = before;
    if (!title.isEmpty())
        expected.emplace_back(title.toStdString(), text.toStdString());
    QCOMPARE(rawRecords(library_), expected);

    // The same file given alone reads the same way.
    if (!name.startsWith('\xB1')) {
        // By now the library already holds the record, yet the count must be the same as before: a
        // check does not leave out what is there already. The equal fingerprint shows that it
        // covers what was read and not whether a folder or a file was named.
        const ImportPlan single =
            CheckImport(Utf8Of(source / fs::path(name.toStdString())), library_);
        QCOMPARE(single.kind, SourceKind::TextFile);
        QCOMPARE(single.toAdd, plan.toAdd);
        QCOMPARE(single.fingerprint, plan.fingerprint);
    }
}

void TestTransfer::aFolderOfOtherToolsIsReadInNameOrder() {
    const fs::path source = folder_ / "notes";
    fs::create_directories(source / "sub");
    // Created out of order on purpose. Each file's text is its own relative name, so the
    // comparisons below show which file a record came from. The .doc and the file in the subfolder
    // must not be read, which leaves three.
    for (const char* name : {"b.md", "a.txt", "c.txt", "ignored.doc", "sub/deeper.txt"})
        writeFile(source / name, name);
    const ImportPlan plan = CheckImport(Utf8Of(source), library_);
    QCOMPARE(plan.toAdd, 3);
    ApplyImport(library_, plan);
    const Records records = rawRecords(library_);
    // The seed is record 0, so the imported ones start at index 1. They are ordered by name with
    // .md and .txt mixed, not one kind after the other.
    QCOMPARE(records.size(), 4u);
    QCOMPARE(records[1], std::make_pair(std::string("a"), std::string("a.txt")));
    QCOMPARE(records[2], std::make_pair(std::string("b"), std::string("b.md")));
    QCOMPARE(records[3], std::make_pair(std::string("c"), std::string("c.txt")));

    // An exported folder that gained and lost files: the index rules, the
    // newcomers are named, a missing file is refused.
    add({{"一", "1"}, {"二", "2"}});
    const fs::path out = folder_ / "out";
    ExportLibrary(library_, Utf8Of(out), Format::TextFolder);
    fs::remove(out / PathOf("一.txt"));
    writeFile(out / "new.txt", "new");
    // The library held six records when it was exported: the seed, three imported and two added.
    // One file is gone and the seed is skipped, so four remain to add. The file new.txt is in no
    // index and appears as the one remark, not as a record.
    const ImportPlan indexed = CheckImport(Utf8Of(out), fresh("into"));
    QCOMPARE(indexed.kind, SourceKind::IndexedFolder);
    QCOMPARE(indexed.refused, 1);
    QCOMPARE(indexed.refusals.front().entry, std::string("一.txt"));
    QCOMPARE(indexed.refusals.front().reason, std::string("无法读取文件"));
    QCOMPARE(indexed.remarks.size(), 1u);
    QCOMPARE(indexed.toAdd, 4);
}

void TestTransfer::aFolderIsWalkedInNameOrderInBatches_data() {
    QTest::addColumn<int>("batch");
    // Six files: a batch of one, batches that divide them evenly and not, a
    // batch that ends exactly at the last one, one batch for all.
    for (const int batch : {1, 2, 4, 6, 1000})
        QTest::addRow("batches of %d", batch) << batch;
}

// Holding a few names at a time must neither lose, repeat nor reorder a file
// at the edge of a batch.
void TestTransfer::aFolderIsWalkedInNameOrderInBatches() {
    QFETCH(int, batch);
    const fs::path source = folder_ / "notes";
    // A folder whose name ends in .txt, to show that the name alone does not make a file. The call
    // creates the source folder on the way.
    fs::create_directories(source / "folder.txt");
    // Nine files, of which six count: the hidden one, the .doc and the one named just "md",
    // without a dot, do not. "A.TXT" and "a.txt" are separate files only where the file system
    // tells case apart.
    for (const char* name :
         {"b.md", "a.txt", "A.TXT", "中.txt", "c.txt", "z.Md", ".hidden.txt", "x.doc", "md"})
        writeFile(source / PathOf(name), name);
    FolderFiles files(source, static_cast<std::size_t>(batch));
    // The total is known before the first step and must not depend on the batch size.
    QCOMPARE(files.count(), 6);
    std::vector<std::string> walked;
    // next fills the path and returns true until the names run out, so the loop needs no index.
    // With a batch of 4, the walk refills once after c.txt.
    for (fs::path file; files.next(file);)
        walked.push_back(Utf8Of(file.filename()));
    // Byte order: capitals before small letters and Chinese after ASCII. The extensions match in
    // any case, which is why z.Md is here.
    const std::vector<std::string> expected = {"A.TXT", "a.txt", "b.md", "c.txt", "z.Md", "中.txt"};
    QCOMPARE(walked, expected);
    fs::path after;
    // Asking again after the end must give false again. In the rows with 1, 2 and 6, the last
    // batch is a full one, where the end could be missed.
    QVERIFY(!files.next(after));
}

// Depth is how many items may wait. With 0 each push is handed on at once, and when the items do
// not outnumber the depth, nothing is handed on before finish.
void TestTransfer::readAheadHandsOnEveryItemInOrder_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("items");
    QTest::newRow("no depth") << 0 << 5;
    QTest::newRow("fewer items than the depth") << 8 << 5;
    QTest::newRow("as many as the depth") << 5 << 5;
    QTest::newRow("more than the depth") << 2 << 7;
}

// Items are handed on `depth` behind their arrival and all of them by the
// end, in the order they came, whether their file exists or not.
void TestTransfer::readAheadHandsOnEveryItemInOrder() {
    QFETCH(int, depth);
    QFETCH(int, items);
    writeFile(folder_ / "present.txt", "x");
    std::vector<int> handled;
    // The callback receives the items; reading ahead only touches their files. It captures the
    // vector by reference, so the vector is declared first and outlives the reader.
    ReadAhead<int> ahead([&](int& item) { handled.push_back(item); },
                         static_cast<std::size_t>(depth));
    for (int item = 0; item < items; ++item) {
        // Odd items name a file that exists and even ones a file that does not. A missing file
        // must not hold an item back or drop it.
        ahead.push(item, item % 2 ? folder_ / "present.txt" : folder_ / "missing.txt");
        // With depth 2, the first two pushes hand on nothing, the third hands on item 0, and after
        // the seventh five have been handled. The last two wait for finish.
        QCOMPARE(static_cast<int>(handled.size()), std::max(0, item + 1 - depth));
    }
    ahead.finish();
    std::vector<int> expected(static_cast<std::size_t>(items));
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(handled, expected);
}

void TestTransfer::mergesAnotherRecordFile() {
    add({{"本地", "local"}});
    const std::string other = fresh("other");
    for (const auto& [title, text] : Records{{"甲", "a\r\n"}, {"乙", "😀"}, {"甲", "dup"}})
        store::AddRecord(other, kTable, title, text);
    // The store's functions are not used for these two, as the rows carry NULL where a record
    // needs a title or a text. Other tools can leave such rows, and the import must list them and
    // still take the rest.
    rawExec(other, R"(INSERT INTO "Zembrel" VALUES ('无正文', NULL))");
    rawExec(other, R"(INSERT INTO "Zembrel" VALUES (NULL, 'no title'))");
    const Records before = rawRecords(library_);

    // The other file has six rows: its seed, three good records and the two with NULL. A NULL is
    // reported like an empty field, and the refusals come in row order, which the indexes below
    // rely on. Both records titled 甲 are kept, as titles need not be unique.
    const ImportPlan plan = CheckImport(other, library_);
    QCOMPARE(plan.kind, SourceKind::RecordFile);
    QCOMPARE(plan.toAdd, 3);
    QCOMPARE(plan.seedsSkipped, 1);
    QCOMPARE(plan.refused, 2);
    QCOMPARE(plan.refusals[0].reason, std::string("正文为空"));
    QCOMPARE(plan.refusals[1].reason, std::string("标题为空"));
    QCOMPARE(ApplyImport(library_, plan), 3);
    Records expected = before;
    for (const auto& record : Records{{"甲", "a\r\n"}, {"乙", "😀"}, {"甲", "dup"}})
        expected.push_back(record);
    QCOMPARE(rawRecords(library_), expected);

    // A library cannot be merged into itself, which would double its records. The check refuses
    // this before there is a plan to apply.
    QVERIFY_THROWS_EXCEPTION(TransferError, CheckImport(library_, library_));
}

void TestTransfer::refusesBadJsonEntries() {
    const fs::path json = folder_ / "in.json";
    // Five entries: a good one with an escaped NUL in its text, an empty title, a title of 101
    // characters, a title made of half a surrogate pair, and a good one whose keys come in the
    // other order. A bad entry costs only itself; the file as a whole is still read.
    writeFile(json,
              "{\"format\": \"zembrel-library\", \"version\": 1, \"count\": 5, \"records\": [\n"
              "{\"title\": \"好\", \"text\": \"a\\r\\nb\\u0000c\"},\n"
              "{\"title\": \"\", \"text\": \"x\"},\n"
              "{\"title\": \"" +
                  repeat("长", 101) +
                  "\", \"text\": \"x\"},\n"
                  "{\"title\": \"\\udc00\", \"text\": \"x\"},\n"
                  "{\"text\": \"no title\", \"title\": \"\xF0\x9F\x98\x80\"}\n]}");
    const ImportPlan plan = CheckImport(Utf8Of(json), library_);
    QCOMPARE(plan.toAdd, 2);
    QCOMPARE(plan.refused, 3);
    // Entries of a JSON file have no names, so they are reported by their place, counted from 1.
    QCOMPARE(plan.refusals[0].entry, std::string("第 2 条"));
    QCOMPARE(plan.refusals[0].reason, std::string("标题为空"));
    QCOMPARE(plan.refusals[1].reason, std::string("标题超过 100 个字符"));
    QCOMPARE(plan.refusals[2].reason, std::string("标题不是 UTF-8 文本"));
    ApplyImport(library_, plan);
    const Records records = rawRecords(library_);
    // The length is spelled out because the text has a NUL inside: a, CR, LF, b, NUL and c are six
    // bytes.
    QCOMPARE(records[1].second, std::string("a\r\nb\0c", 6));
    QCOMPARE(records[2].first, std::string("😀"));
    const std::string summary = DescribePlan(plan);
    QVERIFY(summary.find("将在末尾增加 2 条记录") != std::string::npos);
    QVERIFY(summary.find("第 2 条：标题为空") != std::string::npos);
}

// Each row fails for the source as a whole, unlike the bad entries above, which are refused one by
// one. The content is empty for two rows: the missing file, and the database, which the body makes
// with SQL.
void TestTransfer::refusesSourcesItCannotRead_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << QByteArray("missing.json") << QByteArray();
    QTest::newRow("another program's JSON")
        << QByteArray("other.json") << QByteArray("{\"notes\": [{\"title\": \"x\"}]}");
    QTest::newRow("a newer version")
        << QByteArray("v2.json")
        << QByteArray("{\"format\": \"zembrel-library\", \"version\": 2, \"records\": []}");
    QTest::newRow("cut short")
        << QByteArray("short.json")
        << QByteArray("{\"format\": \"zembrel-library\", \"version\": 1, \"records\": [{\"title\"");
    QTest::newRow("unknown key in a record")
        << QByteArray("key.json")
        << QByteArray(
               "{\"format\": \"zembrel-library\", \"version\": 1, \"records\": [{\"t\": 1}]}");
    // 100000 open brackets would overflow the stack of a reader that calls itself for each level.
    QTest::newRow("nested deeply") << QByteArray("deep.json") << QByteArray(100000, '[');
    QTest::newRow("some other file") << QByteArray("picture.png") << QByteArray("\x89PNG");
    QTest::newRow("an SQLite file without the table") << QByteArray("other.db") << QByteArray();
}

void TestTransfer::refusesSourcesItCannotRead() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    const fs::path path = folder_ / name.toStdString();
    if (name == "other.db")
        rawExec(Utf8Of(path), "CREATE TABLE t (a)");
    else if (!name.startsWith("missing"))
        writeFile(path, content.toStdString());
    const QByteArray before = fileHash(library_);
    try {
        // Check and apply stand in one expression because the refusal may come from either. The
        // promise tested is that a TransferError with some message arrives and the library keeps
        // its bytes.
        ApplyImport(library_, CheckImport(Utf8Of(path), library_));
        QFAIL("the source was read");
    } catch (const TransferError& e) {
        QVERIFY(std::string(e.what()).size() > 0);
    }
    QCOMPARE(fileHash(library_), before);
}

// The two points matter for different reasons: midway, part of the records has been written and
// must be taken back; at the end, only the commit is still to come and must not happen.
void TestTransfer::aCancelledImportLeavesTheFileByteIdentical_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("atCommit");
    QTest::newRow("JSON, midway") << int(Format::Json) << false;
    QTest::newRow("JSON, right before the commit") << int(Format::Json) << true;
    QTest::newRow("text folder, midway") << int(Format::TextFolder) << false;
    QTest::newRow("Markdown folder, midway") << int(Format::MarkdownFolder) << false;
}

void TestTransfer::aCancelledImportLeavesTheFileByteIdentical() {
    QFETCH(int, format);
    QFETCH(bool, atCommit);
    {
        // The inner block ends the appender, and with it its hold on the library, before the
        // export reads the file. Each text is 6000 bytes, about 9 MB in all, so that the import
        // has a good deal to write before it is stopped.
        store::RecordAppender appender(library_);
        for (int i = 0; i < 1500; ++i)
            appender.add("记录 " + std::to_string(i), repeat("内容", 1000));
        appender.commit();
    }
    const std::string source = Utf8Of(folder_ / "source");
    ExportLibrary(library_, source, Format(format));
    const std::string into = fresh("into");
    // A record of the user's own, so the test shows that existing content survives, and not just
    // the seed. The hash is taken after this.
    store::AddRecord(into, kTable, "已有", "x");
    const QByteArray before = fileHash(into);

    const ImportPlan plan = CheckImport(source, into);
    QCOMPARE(plan.toAdd, 1500);
    std::atomic<bool> cancel = false;
    Control control{&cancel, [&](std::int64_t done, std::int64_t total) {
                        // Cancels from inside the progress report, which puts the moment at a
                        // fixed place without threads or waiting. A total of 1500, for example,
                        // would stop it at the first report above 750, or at the report of 1500
                        // itself. The import must look at the flag once more after that last
                        // report.
                        if (atCommit ? done == total : done > total / 2)
                            cancel = true;
                    }};
    QVERIFY_THROWS_EXCEPTION(store::OperationCancelled, ApplyImport(into, plan, control));
    QCOMPARE(fileHash(into), before);
    // A journal left behind would make SQLite treat the file as the remains of a crash, so the
    // rollback has to be finished and not just prepared.
    QVERIFY(!fs::exists(into + "-journal"));
}

// A folder's entries are kept as checked and written so; a source read again
// (a folder where no spool could be made: the check was told of a library in a
// folder that does not exist) that changed imports nothing.
void TestTransfer::aSourceChangedAfterTheCheckImportsNothing_data() {
    QTest::addColumn<bool>("spooled");
    QTest::newRow("kept as checked") << true;
    QTest::newRow("read again") << false;
}

void TestTransfer::aSourceChangedAfterTheCheckImportsNothing() {
    QFETCH(bool, spooled);
    const fs::path source = folder_ / "notes";
    fs::create_directories(source);
    writeFile(source / "a.txt", "first");
    // The path with the missing folder is used for the check only. ApplyImport below still gets
    // the real library.
    const ImportPlan plan =
        CheckImport(Utf8Of(source), spooled ? library_ : Utf8Of(folder_ / "gone" / "x.mdb"));
    QCOMPARE(plan.spool != nullptr, spooled);
    const Records before = rawRecords(library_);
    const QByteArray hash = fileHash(library_);
    // The second round puts "first" back into a.txt, so that the added b.txt is the only
    // difference from what was checked. Each kind of change must be noticed by itself.
    for (const char* change : {"edited", "added"}) {
        if (std::string(change) == "edited")
            writeFile(source / "a.txt", "changed");
        else
            writeFile(source / "b.txt", "more"), writeFile(source / "a.txt", "first");
        if (spooled)
            continue;
        // Without a spool the source is read again, and what it now holds no longer matches the
        // check, so the import has to fail before the library is touched.
        QVERIFY_THROWS_EXCEPTION(TransferError, ApplyImport(library_, plan));
        QCOMPARE(fileHash(library_), hash);
    }
    if (spooled) {
        // With a spool the plan carries the entries itself. The file b.txt, which arrived after
        // the check, must not come in, and the text is the one that was checked.
        QCOMPARE(ApplyImport(library_, plan), 1);
        Records expected = before;
        expected.emplace_back("a", "first");
        QCOMPARE(rawRecords(library_), expected);
    }
}

// Entries of every size, across the buffer's edges, each reader from the start.
void TestTransfer::theSpoolGivesBackEveryEntryInOrder_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("textBytes"); // grows by the entry's number
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("empty fields") << 3 << 0;
    QTest::newRow("many across the buffer's edges") << 3000 << 1000;
    QTest::newRow("texts longer than the buffer") << 3 << 3 * 1024 * 1024;
}

void TestTransfer::theSpoolGivesBackEveryEntryInOrder() {
    QFETCH(int, count);
    QFETCH(int, textBytes);
    const std::unique_ptr<Spool> spool = Spool::In(folder_);
    QVERIFY(spool);
    // Works out an entry from its number, so the readers can be checked without keeping thousands
    // of texts. With 1000 bytes, entry 27 has the title "标题 27" and 1027 times the letter b. As
    // each length differs from the one before, the entries meet the buffer's edges at shifting
    // places.
    auto entry = [&](int i) {
        return std::make_pair(textBytes ? "标题 " + std::to_string(i) : std::string(),
                              std::string(static_cast<std::size_t>(textBytes ? textBytes + i : 0),
                                          static_cast<char>('a' + i % 26)));
    };
    for (int i = 0; i < count; ++i)
        QVERIFY(spool->append(entry(i).first, entry(i).second));
    // Comes after the last append and before the first reader, and must report success, since what
    // is still buffered has to be out by then.
    QVERIFY(spool->finish());
    QCOMPARE(spool->entries(), count);
    // Nothing stays in the folder.
    QCOMPARE(entries(folder_), std::vector<std::string>{store::kFileName});
    for (int pass = 0; pass < 2; ++pass) {
        // Each reader keeps its own position, so the second pass starts at the first entry again.
        // The two strings are reused between entries, which would show if a shorter entry kept the
        // tail of a longer one.
        Spool::Reader reader(*spool);
        std::string title;
        std::string text;
        for (int i = 0; i < count; ++i) {
            QVERIFY(reader.next(title, text));
            QVERIFY(std::make_pair(title, text) == entry(i));
        }
        // The end is told apart from an entry with empty fields, which next reports with true, as
        // the row "empty fields" requires.
        QVERIFY(!reader.next(title, text));
    }
}

void TestTransfer::aCancelledExportLeavesNothing_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("JSON") << int(Format::Json);
    QTest::newRow("text folder") << int(Format::TextFolder);
    QTest::newRow("Markdown folder") << int(Format::MarkdownFolder);
}

void TestTransfer::aCancelledExportLeavesNothing() {
    QFETCH(int, format);
    {
        store::RecordAppender appender(library_);
        for (int i = 0; i < 1000; ++i)
            appender.add("记录", "x");
        appender.commit();
    }
    const fs::path out = folder_ / "out";
    fs::create_directory(out); // an empty folder picked as the target stays
    // The export goes below the empty folder, so that anything it puts beside its target while
    // working would be seen there too.
    const fs::path target = out / "export";
    std::atomic<bool> cancel = false;
    Control control{&cancel, [&](std::int64_t done, std::int64_t) {
                        // The library has 1001 records with the seed, so the stop comes about
                        // halfway, when part of the output has been written.
                        if (done >= 500)
                            cancel = true;
                    }};
    QVERIFY_THROWS_EXCEPTION(store::OperationCancelled,
                             ExportLibrary(library_, Utf8Of(target), Format(format), control));
    QVERIFY(entries(out).empty());
}

void TestTransfer::exportNeverReplacesAnything() {
    const fs::path file = folder_ / "there.json";
    writeFile(file, "keep");
    QVERIFY_THROWS_EXCEPTION(TransferError, ExportLibrary(library_, Utf8Of(file), Format::Json));
    QCOMPARE(readFile(file), std::string("keep"));
    const fs::path folder = folder_ / "full";
    fs::create_directory(folder);
    writeFile(folder / "mine.txt", "keep");
    // A folder that holds any file is refused as a whole, even if none of the names would clash.
    QVERIFY_THROWS_EXCEPTION(TransferError,
                             ExportLibrary(library_, Utf8Of(folder), Format::TextFolder));
    QCOMPARE(entries(folder), std::vector<std::string>{"mine.txt"});
    // An empty folder takes the export.
    const fs::path empty = folder_ / "empty";
    fs::create_directory(empty);
    // The library has only the seed, so one record goes out, as one text file with the index
    // beside it.
    QCOMPARE(ExportLibrary(library_, Utf8Of(empty), Format::TextFolder), 1);
    QCOMPARE(entries(empty).size(), 2u);
    // The record file, there.json and the two folders.
    QCOMPARE(entries(folder_).size(), 4u); // nothing left beside the targets
}

void TestTransfer::exportRefusesTextThatIsNotUtf8() {
    // The bytes are "café" in Latin-1. The cast stores them as text without a look at the
    // encoding, so SQLite hands them out later as they are.
    rawExec(library_, "INSERT INTO \"Zembrel\" VALUES ('Latin', CAST(x'636166E9' AS TEXT))");
    for (Format format : {Format::Json, Format::TextFolder, Format::MarkdownFolder}) {
        const fs::path target = folder_ / ("out" + std::to_string(int(format)));
        try {
            ExportLibrary(library_, Utf8Of(target), format);
            QFAIL("exported");
        } catch (const TransferError& e) {
            // The seed is the first record, so this one is the second. The message must name it,
            // because the user has to find and mend it before any format can be exported.
            QCOMPARE(std::string(e.what()),
                     std::string("第 2 条记录不是有效的 UTF-8 文本，无法如实导出"));
        }
        QVERIFY(!fs::exists(target));
    }
    QCOMPARE(entries(folder_), std::vector<std::string>{store::kFileName});
}

// The exit codes tested: 0 when the work was done; 1 when the source was reached but nothing was
// imported; 2 when the command itself cannot be carried out, such as for an unknown format, a
// target that exists or a source that is not there.
void TestTransfer::commandLine_data() {
    QTest::addColumn<QStringList>("command"); // export PATH FORMAT | import PATH
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");    // a part of standard output
    QTest::addColumn<QString>("message"); // a part of standard error, "" for nothing
    // An empty format is what a user gives who names only the path. The count of two is the seed
    // and the one record the body adds.
    QTest::newRow("export json") << QStringList{"export", "a.json", ""} << 0 << "已导出 2 条记录"
                                 << "";
    QTest::newRow("export txt") << QStringList{"export", "t", "txt"} << 0 << "已导出"
                                << "";
    QTest::newRow("export md") << QStringList{"export", "m", "md"} << 0 << "已导出"
                               << "";
    QTest::newRow("unknown format") << QStringList{"export", "x", "xml"} << 2 << ""
                                    << "未知的导出格式";
    QTest::newRow("target exists") << QStringList{"export", "exists.json", "json"} << 2 << ""
                                   << "已经存在";
    QTest::newRow("import") << QStringList{"import", "good"} << 0 << "已导入 1 条记录"
                            << "";
    QTest::newRow("import with a change")
        << QStringList{"import", "bom"} << 0 << "去掉了开头的字节顺序标记（BOM）"
        << "";
    // What the check found, then what came of it, each in a sentence of its own.
    QTest::newRow("import with a refusal")
        << QStringList{"import", "bad"} << 1 << ""
        << "检查结果：可以导入 1 条记录。\n1 条不能导入。\n\n不能导入：\n  四.txt：内容不是 UTF-8 "
           "文本\n\n未导入任何记录：有 1 条不能导入";
    QTest::newRow("import of nothing to import") << QStringList{"import", "empty"} << 1 << ""
                                                 << "没有可以导入的记录";
    QTest::newRow("import of another program's JSON")
        << QStringList{"import", "other.json"} << 1 << ""
        << "不是 Zembrel 导出的文件";
    QTest::newRow("import of nothing") << QStringList{"import", "missing"} << 2 << ""
                                       << "找不到";
}

void TestTransfer::commandLine() {
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QString, message);
    add({{"记录", "text"}});
    writeFile(folder_ / "exists.json", "");
    writeFile(folder_ / "other.json", "{\"notes\": []}");
    for (const char* name : {"good", "bom", "bad", "empty"})
        fs::create_directory(folder_ / name);
    writeFile(folder_ / "good" / "一.txt", "1");
    // The literal is split because the digit 2 would otherwise be read as part of the \xBF escape.
    writeFile(folder_ / "bom" / "二.txt", "\xEF\xBB\xBF"
                                          "2");
    writeFile(folder_ / "bad" / "三.txt", "3");
    // Stands beside a good file on purpose: from the command line one refusal stops the whole
    // import, so 三.txt is not imported either and the count below stays the same.
    writeFile(folder_ / "bad" / "四.txt", "\xFF");

    const std::string path = Utf8Of(folder_ / command[1].toStdString());
    const Records before = rawRecords(library_);
    std::ostringstream output;
    std::ostringstream errors;
    const int result = command[0] == "export"
                           ? RunExport(library_, path, command[2].toStdString(), output, errors)
                           : RunImport(library_, path, output, errors);
    QCOMPARE(result, code);
    const QString told = QString::fromStdString(output.str());
    const QString complained = QString::fromStdString(errors.str());
    // An empty expectation means that the stream must be silent, not that anything will do.
    // Results therefore go to standard output alone and complaints to standard error alone.
    QVERIFY2(said.isEmpty() ? told.isEmpty() : told.contains(said), qPrintable(told));
    QVERIFY2(message.isEmpty() ? complained.isEmpty() : complained.contains(message),
             qPrintable(complained));
    // Nothing is planned in one breath with its refusal.
    QVERIFY2(!complained.contains(QStringLiteral("将在末尾增加")), qPrintable(complained));
    // A finished import tells how to undo it.
    if (command[0] == "import" && code == 0)
        QVERIFY2(told.contains(QString::fromUtf8(kUndoImportCommand)), qPrintable(told));
    if (command[0] == "import") {
        // The rows that succeed each bring one record. After a failure the number must be
        // unchanged.
        QCOMPARE(rawRecords(library_).size(), before.size() + (code == 0 ? 1 : 0));
    } else if (code == 0) {
        const std::string into = fresh("into");
        std::ostringstream ignored;
        // An export counts as good when the import can read it back into a new library with the
        // same records in the same order.
        QCOMPARE(RunImport(into, path, ignored, ignored), 0);
        QCOMPARE(rawRecords(into), before);
    }
}

// An import into a record file that is not there yet makes it, seed record
// and all, only when the import is done: a refused or failed one leaves
// nothing, and an export there says the file is missing.
void TestTransfer::commandLineMakesAMissingRecordFileOnlyForAnImport() {
    fs::create_directory(folder_ / "good");
    writeFile(folder_ / "good" / "一.txt", "1");
    fs::create_directory(folder_ / "bad");
    writeFile(folder_ / "bad" / "二.txt", "\xFF");
    const fs::path made = folder_ / "made";
    fs::create_directory(made);
    // Only the path is made here, and the folder stays empty. The runs below share their streams,
    // so the texts looked for may stand among messages of earlier runs.
    const std::string library = store::DatabaseFile(Utf8Of(made));
    std::ostringstream output;
    std::ostringstream errors;
    // Three failures of different kinds, each of which could leave a new record file behind: a
    // source with a bad file, a source that does not exist, and an export from a library that does
    // not exist.
    QCOMPARE(RunImport(library, Utf8Of(folder_ / "bad"), output, errors), 1);
    QCOMPARE(RunImport(library, Utf8Of(folder_ / "gone"), output, errors), 2);
    QCOMPARE(RunExport(library, Utf8Of(folder_ / "out.json"), "", output, errors), 2);
    QVERIFY2(errors.str().find("找不到记录文件") != std::string::npos, errors.str().c_str());
    QVERIFY(entries(made).empty());
    QVERIFY(!fs::exists(folder_ / "out.json"));
    QCOMPARE(RunImport(library, Utf8Of(folder_ / "good"), output, errors), 0);
    // The file made by the import is like any new library: the seed comes first and the imported
    // record follows.
    QCOMPARE(rawRecords(library), (Records{{store::kSeedTitle, store::SeedMemo()}, {"一", "1"}}));
    // Also shows that no temporary file stays beside the new one.
    QCOMPARE(entries(made), std::vector<std::string>{store::kFileName});
    QVERIFY(output.str().find("新建了记录文件") != std::string::npos);
}

// One JSON export of one record.
std::string jsonOf(const std::string& title, const std::string& text) {
    auto quoted = [](const std::string& value) {
        std::string out = "\"";
        for (const char c : value) {
            if (c == '"' || c == '\\')
                out += '\\', out += c;
            else if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else
                out += c;
        }
        return out + "\"";
    };
    return R"({"format": "zembrel-library", "version": 1, "records": [{"title": )" + quoted(title) +
           R"(, "text": )" + quoted(text) + "}]}";
}

// The rule the edit boxes follow: a title without the white space at its
// ends, one line, no control character, 1 to 100 characters; a text with
// more than spaces. What breaks it is listed and left out.
void TestTransfer::importTakesWhatTheEditBoxesTake_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stored"); // the title stored; empty: left out
    QTest::addColumn<QString>("note");      // the change or the refusal, "" for none
    const QByteArray hundred = QByteArray::fromStdString(repeat("长", 100));
    QTest::newRow("plain") << QByteArray("题") << QByteArray("x") << QByteArray("题") << "";
    QTest::newRow("spaces only") << QByteArray("   ") << QByteArray("x") << QByteArray()
                                 << "标题为空";
    QTest::newRow("ideographic spaces only")
        << QByteArray("\u3000\u3000") << QByteArray("x") << QByteArray() << "标题为空";
    QTest::newRow("white space of every kind around")
        << QByteArray("\t\u3000 题 \u00A0\u2003") << QByteArray("x") << QByteArray("题")
        << "标题去掉了首尾的空白";
    QTest::newRow("a NUL inside") << QByteArray("a\0b", 3) << QByteArray("x") << QByteArray()
                                  << "标题含有控制字符";
    QTest::newRow("an escape sequence")
        << QByteArray("a\x1b[0m") << QByteArray("x") << QByteArray() << "标题含有控制字符";
    QTest::newRow("a tab inside") << QByteArray("a\tb") << QByteArray("x") << QByteArray()
                                  << "标题含有控制字符";
    QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("x") << QByteArray()
                         << "标题含有控制字符";
    // U+009B is two bytes in UTF-8, so a test of single bytes below 0x20 would not find it.
    QTest::newRow("a C1 control") << QByteArray("a\u009b") << QByteArray("x") << QByteArray()
                                  << "标题含有控制字符";
    QTest::newRow("LF inside") << QByteArray("a\nb") << QByteArray("x") << QByteArray()
                               << "标题不止一行";
    QTest::newRow("CR inside") << QByteArray("a\rb") << QByteArray("x") << QByteArray()
                               << "标题不止一行";
    QTest::newRow("a line separator inside")
        << QByteArray("a\u2028b") << QByteArray("x") << QByteArray() << "标题不止一行";
    // Trimming comes first and the rule of one line after it, so a break at the end is a noted
    // change, while the same break in the middle is a refusal.
    QTest::newRow("a line break at the end is trimmed")
        << QByteArray("a\r\n") << QByteArray("x") << QByteArray("a") << "标题去掉了首尾的空白";
    QTest::newRow("100 characters") << hundred << QByteArray("x") << hundred << "";
    QTest::newRow("101 characters")
        << hundred + "长" << QByteArray("x") << QByteArray() << "标题超过 100 个字符";
    // The title has 102 characters before trimming. It is taken because the limit counts what is
    // left.
    QTest::newRow("100 characters and spaces around")
        << " " + hundred + "\u3000" << QByteArray("x") << hundred << "标题去掉了首尾的空白";
    QTest::newRow("empty text") << QByteArray("t") << QByteArray() << QByteArray() << "正文为空";
    // Spaces alone are refused, the ideographic one included, but the next row's line break alone
    // is a text.
    QTest::newRow("a text of spaces")
        << QByteArray("t") << QByteArray(" \u3000 ") << QByteArray() << "正文只有空格";
    QTest::newRow("a text of line breaks")
        << QByteArray("t") << QByteArray("\r\n") << QByteArray("t") << "";
}

void TestTransfer::importTakesWhatTheEditBoxesTake() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stored);
    QFETCH(QString, note);
    const fs::path json = folder_ / "in.json";
    writeFile(json, jsonOf(title.toStdString(), text.toStdString()));
    const Records before = rawRecords(library_);
    const ImportPlan plan = CheckImport(Utf8Of(json), library_);
    QCOMPARE(plan.toAdd, stored.isEmpty() ? 0 : 1);
    QCOMPARE(plan.refused, stored.isEmpty() ? 1 : 0);
    const std::vector<ImportNote>& notes = stored.isEmpty() ? plan.refusals : plan.changes;
    // A refused entry has its reason among the refusals and an accepted one among the changes,
    // where an entry taken as it is leaves the list empty.
    QCOMPARE(notes.empty() ? QString() : QString::fromStdString(notes.front().reason), note);
    // The preview names it.
    if (!note.isEmpty())
        QVERIFY(QString::fromStdString(DescribePlan(plan)).contains("第 1 条：" + note));
    // Also runs when the one entry was refused: the plan adds nothing and the library must equal
    // what it was before.
    ApplyImport(library_, plan);
    Records expected = before;
    if (!stored.isEmpty())
        expected.emplace_back(stored.toStdString(), text.toStdString());
    QCOMPARE(rawRecords(library_), expected);
}

// A byte order mark before a JSON export is passed over; a file that is no
// JSON is refused with where and why, in Chinese.
void TestTransfer::readsJsonWithAByteOrderMarkAndSaysWhereItFails_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal"); // "" when it is read
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray good(jsonOf("甲", "一\r\n二").c_str());
    QTest::newRow("a byte order mark") << bom + good << "";
    // Places are counted in bytes from 0, so an error at the end of the input gives its length.
    // This piece is 34 bytes long and breaks off inside a string.
    QTest::newRow("cut short") << QByteArray("{\"format\": \"zembrel-library\", \"ver")
                               << "第 34 字节处：字符串缺少结尾的引号";
    QTest::newRow("no name") << QByteArray("{bad") << "第 1 字节处：对象里缺少键名";
    // The mark's three bytes are skipped for reading but counted for the place, so that it fits
    // the file as an editor of bytes shows it: 3 + 1 = 4.
    QTest::newRow("a byte order mark, then no name") << bom + "{bad"
                                                     << "第 4 字节处：对象里缺少键名";
    QTest::newRow("empty") << QByteArray() << "第 0 字节处：文件是空的";
    QTest::newRow("a comma missing")
        << QByteArray("{\"format\": \"zembrel-library\" \"version\": 1}")
        << "第 29 字节处：对象里缺少逗号或右花括号";
    // Byte 19 is the backslash: the value's opening quote is byte 11, and the seven letters of
    // zembrel are bytes 12 to 18.
    QTest::newRow("a bad escape") << QByteArray("{\"format\": \"zembrel\\q\"}")
                                  << "第 19 字节处：字符串里有无效的转义";
    QTest::newRow("more after the end") << good + "{}"
                                        << "JSON 内容结束之后还有别的内容";
    QTest::newRow("not a value") << QByteArray("{\"format\": nope}") << "这里不是有效的 JSON 值";
}

void TestTransfer::readsJsonWithAByteOrderMarkAndSaysWhereItFails() {
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    // Named without .json: told apart by what it holds (an empty file by its
    // name).
    const fs::path json = folder_ / (content.isEmpty() ? "export.json" : "export");
    writeFile(json, content.toStdString());
    const Records before = rawRecords(library_);
    try {
        const ImportPlan plan = CheckImport(Utf8Of(json), library_);
        // Reached only when the check did not throw, so a row that expects a refusal fails here.
        QVERIFY2(refusal.isEmpty(), "read");
        QCOMPARE(plan.kind, SourceKind::Json);
        QCOMPARE(ApplyImport(library_, plan), 1);
        QCOMPARE(rawRecords(library_).back(),
                 std::make_pair(std::string("甲"), std::string("一\r\n二")));
    } catch (const InputRefused& e) {
        const QString said = QString::fromUtf8(e.what());
        QVERIFY2(!refusal.isEmpty() && said.contains(refusal), qPrintable(said));
        // Nothing of the reader's own English.
        QVERIFY2(!said.section(QStringLiteral("处："), 1).contains(QRegularExpression("[a-z]{3}")),
                 qPrintable(said));
        QCOMPARE(rawRecords(library_), before);
    }
}

// A FIFO or a device, as the source, as an index or named in one, is refused
// without being opened: the import ends at once. "case" is where it stands;
// "refusal" what the import says (of the whole, or of the entry).
void TestTransfer::neverOpensAFifoOrADevice_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the source") << "source"
                                << "不是文件或文件夹";
    QTest::newRow("the index of a folder") << "index"
                                           << "不是普通文件，不能读取";
    QTest::newRow("a file the index names") << "listed"
                                            << "不是普通文件，未读取";
    QTest::newRow("a device the index names") << "device"
                                              << "不是普通文件，未读取";
    QTest::newRow("a .txt of a plain folder") << "plain"
                                              << "";
    QTest::newRow("the record file") << "library"
                                     << "不是记录文件";
}

void TestTransfer::neverOpensAFifoOrADevice() {
    QFETCH(QString, where);
    QFETCH(QString, refusal);
    const fs::path folder = folder_ / "notes";
    fs::create_directories(folder);
    // Opening a FIFO for reading waits until somebody writes to it, and here nobody does. An
    // import that opened one would hang the test instead of failing it.
    const auto fifo = [](const fs::path& path) { QCOMPARE(::mkfifo(path.c_str(), 0600), 0); };
    fs::path source = folder;
    std::string library = library_;
    if (where == "source") {
        source = folder / "pipe.json";
        fifo(source);
    } else if (where == "index") {
        fifo(folder / kIndexFileName);
    } else if (where == "listed" || where == "device") {
        // The index names two files. The first is a plain one, so what is refused is the entry
        // b.txt and not the folder.
        writeFile(
            folder / kIndexFileName,
            R"({"format": "zembrel-folder", "version": 1, "records": [{"file": "a.txt", "title": "甲"}, {"file": "b.txt", "title": "乙"}]})");
        writeFile(folder / "a.txt", "a");
        if (where == "listed")
            fifo(folder / "b.txt");
        else
            fs::create_symlink("/dev/zero", folder / "b.txt");
    } else if (where == "plain") {
        writeFile(folder / "a.txt", "a");
        fifo(folder / "b.txt");
    } else {
        // Here the source is in order and the record file itself is the FIFO, so the refusal has
        // to come before SQLite opens the path.
        writeFile(folder / "a.txt", "a");
        library = Utf8Of(folder_ / "pipe.mdb");
        fifo(PathOf(library));
    }
    std::ostringstream output;
    std::ostringstream errors;
    const int code = RunImport(library, Utf8Of(source), output, errors);
    const QString said = QString::fromStdString(errors.str());
    // The row "plain" has no refusal to look for: a folder without an index just passes over what
    // is not a regular file, so nothing is said about b.txt.
    QVERIFY2(refusal.isEmpty() || said.contains(refusal), qPrintable(said));
    if (where == "plain") {
        // Only regular files are files of the folder.
        QCOMPARE(code, 0);
        QCOMPARE(rawRecords(library_).back(), std::make_pair(std::string("a"), std::string("a")));
    } else {
        // An entry that is refused ends with 1, as in the command line tests. When the source, its
        // index or the record file cannot be used at all, the code is 2.
        QCOMPARE(code, where == "listed" || where == "device" ? 1 : 2);
        // This looks at library_, which holds only the seed, whichever file the row imported into.
        QCOMPARE(rawRecords(library_).size(), 1u);
    }
}

// The question before an import and the report after it promise an undo into
// the trash only where the trash can take the records.
void TestTransfer::undoIsPromisedOnlyWhereItCanBeDone_data() {
    QTest::addColumn<QString>("trash"); // what another tool made of the trash table
    QTest::addColumn<bool>("undoable");
    QTest::newRow("kept") << "" << true;
    // A missing trash table is no obstacle, unlike a foreign one in its place: the undo below
    // still moves the record to the trash.
    QTest::newRow("dropped") << "DROP TABLE \"ZembrelTrash\"" << true;
    QTest::newRow("another table in its place")
        << "DROP TABLE \"ZembrelTrash\"; CREATE TABLE \"ZembrelTrash\" (x)" << false;
    QTest::newRow("a view in its place")
        << "DROP TABLE \"ZembrelTrash\"; CREATE VIEW \"ZembrelTrash\" AS SELECT 1 AS x" << false;
}

void TestTransfer::undoIsPromisedOnlyWhereItCanBeDone() {
    QFETCH(QString, trash);
    QFETCH(bool, undoable);
    if (!trash.isEmpty())
        rawExec(library_, trash.toStdString());
    const fs::path source = folder_ / "notes";
    fs::create_directories(source);
    writeFile(source / "甲.txt", "x");
    // The session is a temporary that ends with this line, so it is closed before the import opens
    // the library.
    QCOMPARE(store::OpenSession(library_)->keepsTrash(), undoable);
    std::ostringstream output;
    std::ostringstream errors;
    QCOMPARE(RunImport(library_, Utf8Of(source), output, errors), 0);
    // The two checks together ask for exactly one of the two sentences: the report either promises
    // the undo or says that there is none.
    QCOMPARE(output.str().find(DescribeUndo(true)) != std::string::npos, undoable);
    QCOMPARE(output.str().find(DescribeUndo(false)) != std::string::npos, !undoable);
    // A new session, opened after the import has ended, so what it knows of the last import comes
    // from the file and not from memory.
    const std::unique_ptr<store::Session> session = store::OpenSession(library_);
    QCOMPARE(session->lastImport().has_value(), undoable);
    // Returns how many records were moved, or nothing when there is no import to undo. The one
    // imported record then counts in the trash and the seed stays alone; otherwise seed and import
    // both remain.
    QCOMPARE(session->undoImport(), undoable ? std::optional<std::int64_t>(1) : std::nullopt);
    QCOMPARE(session->trashCount(), undoable ? 1 : 0);
    QCOMPARE(rawRecords(library_).size(), undoable ? 1u : 2u);
}

// Makes a main with a core application and no window system, so the tests run without a display.
// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
