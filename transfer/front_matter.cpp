#include "transfer/front_matter.h"

#include <yaml-cpp/yaml.h>

namespace zembrel::transfer {
namespace {

constexpr std::size_t kMaxFrontMatterBytes = std::size_t{64} * 1024;
constexpr int kMaxFlowDepth = 16;

// The rest of the line at `at` and the position after its line break.
struct Line {
    std::string_view text;
    std::size_t next;
};
std::optional<Line> lineAt(std::string_view content, std::size_t at) {
    if (at >= content.size())
        return std::nullopt;
    std::size_t end = content.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos)
        end = content.size();
    std::string_view text = content.substr(at, end - at);
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    return Line{text, next};
}

// The YAML parser recurses on nested flow collections; front matter from
// outside is refused before it can nest deep enough to matter.
bool shallow(std::string_view yaml) {
    int depth = 0;
    for (char c : yaml) {
        if (c == '[' || c == '{') {
            if (++depth > kMaxFlowDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Characters a double-quoted YAML scalar cannot hold as they are, or that a
// YAML 1.1 reader takes for a line break: C0 and C1 controls but the tab,
// DEL, U+2028, U+2029, U+FEFF, U+FFFE and U+FFFF.
bool plainInQuotes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F || c == '"' || c == '\\')
            return false;
        const std::string_view rest = text.substr(i);
        if ((c == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9F) ||
            rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9") ||
            rest.starts_with("\xEF\xBB\xBF") || rest.starts_with("\xEF\xBF\xBE") ||
            rest.starts_with("\xEF\xBF\xBF"))
            return false;
    }
    return true;
}

// The title of front matter that is one line `title: "..."` without escapes
// or characters that need them, as Zembrel writes nearly every title: read
// without a YAML parser, which would give the same. Nothing for anything else.
std::optional<std::string> plainQuotedTitle(std::string_view yaml) {
    if (yaml.ends_with("\r\n"))
        yaml.remove_suffix(2);
    else if (yaml.ends_with('\n'))
        yaml.remove_suffix(1);
    constexpr std::string_view kStart = "title: \"";
    if (!yaml.starts_with(kStart) || yaml.size() < kStart.size() + 1 || !yaml.ends_with('"'))
        return std::nullopt;
    const std::string_view value = yaml.substr(kStart.size(), yaml.size() - kStart.size() - 1);
    if (!plainInQuotes(value))
        return std::nullopt;
    return std::string(value);
}

// Where front matter stands at the start of a content.
struct Block {
    std::size_t openingEnd = 0; // after the opening line's break
    std::size_t yamlEnd = 0;    // where the closing line starts
    std::size_t closingEnd = 0; // after the closing line's break
    bool crlf = false;          // the opening line ends in CR LF
};

// The block, when the content starts with one; `tooLong` tells a block that
// is not closed within kMaxFrontMatterBytes.
std::optional<Block> blockOf(std::string_view content, bool* tooLong = nullptr) {
    if (tooLong)
        *tooLong = false;
    const std::optional<Line> opening = lineAt(content, 0);
    if (!opening || opening->text != "---")
        return std::nullopt;
    Block block;
    block.openingEnd = opening->next;
    block.crlf = content.substr(0, opening->next).ends_with("\r\n");
    std::size_t at = opening->next;
    while (const std::optional<Line> line = lineAt(content, at)) {
        if (line->text == "---" || line->text == "...") {
            block.yamlEnd = at;
            block.closingEnd = line->next;
            return block;
        }
        at = line->next;
        if (at - opening->next > kMaxFrontMatterBytes)
            break;
    }
    if (tooLong)
        *tooLong = at - opening->next > kMaxFrontMatterBytes;
    return std::nullopt;
}

// The title of YAML text, read as the YAML parser reads it; nothing for YAML
// without a title scalar. Throws YAML::Exception; `more` tells a map that
// holds more than the title.
std::optional<std::string> yamlTitle(std::string_view yaml, bool* more = nullptr) {
    if (std::optional<std::string> title = plainQuotedTitle(yaml))
        return title;
    const std::string text(yaml);
    if (!shallow(text))
        throw YAML::ParserException(YAML::Mark::null_mark(), "nested too deeply");
    const YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) {
        if (!root.IsNull())
            throw YAML::ParserException(YAML::Mark::null_mark(), "not a map");
        return std::nullopt;
    }
    const YAML::Node title = root["title"];
    if (more)
        *more = root.size() > 1;
    if (title && title.IsScalar())
        return title.as<std::string>();
    return std::nullopt;
}

// For a block shared with the text: the title, and where the marker's line
// ends.
struct SharedBlock {
    std::string title;
    std::size_t markerEnd = 0;
};
std::optional<SharedBlock> sharedBlock(std::string_view content, const Block& block) {
    const std::optional<Line> titleLine = lineAt(content, block.openingEnd);
    if (!titleLine || titleLine->next > block.yamlEnd || !titleLine->text.starts_with("title:"))
        return std::nullopt;
    const std::optional<Line> marker = lineAt(content, titleLine->next);
    if (!marker || marker->next > block.yamlEnd || marker->text != kTextFrontMatterMarker)
        return std::nullopt;
    try {
        std::optional<std::string> title = yamlTitle(titleLine->text);
        if (!title)
            return std::nullopt;
        return SharedBlock{std::move(*title), marker->next};
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

// The title's line as FrontMatter writes it, without its line break.
std::string titleLine(const std::string& title) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "title" << YAML::Value << YAML::DoubleQuoted << title
        << YAML::EndMap;
    return std::string(out.c_str(), out.size());
}

} // namespace

std::string FrontMatter(const std::string& title) {
    return "---\n" + titleLine(title) + "\n---\n";
}

NoteLayout LayOutNote(const std::string& title, std::string_view text) {
    const std::optional<Block> block = blockOf(text);
    if (!block)
        return {FrontMatter(title), 0};
    // A block that already gives this title and more reads back as it is.
    if (!sharedBlock(text, *block)) {
        try {
            bool more = false;
            const std::optional<std::string> own = yamlTitle(
                text.substr(block->openingEnd, block->yamlEnd - block->openingEnd), &more);
            if (own && *own == title && more)
                return {{}, 0};
        } catch (const YAML::Exception&) {
        }
    }
    const std::string line = titleLine(title);
    const char* lineEnd = block->crlf ? "\r\n" : "\n";
    const std::string shared = line + lineEnd + kTextFrontMatterMarker + lineEnd;
    // Where the shared block could not be read back as it is written (a
    // title the emitter breaks, a block grown past the limit), the text keeps
    // its block of its own after the title's: that reads back too.
    if (line.find_first_of("\r\n") != std::string::npos ||
        block->closingEnd - block->openingEnd + shared.size() > kMaxFrontMatterBytes)
        return {FrontMatter(title), 0};
    return {std::string(text.substr(0, block->openingEnd)) + shared, block->openingEnd};
}

MarkdownNote ReadMarkdownNote(std::string& content) {
    MarkdownNote note;
    bool tooLong = false;
    const std::optional<Block> block = blockOf(content, &tooLong);
    if (!block) {
        note.unreadableFrontMatter = tooLong;
        return note;
    }
    if (const std::optional<SharedBlock> shared = sharedBlock(content, *block)) {
        note.title = shared->title;
        content.erase(block->openingEnd, shared->markerEnd - block->openingEnd);
        return note;
    }
    const std::string_view yaml =
        std::string_view(content).substr(block->openingEnd, block->yamlEnd - block->openingEnd);
    try {
        bool more = false;
        note.title = yamlTitle(yaml, &more);
        if (note.title && !more)
            content.erase(0, block->closingEnd);
    } catch (const YAML::Exception&) {
        note.unreadableFrontMatter = true;
        note.title.reset();
    }
    return note;
}

} // namespace zembrel::transfer
