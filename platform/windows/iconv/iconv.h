#pragma once

/* The iconv interface over the Windows code page conversions, for libmdb and
   the upgrade's decoders on Windows, where the C runtime has none. Converts
   into UTF-8 (or UTF-16LE) from UTF-8, UTF-16LE and the code pages Windows
   knows: "CP936", "GBK", "GB18030", "WINDOWS-1252", "IBM437", "BIG-5", ...
   Stateless: a reset call does nothing. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* to, const char* from);
size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif
