#pragma once

#include <string>
#include <string_view>

// What a record must hold to be stored through this program, wherever it
// comes from (the edit boxes, an import): the one rule both follow.
//
// A title is taken without the white space at its ends (every Unicode white
// space character: the space, the tab, the ideographic space U+3000, the
// no-break space and the rest); what is left must be one line (no CR, LF,
// NEL, U+2028 or U+2029), hold no control character (U+0000-U+001F,
// U+007F-U+009F) and be 1 to kMaxTitleLength characters long. A text must
// hold something besides spaces (U+0020 and U+3000); line breaks count as
// something. Both are UTF-8.
namespace zembrel::store {

// `utf8` without the white space at its ends.
std::string TrimTitle(std::string_view utf8);

enum class TitleFault {
    None,
    Empty,
    NotOneLine,
    ControlCharacter,
    TooLong,
};

// What is wrong with a title already trimmed, or TitleFault::None.
TitleFault CheckTitle(std::string_view trimmed);

// The fault as the import's list names it ("标题为空" ...); empty for None.
const char* TitleFaultText(TitleFault fault);

// True when the text holds nothing but spaces (U+0020, U+3000), or nothing.
bool BlankText(std::string_view utf8);

} // namespace zembrel::store
