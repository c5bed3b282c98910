#pragma once

// The author's details, shown wherever a window names the author. The author is
// fictional and every address lies in the reserved ".example" domain, so nothing
// points at a real person or site.
namespace zembrel::settings {

inline constexpr const char* AuthorName = "林晓舟";
inline constexpr const char* AuthorEmail = "linxiaozhou@zembrel.example";
inline constexpr const char* AuthorHomepage = "www.zembrel.example";
inline constexpr const char* AuthorAddress = "示例省示例市光明路1号";
inline constexpr const char* AuthorPostcode = "000000";
inline constexpr const char* AuthorStudio = "晓舟软件工作室";

// The product's name, as the captions and message boxes show it.
inline constexpr const char* ProgramTitle = "Zembrel";
inline constexpr const char* ProgramVersionTitle = "Zembrel1.0";

} // namespace zembrel::settings
