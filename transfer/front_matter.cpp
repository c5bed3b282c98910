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

} // namespace

std::string FrontMatter(const std::string& title) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "title" << YAML::Value << YAML::DoubleQuoted << title
        << YAML::EndMap;
    return "---\n" + std::string(out.c_str(), out.size()) + "\n---\n";
}

MarkdownNote ReadMarkdownNote(std::string_view content) {
    MarkdownNote note;
    note.text = std::string(content);
    const std::optional<Line> opening = lineAt(content, 0);
    if (!opening || opening->text != "---")
        return note;
    std::size_t at = opening->next;
    std::optional<std::size_t> closingEnd;
    std::size_t yamlEnd = at;
    while (const std::optional<Line> line = lineAt(content, at)) {
        if (line->text == "---" || line->text == "...") {
            yamlEnd = at;
            closingEnd = line->next;
            break;
        }
        at = line->next;
        if (at - opening->next > kMaxFrontMatterBytes)
            break;
    }
    if (!closingEnd) {
        note.unreadableFrontMatter = at - opening->next > kMaxFrontMatterBytes;
        return note;
    }
    const std::string_view frontMatter = content.substr(opening->next, yamlEnd - opening->next);
    if (std::optional<std::string> title = plainQuotedTitle(frontMatter)) {
        note.title = std::move(title);
        note.text = std::string(content.substr(*closingEnd));
        return note;
    }
    const std::string yaml(frontMatter);
    if (!shallow(yaml)) {
        note.unreadableFrontMatter = true;
        return note;
    }
    try {
        const YAML::Node root = YAML::Load(yaml);
        if (!root.IsMap()) {
            note.unreadableFrontMatter = !root.IsNull();
            return note;
        }
        const YAML::Node title = root["title"];
        if (title && title.IsScalar())
            note.title = title.as<std::string>();
        if (note.title && root.size() == 1)
            note.text = std::string(content.substr(*closingEnd));
    } catch (const YAML::Exception&) {
        note.unreadableFrontMatter = true;
        note.title.reset();
    }
    return note;
}

} // namespace zembrel::transfer
