#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

// Starts `program` with `arguments` and the extra environment entries
// ("NAME=value"), and returns the milliseconds from just before the start until
// the program writes a line ending in "first-paint" to its standard output;
// nothing when it ends or stays silent for `timeoutMs` first. The program is
// killed and reaped afterwards.
std::optional<double> millisecondsToFirstPaint(const std::string& program,
                                               const std::vector<std::string>& environment,
                                               int timeoutMs = 60000);

// Hard-links (or copies) `from` to `to` unless `to` exists.
void linkOrCopy(const std::string& from, const std::string& to);

} // namespace bench
