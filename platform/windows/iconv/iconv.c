/*
 * Converts text one character at a time, with UTF-16 as the middle form. iconv_open turns both
 * names into code page numbers and keeps them in a Converter; iconv then decodes a character with
 * decodeOne, encodes it into a small buffer and copies it out, until the input is used up or an
 * error stops it. Since nothing but the two page numbers is kept, a caller can resume from the
 * advanced pointers after any stop.
 */
#include "iconv.h"

#include <windows.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The Windows number for little-endian UTF-16. The code converts this form by hand and never
   passes the number to the conversion calls. */
enum { kUtf16 = 1200 };

typedef struct {
    unsigned from;
    unsigned to;
} Converter;

/* The Windows code page an iconv name stands for; 0 when unknown. */
static unsigned codePageOf(const char* name) {
    static const struct {
        const char* name;
        unsigned page;
    } known[] = {
        {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},   {"UTF-16LE", kUtf16},  {"UCS-2LE", kUtf16},
        {"GB18030", 54936}, {"GBK", 936},        {"GB2312", 936},       {"EUC-CN", 936},
        {"BIG-5", 950},     {"BIG5", 950},       {"BIG5-HKSCS", 951},   {"SHIFT-JIS", 932},
        {"SHIFT_JIS", 932}, {"EUC-KR", 949},     {"ISO-8859-1", 28591}, {"LATIN1", 28591},
        {"ASCII", 20127},   {"US-ASCII", 20127},
    };
    /* The fixed names go first, compared without regard to case; only then is a number read from
       behind a known prefix. */
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (_stricmp(name, known[i].name) == 0)
            return known[i].page;
    const char* digits = NULL;
    if (_strnicmp(name, "WINDOWS-", 8) == 0)
        digits = name + 8;
    else if (_strnicmp(name, "CP", 2) == 0)
        digits = name + 2;
    else if (_strnicmp(name, "IBM", 3) == 0)
        digits = name + 3;
    if (!digits || !*digits)
        return 0;
    char* end = NULL;
    const unsigned long page = strtoul(digits, &end, 10);
    /* The rest of the name must be a number and nothing else: "CP936" gives 936, while "CP936X"
       and "CP0" give 0. The system must also have the page installed. */
    if (*end != '\0' || page == 0 || page > 65535)
        return 0;
    return IsValidCodePage((UINT)page) ? (unsigned)page : 0;
}

iconv_t iconv_open(const char* to, const char* from) {
    const unsigned toPage = codePageOf(to);
    const unsigned fromPage = codePageOf(from);
    /* Any known page can be the source, but only UTF-8 and UTF-16LE can be the target, because
       iconv has no other encoder. */
    if ((toPage != CP_UTF8 && toPage != kUtf16) || fromPage == 0) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    Converter* converter = malloc(sizeof *converter);
    if (!converter) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    converter->from = fromPage;
    converter->to = toPage;
    return converter;
}

int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}

/* The UTF-16 of one character at the start of `in`: its length in bytes, 0
   when the bytes there are no character, -1 when they are cut off. */
static int decodeOne(unsigned page, const char* in, size_t left, wchar_t* wide, int* units) {
    if (page == kUtf16) {
        if (left < 2)
            return -1;
        const wchar_t first = (wchar_t)((unsigned char)in[0] | ((unsigned char)in[1] << 8));
        wide[0] = first;
        *units = 1;
        if (first >= 0xD800 && first <= 0xDBFF) {
            if (left < 4)
                return -1;
            wide[1] = (wchar_t)((unsigned char)in[2] | ((unsigned char)in[3] << 8));
            /* A high surrogate followed by a low one is a single character of two units and four
               bytes. */
            if (wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
                *units = 2;
                return 4;
            }
        }
        return 2;
    }
    /* Tries ever longer prefixes until one is a valid character, so no lead-byte table is needed.
       In GBK the bytes D6 D0 fail at length 1 and give one unit at length 2. Two units of room are
       enough for a surrogate pair, as a four-byte UTF-8 character yields. */
    for (int length = 1; length <= 4 && (size_t)length <= left; ++length) {
        const int got = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in, length, wide, 2);
        if (got > 0) {
            *units = got;
            return length;
        }
    }
    /* With fewer than four bytes at hand a longer character could still be completed by more
       input; with four tried, none can. */
    return left < 4 ? -1 : 0;
}

size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
    if (!in || !*in)
        return 0; /* a reset: nothing is kept between calls */
    const Converter* converter = cd;
    while (*inLeft > 0) {
        wchar_t wide[2];
        int units = 0;
        const int length = decodeOne(converter->from, *in, *inLeft, wide, &units);
        if (length <= 0) {
            /* EINVAL asks the caller for more input behind the bytes left over; EILSEQ says that
               the bytes at `*in` are invalid. */
            errno = length < 0 ? EINVAL : EILSEQ;
            return (size_t)-1;
        }
        /* One character needs at most four bytes in either target form. */
        char bytes[8];
        int size = 0;
        if (converter->to == kUtf16) {
            for (int i = 0; i < units; ++i) {
                bytes[size++] = (char)(wide[i] & 0xFF);
                bytes[size++] = (char)(wide[i] >> 8);
            }
        } else {
            size = WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes, sizeof bytes, NULL, NULL);
        }
        /* Checked before anything is copied or moved on, so a character is written whole or not at
           all, and after E2BIG the same character is decoded again into the new room. */
        if ((size_t)size > *outLeft) {
            errno = E2BIG;
            return (size_t)-1;
        }
        memcpy(*out, bytes, (size_t)size);
        *out += size;
        *outLeft -= (size_t)size;
        *in += length;
        *inLeft -= (size_t)length;
    }
    return 0;
}
