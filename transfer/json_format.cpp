/*
 * Writes and reads the export files as a stream, so that a library need not be held in memory. On
 * the way out, the constructor of the writer puts down the header, each entry goes straight
 * through rapidjson into the OutputFile, and finish closes the brackets; the calls must come in
 * that order. On the way in, ReadJsonEntries lets rapidjson drive EntryHandler, a small state
 * machine that accepts just this layout and hands each pair of fields to the caller's function.
 * Refusals and exceptions raised during the parse are stored in the handler and thrown once the
 * file is closed.
 */
#include "transfer/json_format.h"

#include "platform/file_calls.h"
#include "store/input_file.h"

#include <rapidjson/filereadstream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <optional>
#include <vector>

namespace zembrel::transfer {
namespace {

namespace fs = std::filesystem;

// rapidjson's output stream concept over an OutputFile: the concept names
// the functions.
struct FileStream {
    using Ch = char;
    OutputFile& file;
    void Put(char c) { file.put(c); } // NOLINT(readability-identifier-naming)
    // Nothing to do here: the bytes wait in the OutputFile's own buffer until its close().
    void Flush() {}                   // NOLINT(readability-identifier-naming)
};

using Writer = rapidjson::PrettyWriter<FileStream>;

rapidjson::SizeType sizeOf(std::string_view text) {
    // SizeType is 32 bits wide, so the cast below would wrap: a text of 4294967296 bytes would be
    // written as one of length 0.
    if (text.size() > 0xFFFFFFFFu)
        throw TransferError("一条记录太长，无法写入 JSON");
    return static_cast<rapidjson::SizeType>(text.size());
}

// What went wrong, in the reader's words.
const char* parseErrorText(rapidjson::ParseErrorCode code) {
    switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
        return "文件是空的";
    case rapidjson::kParseErrorDocumentRootNotSingular:
        return "JSON 内容结束之后还有别的内容";
    case rapidjson::kParseErrorValueInvalid:
        return "这里不是有效的 JSON 值";
    case rapidjson::kParseErrorObjectMissName:
        return "对象里缺少键名";
    case rapidjson::kParseErrorObjectMissColon:
        return "键名之后缺少冒号";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        return "对象里缺少逗号或右花括号";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
        return "数组里缺少逗号或右方括号";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
        return "字符串里 \\u 之后不是四位十六进制数";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
        return "字符串里的代理对无效";
    case rapidjson::kParseErrorStringEscapeInvalid:
        return "字符串里有无效的转义";
    case rapidjson::kParseErrorStringMissQuotationMark:
        return "字符串缺少结尾的引号";
    case rapidjson::kParseErrorStringInvalidEncoding:
        return "字符串不是有效的 UTF-8";
    case rapidjson::kParseErrorNumberTooBig:
        return "数字太大";
    case rapidjson::kParseErrorNumberMissFraction:
        return "数字缺少小数部分";
    case rapidjson::kParseErrorNumberMissExponent:
        return "数字缺少指数部分";
    // A parse that the handler stopped also ends up here, but ReadJsonEntries looks at the
    // handler's own exception and message first, so this text is not shown for it.
    default:
        return "JSON 语法错误";
    }
}

using Visit = std::function<void(std::string_view first, std::string_view second)>;

// Takes the events of one file of `shape`, entry by entry. Returns false (and
// so ends the parse) on anything the format does not hold. An entry is handed
// on as soon as its second field is read, that field straight from the
// parser's buffer.
class EntryHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EntryHandler> {
public:
    EntryHandler(const JsonShape& shape, const Visit& visit, const Control& control,
                 const rapidjson::FileReadStream& stream, std::int64_t size)
        : shape_(shape), visit_(visit), control_(control), stream_(stream), size_(size) {}

    // Why the handler ended the parse: either `problem` holds a message or `thrown` holds an
    // exception. `complete` is set when the outermost object closes.
    std::string problem;
    std::exception_ptr thrown;
    bool complete = false;

    // The base class sends the events not overridden here (null, true and false, fractions) to
    // this function, so they are refused wherever they appear.
    bool Default() { return refuse("出现了格式之外的值"); }

