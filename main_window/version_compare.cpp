/*
 * Splits two texts into lines, lets dtl work out the edit that turns the version into the current
 * text, and returns it as one list of lines marked shared, version-only or current-only. Changed
 * lines are then regrouped so that each block reads as old lines followed by new ones.
 */
#include "main_window/version_compare.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <string_view>

namespace zembrel::main_window {
namespace {

// An empty text has no lines, but a final LF leaves an empty last one: "a\r\nb\n" gives "a", "b"
// and "". A CR that no LF follows stays in its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::string_view rest(text);
    for (;;) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// Beyond this many lines on either side the edit is worked out with less
// memory and may be a little longer than the shortest.
constexpr std::size_t kHugeLines = 20000;

} // namespace

std::vector<ComparedLine> CompareLines(const std::string& version, const std::string& current) {
    const std::vector<std::string> older = linesOf(version);
    const std::vector<std::string> newer = linesOf(current);
    // The version goes in first, so dtl's deletions are lines only it holds and its additions
    // lines only the current text holds.
    dtl::Diff<std::string> diff(older, newer);
    if (older.size() > kHugeLines || newer.size() > kHugeLines)
        diff.onHuge();
    diff.compose();
    std::vector<ComparedLine> lines;
    for (const auto& [text, info] : diff.getSes().getSequence()) {
        ComparedLine line;
        line.text = text;
        line.kind = info.type == dtl::SES_DELETE ? ComparedLine::Kind::OnlyInVersion
                    : info.type == dtl::SES_ADD  ? ComparedLine::Kind::OnlyInCurrent
                                                 : ComparedLine::Kind::Same;
        lines.push_back(std::move(line));
    }
    // Within each run of changed lines, the version's come first.
    for (auto run = lines.begin(); run != lines.end();) {
        const auto changed = [](const ComparedLine& l) {
            return l.kind != ComparedLine::Kind::Same;
        };
        run = std::find_if(run, lines.end(), changed);
        const auto end = std::find_if_not(run, lines.end(), changed);
        // Stable, so lines of one kind keep their order: a run of +x, -y, +z becomes -y, +x, +z.
        std::stable_partition(run, end, [](const ComparedLine& l) {
            return l.kind == ComparedLine::Kind::OnlyInVersion;
        });
        run = end;
    }
    return lines;
}

} // namespace zembrel::main_window
