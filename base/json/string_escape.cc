/*
 * Appends escaped text to strings by wrapping the destination in a sink and handing the work to
 * the shared internal escapers. The quoting helpers return a fresh string and drop the replacement
 * result, so a caller who must know about invalid input needs EscapeJSONString.
 */
#include "base/json/string_escape.h"

#include <string>

#include "base/json/string_escape_internal.h"

namespace base {

bool AppendJSONEscape(uint32_t code_point, std::string* dest) {
  internal::StringSink sink(dest);
  return internal::AppendJSONEscapeTo(code_point, sink);
}

bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest) {
  internal::StringSink sink(dest);
  return internal::EscapeJSONStringTo(str.data(), str.size(), put_in_quotes,
                                      sink);
}

bool EscapeJSONString(StringPiece16 str,
                      bool put_in_quotes,
                      std::string* dest) {
  internal::StringSink sink(dest);
  return internal::EscapeJSONStringTo(str.data(), str.size(), put_in_quotes,
                                      sink);
}

std::string QuoteJSONString(StringPiece str) {
  std::string dest;
  EscapeJSONString(str, true, &dest);
  return dest;
}

std::string QuoteJSONString(StringPiece16 str) {
  std::string dest;
  EscapeJSONString(str, true, &dest);
  return dest;
}

std::string EscapeRawBytesForJSON(StringPiece str, bool put_in_quotes) {
  std::string dest;
  internal::StringSink sink(&dest);
  if (put_in_quotes)
    sink.Push('"');

  for (char c : str) {
    const uint32_t byte = static_cast<unsigned char>(c);
    if (internal::AppendJSONEscapeTo(byte, sink))
      continue;
    if (byte >= 0x20 && byte < 0x7F)
      sink.Push(c);
    else
      internal::AppendUnicodeEscapeTo(byte, sink);
  }

  if (put_in_quotes)
    sink.Push('"');
  return dest;
}

}  // namespace base