    bool StartObject() {
        if (where_ == Where::Start) {
            where_ = Where::Header;
            return true;
        }
        if (where_ == Where::Records) {
            where_ = Where::Entry;
            // Counted at the opening brace, so the first record is number 1 in messages.
            ++entries_;
            first_.reset();
            second_.reset();
            visited_ = false;
            return true;
        }
        return Default();
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        key_.assign(text, length);
        if (where_ == Where::Header) {
            // The format name has to be the first key, so a foreign JSON file is refused at its
            // start, before any of its content is taken as a record.
            if (!seenFormat_ && key_ != "format")
                return refuse("不是 Zembrel 导出的文件（开头缺少格式名）");
            return true;
        }
        if (where_ == Where::Entry) {
            if (key_ != shape_.firstField && key_ != shape_.secondField)
                return refuse("记录中有未知的键“" + key_ + "”");
            return true;
        }
        return Default();
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (where_ == Where::Header) {
            if (key_ == "format") {
                if (std::string_view(text, length) != shape_.format)
                    return refuse("不是 Zembrel 导出的文件");
                seenFormat_ = true;
                return true;
            }
            // The time of the export is accepted as any string and not used.
            return key_ == "exported" ? true : Default();
        }
        if (where_ == Where::Entry) {
            const bool isFirst = key_ == shape_.firstField;
            std::optional<std::string>& field = isFirst ? first_ : second_;
            const std::optional<std::string>& other = isFirst ? second_ : first_;
            // `visited_` is needed besides `field`, because the field that came second is never
            // stored. With title, text, text, the repeated text finds `second_` still empty, and
            // only `visited_` shows the repetition.
            if (field || visited_)
                return refuse("记录中的键重复");
            // The field that comes first must be copied, as the parser reuses its buffer for the
            // next string.
            if (!other) {
                field.emplace(text, length);
                return true;
            }
            visited_ = true;
            const std::string_view value(text, length);
            // The two keys may come in either order, but `visit` gets them in the order of the
            // shape: for { "text": "b", "title": "a" } the stored "b" is passed second and the
            // fresh "a" first.
            return deliver(isFirst ? value : std::string_view(*other),
                           isFirst ? std::string_view(*other) : value);
        }
        return Default();
    }
    // rapidjson picks the event by sign and size: 1 arrives as Uint, 5000000000 as Uint64, -1 as
    // Int. All are brought to Uint64, and negative numbers are refused.
    bool Uint(unsigned value) { return Uint64(value); }
    bool Int(int value) { return value >= 0 ? Uint64(static_cast<unsigned>(value)) : Default(); }
    bool Int64(std::int64_t value) {
        return value >= 0 ? Uint64(static_cast<std::uint64_t>(value)) : Default();
    }
    bool Uint64(std::uint64_t value) {
        if (where_ != Where::Header)
            return Default();
        if (key_ == "version") {
            if (value != kJsonVersion)
                return refuse("版本 " + std::to_string(value) + " 不受支持");
            return true;
        }
        // The count only has to be a non-negative integer; it is not compared with the number of
        // entries read.
        return key_ == "count" ? true : Default();
    }
    bool StartArray() {
        if (where_ == Where::Header && key_ == "records") {
            where_ = Where::Records;
            return true;
        }
        return Default();
    }
    bool EndArray(rapidjson::SizeType) {
        if (where_ != Where::Records)
            return Default();
        // Back to the header, so that further header keys may follow the array.
        where_ = Where::Header;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        if (where_ == Where::Header) {
            where_ = Where::Done;
            complete = true;
            return true;
        }
        if (where_ != Where::Entry)
            return Default();
        where_ = Where::Records;
        // An entry that was not handed on lacks at least one field. { "title": "a" } is reported
        // as lacking "text", and an empty {} as lacking "title", the first of the shape.
        if (!visited_)
            return refuse("第 " + std::to_string(entries_) + " 条缺少“" +
                          (first_ ? shape_.secondField : shape_.firstField) + "”");
        return true;
    }

private:
    // The usual path is Start, Header, Records, then Entry and back to Records for each record,
    // Header again after the array, and Done. An event that does not fit the current state is
    // refused, which also rules out nested values inside a record.
    enum class Where { Start, Header, Records, Entry, Done };

    bool refuse(std::string why) {
        problem = std::move(why);
        return false;
    }

    // Exceptions from `visit` or from a cancel are caught here rather than passed through the
    // parser, because ReadJsonEntries still has to close its FILE by hand after Parse returns.
    bool deliver(std::string_view first, std::string_view second) {
        try {
            control_.checkCancel();
            visit_(first, second);
            // Progress is reported at entries 256, 512 and so on, to keep the calls few; the last
            // report is made by ReadJsonEntries.
            if (entries_ % 256 == 0)
                control_.report(static_cast<std::int64_t>(stream_.Tell()), size_);
        } catch (...) {
            thrown = std::current_exception();
            return false;
        }
        return true;
    }

