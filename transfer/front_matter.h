#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// YAML front matter, as Markdown note programs keep it at the top of a note:
//
//   ---
//   title: "the exact title"
//   ---
//   the text
//
// A text that begins with front matter of its own shares that one block with
// the title, so that a note program sees one block: the title's line and a
// marker line go right after the block's first line,
//
//   ---
//   title: "the exact title"
//   # zembrel-text-front-matter
//   tags: [a, b]          (the text's own block, as it was)
//   ---
//   the rest of the text
//
// and reading takes exactly those two lines out again.
namespace zembrel::transfer {

// The line after which a block's remaining lines belong to the text.
inline constexpr const char* kTextFrontMatterMarker = "# zembrel-text-front-matter";

// The front matter Zembrel writes: the title alone, double-quoted and escaped
// so that any title reads back exactly. Lines end in LF.
std::string FrontMatter(const std::string& title);

// How an exported note is made of the record: `head`, then the text from
// `textFrom` on. A text that begins with front matter of its own shares its
// block (see above), or is written as it is when that block already gives this
// title and more (it reads back as the same record).
struct NoteLayout {
    std::string head;
    std::size_t textFrom = 0;
};
NoteLayout LayOutNote(const std::string& title, std::string_view text);

struct MarkdownNote {
    // The title from the front matter, when it holds one as a plain value.
    std::optional<std::string> title;
    // True when the content starts with front matter that could not be read
    // (it is then kept in the text).
    bool unreadableFrontMatter = false;
};

// Splits a note's content (UTF-8, without a byte order mark) in place:
// `content` is left holding the text. The text is what follows front matter
// that holds nothing but the title; the content without the title's and the
// marker's lines for a block shared with the text; otherwise the whole
// content, front matter and all, so that nothing of it is lost. Front matter
// starts at the first line ("---") and ends at the next line that is "---" or
// "..."; either line may end in LF or CR LF. Front matter over 64 KiB or
// nested deeper than a few levels is not read.
MarkdownNote ReadMarkdownNote(std::string& content);

} // namespace zembrel::transfer
