#include "transfer/front_matter.h"

#include <yaml-cpp/yaml.h>

namespace zembrel::transfer {
namespace {

constexpr std::size_t kMaxFrontMatterBytes = 64 * 1024;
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
    const std::string yaml(content.substr(opening->next, yamlEnd - opening->next));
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
