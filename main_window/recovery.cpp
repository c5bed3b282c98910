/*
 * Keeps one unsaved text in a small file when the program ends and offers it as a new record at a
 * later start. A registered source supplies the text; KeepUnsavedText writes it to the first place
 * that accepts it. At start, AdoptRecoveryFile goes through the places for the same library, asks
 * the user about the first readable file, stores it on Yes and then removes the file. Writer and
 * reader share the path functions and the header constants, so a change to either must be made for
 * both sides.
 */
#include "main_window/recovery.h"

#include "main_window/text_rules.h"
#include "platform/file_calls.h"
#include "platform/folders.h"
#include "platform/private_files.h"
#include "platform/services.h"
#include "store/database_name.h"
#include "store/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <exception>
#include <vector>

namespace zembrel::main_window {

namespace {

// ReadRecoveryFile accepts only files that begin with exactly these bytes and the title prefix;
// after a change here, files already on disk are no longer offered.
const QByteArray kHeader = QByteArrayLiteral("Zembrel 未保存的记录\n");
const QByteArray kTitlePrefix = QByteArrayLiteral("标题：");
const QString kAsk =
    QStringLiteral("上次程序结束时，有一条记录还没有保存：\n“%1”\n要把它保存为一条新"
                   "记录吗？");
const QString kAskTitle = QStringLiteral("未保存的记录");
const QString kTooLarge =
    QStringLiteral("上次程序结束时留下了一条没有保存的记录，但它的文件太大（%1 MB，最多 64 MB），"
                   "没有读入，也没有保存为记录。\n文件已原样改名为：\n%2\n可以用别的程序打开它。");
const QString kTooLargeKept =
    QStringLiteral("上次程序结束时留下了一条没有保存的记录，但它的文件太大（%1 MB，最多 64 MB），"
                   "没有读入，也没有保存为记录。\n文件仍在：\n%2\n（无法给它改名。）");
const QString kNotOwn = QStringLiteral("“%1”不是你自己的普通文件（也许是别人放的链接），"
                                       "Zembrel 没有读取其中未保存的记录，也没有改动它。");
// A title for text kept without one.
const char* const kUntitled = "未命名的记录";

// Where the unsaved text comes from. An empty get means that nothing is registered, and an empty
// ownFile that the text has no file of its own.
struct Source {
    const void* owner = nullptr;
    std::string library;
    bool onRecordFile = true;
    std::function<std::optional<UnsavedText>()> get;
    std::string ownFile;
};

// The one source of the process, shared by the functions that set, clear and read it. It is built
// at first use and takes no lock.
Source& source() {
    static Source s;
    return s;
}

QString fileOf(const std::string& recordFile) {
    return QString::fromStdString(store::SplitDatabaseName(recordFile).file);
}

// The title as a store would take it: without the spaces around it, never
// empty, at most kMaxTitleLength characters.
std::string storableTitle(const std::string& typed) {
    QString title = TrimSpaces(QString::fromStdString(typed));
    if (title.isEmpty())
        title = QString::fromUtf8(kUntitled);
    // The limit counts code points, but QString holds UTF-16 units. A character outside the basic
    // plane takes two units, so both are cut together; removing one would leave half a surrogate
    // pair.
    while (CodePointLength(title) > store::kMaxTitleLength)
        title.chop(title.back().isLowSurrogate() ? 2 : 1);
    return title.toStdString();
}

// A recovery file too large to offer is renamed, so that it is neither read
// nor told again at every start, and kept as it is for the user.
SetAsideRecovery setAsideTooLarge(const QFileInfo& info) {
    // The target name stays empty until a rename succeeds, which is how TellSetAside knows which
    // message to show.
    SetAsideRecovery setAside{info.absoluteFilePath().toStdString(), {}, info.size()};
    const QString stem = info.absoluteFilePath().chopped(4); // without ".txt"
    // For "a.recovery.txt" this tries "a.recovery-too-large.txt", then
    // "a.recovery-too-large-2.txt", and so on up to 99.
    for (int n = 1; n < 100; ++n) {
        const QString aside = stem + QStringLiteral("-too-large") +
                              (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                              QStringLiteral(".txt");
        // exists() follows links and is false for a dangling one, so links are tested separately.
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        if (QFile::rename(info.absoluteFilePath(), aside))
            setAside.to = aside.toStdString();
        // A failed rename is not tried again under another name.
        break;
    }
    return setAside;
}

} // namespace

// Replaces whatever source was set before, whoever its owner was.
void SetUnsavedTextSource(const void* owner, std::string library, bool onRecordFile,
                          std::function<std::optional<UnsavedText>()> get, std::string ownFile) {
    source() = Source{owner, std::move(library), onRecordFile, std::move(get), std::move(ownFile)};
}

void ClearUnsavedTextSource(const void* owner) {
    // A later owner may have registered already; its source must survive the end of an earlier
    // one.
    if (source().owner == owner)
        source() = Source{};
}

// The suffix is added to the whole file name: "notes.db" gives "notes.db.recovery.txt".
std::string RecoveryFileBeside(const std::string& recordFile) {
    return (fileOf(recordFile) + QStringLiteral(".recovery.txt")).toStdString();
}

std::string RecoveryFileInDataFolder(const std::string& library, bool onRecordFile, int copy) {
    // One name per library, for a data folder that several may share.
    const QString absolute = onRecordFile ? QFileInfo(fileOf(library)).absoluteFilePath()
                                          : QString::fromStdString(library);
    // The absolute path is hashed, so that a relative and a full spelling of one file agree, and
    // files of the same name in different folders do not collide. 16 hex digits are kept.
    const QByteArray hash =
        QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString folder = platform::UserDataFolder();
    const QString stem = onRecordFile ? QFileInfo(absolute).fileName() : QStringLiteral("server");
    // Copy 1 has no number and copy 2 gets ".2", as in "server.<hash>.2.recovery.txt".
    const QString number = copy > 1 ? QStringLiteral(".%1").arg(copy) : QString();
    return QDir(folder)
        .filePath(
            QStringLiteral("%1.%2%3.recovery.txt").arg(stem, QString::fromLatin1(hash), number))
        .toStdString();
}

std::string RecoveryLockOf(const std::string& recoveryFile) {
    return recoveryFile + ".lock";
}

bool WriteRecoveryFile(const std::string& path, const UnsavedText& unsaved) {
    std::string title = unsaved.title;
    // The first blank line ends the title when the file is read, so a line break inside the title
    // would cut it short. The text needs no such change.
    for (char& c : title) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const QByteArray content = kHeader + kTitlePrefix + QByteArray::fromStdString(title) + "\n\n" +
                               QByteArray::fromStdString(unsaved.text);
    // WritePrivateFile's result is negated: a set value means failure, and this function returns
    // true on success.
    return !platform::WritePrivateFile(
        path, std::string_view(content.constData(), std::size_t(content.size())));
}

std::optional<UnsavedText> ReadRecoveryFile(const std::string& path) {
    // A file of this user's own, never through a link nor a pipe, and never
    // more than is offered.
    const int fd = platform::OpenOwnFile(path);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // AutoCloseHandle takes effect only once open() has succeeded; before that the descriptor
        // must be closed here.
        if (fd >= 0)
            platform::CloseDescriptor(fd);
        return std::nullopt;
    }
    if (file.size() > kMaxRecoveryBytes)
        return std::nullopt;
    // Reads one byte past the limit, so a file that grew after the size check is still noticed and
    // refused rather than cut.
    const QByteArray content = file.read(kMaxRecoveryBytes + 1);
    if (content.size() > kMaxRecoveryBytes)
        return std::nullopt;
    if (!content.startsWith(kHeader + kTitlePrefix))
        return std::nullopt;
    const qsizetype titleStart = kHeader.size() + kTitlePrefix.size();
    // With an empty title the blank line follows the prefix at once and the title comes back
    // empty; storableTitle fills it in later.
    const qsizetype titleEnd = content.indexOf("\n\n", titleStart);
    if (titleEnd < 0)
        return std::nullopt;
    return UnsavedText{content.mid(titleStart, titleEnd - titleStart).toStdString(),
                       content.mid(titleEnd + 2).toStdString()};
}

// Tries the file of its own, then the place beside the record file, then the data folder, and
// returns the path written. Empty means that there was nothing to keep or that no place took it.
std::optional<std::string> KeepUnsavedText() {
    try {
        const Source& s = source();
        if (!s.get)
            return std::nullopt;
        const std::optional<UnsavedText> unsaved = s.get();
        if (!unsaved)
            return std::nullopt;
        // The file this copy kept the text in as it was typed.
        if (!s.ownFile.empty() && WriteRecoveryFile(s.ownFile, *unsaved))
            return s.ownFile;
        if (s.onRecordFile) {
            const std::string beside = RecoveryFileBeside(s.library);
            if (WriteRecoveryFile(beside, *unsaved))
                return beside;
        }
        // A source with a file of its own gets a second attempt at it here, now that its folder
        // has been asked for.
        const std::string inDataFolder =
            s.ownFile.empty() ? RecoveryFileInDataFolder(s.library, s.onRecordFile) : s.ownFile;
        platform::MakeDataFolder(QFileInfo(QString::fromStdString(inDataFolder)).absolutePath());
        if (WriteRecoveryFile(inDataFolder, *unsaved))
            return inDataFolder;
    } catch (const std::exception&) {
        // The program is ending; nothing more can be done.
    }
    return std::nullopt;
}

namespace {

// The order is the order of the search. KeepUnsavedText must write only to places listed here, or
// the text is not found again.
std::vector<std::string> placesOf(const std::string& library, bool onRecordFile) {
    std::vector<std::string> places;
    if (onRecordFile) {
        places.push_back(RecoveryFileBeside(library));
        places.push_back(RecoveryFileInDataFolder(library));
    } else {
        for (int copy = 1; copy <= kRecoveryCopies; ++copy)
            places.push_back(RecoveryFileInDataFolder(library, false, copy));
    }
    return places;
}

} // namespace

RecoverySearch FindRecoveryOffer(const std::string& library, bool onRecordFile) {
    // At most one offer is made per search; readable files in later places stay for another start.
    RecoverySearch search;
    for (const std::string& path : placesOf(library, onRecordFile)) {
        // Another user who may write beside the record file could plant
        // text to be stored, or a link to read; it is left as it stands
        // (SayRecoveryFilesNotOwn).
        if (platform::LookAt(path) != platform::Standing::OwnFile)
            continue;
        // A copy running on the same server library holds its own file; a
        // lock left by a copy that was killed is taken over.
        std::shared_ptr<QLockFile> lock;
        if (!onRecordFile) {
            lock = std::make_shared<QLockFile>(QString::fromStdString(RecoveryLockOf(path)));
            // Zero switches off expiry by age, so a copy that has been running for long keeps its
            // lock.
            lock->setStaleLockTime(0);
            if (!lock->tryLock(0))
                continue;
        }
        if (const QFileInfo info(QString::fromStdString(path)); info.size() > kMaxRecoveryBytes) {
            // The search goes on after a file is set aside, so a large file does not hide a usable
            // one in a later place.
            search.setAside.push_back(setAsideTooLarge(info));
            continue;
        }
        std::optional<UnsavedText> unsaved = ReadRecoveryFile(path);
        if (!unsaved)
            continue;
        unsaved->title = storableTitle(unsaved->title);
        // The lock travels with the offer and is held as long as the offer lives. On the paths
        // that skip a file it is released at the end of the round.
        search.offer = RecoveryOffer{path, std::move(*unsaved), std::move(lock)};
        break;
    }
    return search;
}

void TellSetAside(const RecoverySearch& search) {
    for (const SetAsideRecovery& file : search.setAside) {
        // Rounds up to whole megabytes: 64 MB and one byte shows as 65, not as 64 beside a stated
        // maximum of 64.
        const qint64 megabytes = (file.bytes + (qint64{1} << 20) - 1) >> 20;
        // The path is filled in last, so a "%1" inside a file name is not taken for a placeholder.
        const QString text = file.to.empty()
                                 ? kTooLargeKept.arg(megabytes).arg(
                                       QDir::toNativeSeparators(QString::fromStdString(file.from)))
                                 : kTooLarge.arg(megabytes).arg(
                                       QDir::toNativeSeparators(QString::fromStdString(file.to)));
        platform::services().messages->show(text, platform::MessageStyle::Exclamation, kAskTitle);
    }
}

void SayRecoveryFilesNotOwn(const std::string& library, bool onRecordFile) {
    for (const std::string& path : placesOf(library, onRecordFile)) {
        const platform::Standing standing = platform::LookAt(path);
        if (standing != platform::Standing::Missing && standing != platform::Standing::OwnFile)
            platform::services().messages->show(kNotOwn.arg(QString::fromStdString(path)),
                                                platform::MessageStyle::Exclamation, kAskTitle);
    }
}

bool AskToStoreRecovered(const RecoveryOffer& offer) {
    return platform::services().messages->show(
               kAsk.arg(QString::fromStdString(offer.unsaved.title)),
               platform::MessageStyle::YesNoQuestion, kAskTitle) == platform::MessageAnswer::Yes;
}

void DropRecoveryFile(const RecoveryOffer& offer) {
    QFile::remove(QString::fromStdString(offer.path));
}

std::optional<std::int64_t> AdoptRecoveryFile(const std::string& library, bool onRecordFile,
                                              const StoreRecord& store) {
    SayRecoveryFilesNotOwn(library, onRecordFile);
    // Kept until the function returns, so that a server library's lock covers the question, the
    // storing and the removal.
    const RecoverySearch search = FindRecoveryOffer(library, onRecordFile);
    TellSetAside(search);
    const std::optional<RecoveryOffer>& offer = search.offer;
    if (!offer)
        return std::nullopt;
    std::optional<std::int64_t> rowid;
    // If store throws, the removal below is not reached and the text is offered again at the next
    // start. After a No, rowid stays empty, as it does when there was no offer.
    if (AskToStoreRecovered(*offer))
        rowid = store(offer->unsaved.title, offer->unsaved.text);
    // Only after the commit, or the user's No.
    DropRecoveryFile(*offer);
    return rowid;
}

} // namespace zembrel::main_window
