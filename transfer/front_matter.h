#pragma once

#include <optional>
#include <string>
#include <string_view>

// YAML front matter, as Markdown note programs keep it at the top of a note:
//
//   ---
//   title: "the exact title"
//   ---
//   the text
namespace zembrel::transfer {

// The front matter Zembrel writes: the title alone, double-quoted and escaped
// so that any title reads back exactly. Lines end in LF.
std::string FrontMatter(const std::string& title);

struct MarkdownNote {
    // The title from the front matter, when it holds one as a plain value.
    std::optional<std::string> title;
    // The text: what follows the front matter when that holds nothing but the
    // title; otherwise the whole content, front matter and all, so that nothing
    // of it is lost.
    std::string text;
    // True when the content starts with front matter that could not be read
    // (it is then kept in the text).
    bool unreadableFrontMatter = false;
};

// Splits a note's content (UTF-8, without a byte order mark). Front matter
// starts at the first line ("---") and ends at the next line that is "---" or
// "..."; either line may end in LF or CR LF. Front matter over 64 KiB or
// nested deeper than a few levels is not read.
MarkdownNote ReadMarkdownNote(std::string_view content);

} // namespace zembrel::transfer
