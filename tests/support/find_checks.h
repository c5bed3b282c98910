#pragma once

#include "find/matcher.h"

#include <functional>
#include <string>
#include <string_view>

// Checks of the find module that only tests make.
namespace zembrel::testing {

// What a usable find index lacks: the first record (neither dirty nor listed
// under every piece it yields) described, or empty when it agrees with the
// table or is not usable. Reads every record.
std::string FindIndexDisagreement(const std::string& path);

// FoldedTitles::findRow over titles given one by one (built each time).
int FindTitleRow(int count, int selectedRow, const std::function<std::string_view(int)>& titleAt,
                 const find::TextMatcher& matcher);

} // namespace zembrel::testing
