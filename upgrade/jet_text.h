#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The texts of Jet databases, turned into UTF-8.
namespace zembrel::upgrade {

// A decoded text and how many of its characters could not be decoded (each
// became U+FFFD): a sign of damage the caller reports, never a reason to lose
// the rest of the text.
struct DecodedText {
    std::string utf8;
    std::size_t replaced = 0;
};

// Jet 4 stores text as UTF-16LE, or, when the bytes start with FF FE, in its
// compressed form: one byte per character (U+0001..U+00FF) until a zero byte
// switches to two bytes per character, and back at the next zero byte.
// Surrogate pairs become the one character they encode; a lone surrogate or a
// dangling last byte is replaced.
DecodedText DecodeJet4Text(std::string_view bytes);

// The code page assumed for Jet 3 texts: the Windows code page of this
// program's Chinese users (CP936), read as its superset GB18030.
inline constexpr const char* kJet3CodePage = "GB18030";

// Jet 3 stores 8-bit text in the code page of the machine that wrote it.
// Every byte sequence that is not a character of the code page is replaced.
class CodePageDecoder {
public:
    // Throws std::runtime_error when the system has no converter for it.
    explicit CodePageDecoder(const char* codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    DecodedText decode(std::string_view bytes);

private:
    void* converter_;
    std::string buffer_;
};

} // namespace zembrel::upgrade
