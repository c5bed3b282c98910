/*
 * Turns the raw text bytes of Jet fields into UTF-8 and counts each U+FFFD it has to put in, so
 * bad bytes cost single characters and not the whole text. Jet 4 bytes are first gathered into
 * UTF-16 units, whichever of the two forms they come in, and then share one conversion that joins
 * surrogates. Code page texts go through an iconv handle and an output buffer that the decoder
 * keeps between calls, so one decoder cannot serve two threads at once.
 */
#include "upgrade/jet_text.h"

#include "store/utf8.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>
#include <vector>

namespace zembrel::upgrade {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// UTF-16 code units to UTF-8.
DecodedText fromUtf16(const std::vector<char16_t>& units, std::size_t danglingBytes) {
    DecodedText text;
    text.utf8.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
            // Each half carries ten bits above the BMP: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            store::appendUtf8(text.utf8, c);
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            store::appendUtf8(text.utf8, kReplacement);
            ++text.replaced;
        } else {
            store::appendUtf8(text.utf8, u);
        }
    }
    if (danglingBytes != 0) {
        store::appendUtf8(text.utf8, kReplacement);
        ++text.replaced;
    }
    return text;
}

char16_t unitAt(std::string_view bytes, std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
}

} // namespace

DecodedText DecodeJet4Text(std::string_view bytes) {
    std::vector<char16_t> units;
    std::size_t dangling = 0;
    // The bytes FF FE 41 42 00 2D 4E 00 43 give A, B, U+4E2D and C. Zero is tested before the
    // mode, so where a character would start it switches in either mode.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        units.reserve(bytes.size());
        bool compressed = true;
        std::size_t i = 2;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units.push_back(byte);
                ++i;
            } else if (i + 1 < bytes.size()) {
                units.push_back(unitAt(bytes, i));
                i += 2;
            } else {
                dangling = 1;
                ++i;
            }
        }
    } else {
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(unitAt(bytes, i));
        dangling = bytes.size() % 2;
    }
    return fromUtf16(units, dangling);
}

CodePageDecoder::CodePageDecoder(const char* codePage) {
    iconv_t converter = iconv_open("UTF-8", codePage);
    // iconv reports a failure as the handle (iconv_t)-1.
    if (converter == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
        throw std::runtime_error(std::string("no converter for the code page ") + codePage);
    converter_ = converter;
}

CodePageDecoder::~CodePageDecoder() {
    iconv_close(static_cast<iconv_t>(converter_));
}

DecodedText CodePageDecoder::decode(std::string_view bytes) {
    const auto converter = static_cast<iconv_t>(converter_);
    // Back to the initial shift state, so that nothing of the previous text carries over into this
    // one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    DecodedText text;
    text.utf8.reserve(bytes.size() * 3 / 2);
    std::string& buffer = buffer_;
    buffer.resize(16384);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        // Output is taken before the result is looked at, because iconv may have converted a good
        // part before it stopped.
        text.utf8.append(buffer.data(), buffer.size() - outLeft);
        if (result != static_cast<std::size_t>(-1))
            break;
        // Only the output buffer was full; `in` and `inLeft` already stand behind what was
        // converted.
        if (errno == E2BIG)
            continue;
        // EILSEQ (no character) or EINVAL (cut off at the end): one byte is
        // replaced and decoding goes on after it.
        store::appendUtf8(text.utf8, kReplacement);
        ++text.replaced;
        // iconv leaves `in` at the start of the bad sequence, so without this step the loop would
        // never end.
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    return text;
}

} // namespace zembrel::upgrade
