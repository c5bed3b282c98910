#pragma once

#include <string>
#include <vector>

// The comparison of a version of a record with its current text, line by
// line, as the history window shows it: the lines both hold, those only the
// version holds and those only the current text holds, in the order of a
// shortest edit between them (dtl). Lines end at LF; a CR before it is part
// of the line break, not of the line.
namespace zembrel::main_window {

struct ComparedLine {
    enum class Kind { Same, OnlyInVersion, OnlyInCurrent };
    Kind kind = Kind::Same;
    std::string text;

    friend bool operator==(const ComparedLine&, const ComparedLine&) = default;
};

std::vector<ComparedLine> CompareLines(const std::string& version, const std::string& current);

} // namespace zembrel::main_window
