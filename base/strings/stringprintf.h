// printf-style formatting into owned strings.
//
//   std::string line = StringPrintf("%s:%d", file, line_number);
//   StringAppendF(&report, " (%zu bytes)", size);
//
// Results under 1024 bytes are formatted once on the stack; longer ones
// take a second pass into a heap buffer of exactly the needed size, up to
// 32 MiB. A format the C library rejects, or a longer result, appends
// nothing. errno is the same after every call as before it.
#ifndef BASE_STRINGS_STRINGPRINTF_H_
#define BASE_STRINGS_STRINGPRINTF_H_

#include <stdarg.h>

#include <string>

namespace base {

std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::string StringPrintV(const char* format, va_list ap)
    __attribute__((format(printf, 1, 0)));

// Clears dst, then appends the formatted text; returns dst. An argument
// that points into dst reads as the cleared string.
const std::string& SStringPrintf(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void StringAppendF(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// ap is not consumed: each formatting attempt works on its own copy.
void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

}  // namespace base

#endif  // BASE_STRINGS_STRINGPRINTF_H_