    // These references must outlive the handler; they refer to parameters and locals of
    // ReadJsonEntries, which also owns the handler.
    const JsonShape& shape_;
    const Visit& visit_;
    const Control& control_;
    const rapidjson::FileReadStream& stream_;
    std::int64_t size_;
    Where where_ = Where::Start;
    bool seenFormat_ = false;
    std::string key_;
    std::optional<std::string> first_;
    std::optional<std::string> second_;
    bool visited_ = false;
    std::int64_t entries_ = 0;
};

} // namespace

struct JsonEntryWriter::State {
    // The stream must be declared before the writer, which keeps a pointer to it. For the same
    // reason a State stays at one address, behind the unique_ptr.
    FileStream stream;
    Writer writer;
    explicit State(OutputFile& file) : stream{file}, writer(stream) {}
};

// The count precedes the records in the file, so the caller must know it before the first entry.
// The names in `shape` are kept as pointers and must live as long as the writer.
JsonEntryWriter::JsonEntryWriter(OutputFile& file, const JsonShape& shape, std::int64_t count)
    : state_(std::make_unique<State>(file)) {
    Writer& w = state_->writer;
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("format");
    w.String(shape.format);
    w.Key("version");
    w.Int(kJsonVersion);
    w.Key("exported");
    const std::string time = ExportTime();
    w.String(time.data(), sizeOf(time));
    w.Key("count");
    w.Int64(count);
    w.Key("records");
    w.StartArray();
    firstField_ = shape.firstField;
    secondField_ = shape.secondField;
}

JsonEntryWriter::~JsonEntryWriter() = default;

void JsonEntryWriter::entry(std::string_view first, std::string_view second) {
    Writer& w = state_->writer;
    w.StartObject();
    w.Key(firstField_);
    w.String(first.data(), sizeOf(first));
    w.Key(secondField_);
    w.String(second.data(), sizeOf(second));
    w.EndObject();
}

// The OutputFile stays open: its owner still has to call close() for the buffered end of the file
// to be written.
void JsonEntryWriter::finish() {
    Writer& w = state_->writer;
    w.EndArray();
    w.EndObject();
    state_->stream.Put('\n');
}

// Entries are visited while the parse is still running, so an error further on is thrown after
// earlier entries were already handed to `visit`. A caller that needs all or nothing must be able
// to drop what it received.
void ReadJsonEntries(const fs::path& path, const JsonShape& shape, const Visit& visit,
                     const Control& control) {
    const std::string name = "“" + Utf8Of(path) + "”";
    store::InputFile input(path);
    switch (input.kind()) {
    case store::InputFile::Kind::Regular:
        break;
    case store::InputFile::Kind::Missing:
        throw TransferError("找不到" + name);
    case store::InputFile::Kind::NotRegular:
        throw TransferError(name + "不是普通文件，不能读取");
    case store::InputFile::Kind::Unreadable:
        throw TransferError("无法读取" + name);
    }
    const auto size = static_cast<std::int64_t>(input.size());
    // From here the descriptor belongs to this function. fdopen takes it over on success, and
    // fclose then closes it; on failure it has to be closed by hand.
    const int descriptor = input.release();
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (!file) {
        platform::CloseDescriptor(descriptor);
        throw TransferError("无法读取" + name);
    }
    // A byte order mark, as some editors write one, is passed over.
    char head[3] = {};
    const std::size_t headRead = std::fread(head, 1, sizeof head, file);
    const bool bom = headRead == 3 && std::string_view(head, 3) == "\xEF\xBB\xBF";
    // A file without the mark, or shorter than three bytes, is read again from its start. This
    // must happen before the FileReadStream is made, as its constructor already fills the buffer.
    if (!bom)
        std::rewind(file);
    std::vector<char> buffer(1 << 16);
    rapidjson::FileReadStream stream(file, buffer.data(), buffer.size());
    EntryHandler handler(shape, visit, control, stream, size);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    // rapidjson takes a failed read for the end of the file and would report broken JSON. The
    // error flag tells the two apart, and must be read before the file is closed.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (handler.thrown)
        std::rethrow_exception(handler.thrown);
    if (readError)
        throw TransferError("无法读取" + name);
    // The parser counts from where its stream began, so the three bytes of a mark are added: its
    // offset 10 is byte 13 of the file.
    const std::string where =
        name + "第 " + std::to_string(result.Offset() + (bom ? 3 : 0)) + " 字节处：";
    // The handler's message goes before the parser's, which would only say that the parse was
    // stopped.
    if (!handler.problem.empty())
        throw InputRefused(where + handler.problem);
    if (result.IsError())
        throw InputRefused(where + parseErrorText(result.Code()));
    if (!handler.complete)
        throw InputRefused(name + "不完整");
    control.report(size, size);
}

std::string ExportTime() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // gmtime_r fills the caller's struct, whereas gmtime shares a static one between threads.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace zembrel::transfer
