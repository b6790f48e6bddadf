// JSONWriter: a Value tree as JSON text.
//
//   std::string json;
//   if (!JSONWriter::Write(dict, &json, 200))
//     return false;  // Nested too deeply, or holds a blob.
//
// The compact form has no white space at all; dictionaries list their
// members in key order. A write that fails leaves partial text behind that
// is not valid JSON: callers discard the output when the result is false.
#ifndef BASE_JSON_JSON_WRITER_H_
#define BASE_JSON_JSON_WRITER_H_

#include <stddef.h>

#include <string>

#include "base/json/json_common.h"

namespace base {

class Value;

class JSONWriter {
 public:
  enum Options {
    // Blobs (and the dictionary members holding them) are left out instead
    // of failing the write.
    OPTIONS_OMIT_BINARY_VALUES = 1 << 0,
    // A double with an integral value in the signed 64-bit range is written
    // as an integer ("3" rather than "3.0"); it then reads back as a number
    // of another type.
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
    // Line feeds, 3 spaces of indentation per level and a final line feed.
    OPTIONS_PRETTY_PRINT = 1 << 2,
  };

  // Replaces `json` with the compact text of `node`. A tree of `max_depth`
  // levels or more (the root counts 1) is refused; `max_depth` must not
  // exceed internal::kAbsoluteMaxDepth.
  static bool Write(const Value& node,
                    std::string* json,
                    size_t max_depth = internal::kAbsoluteMaxDepth);

  // The same with `options`, a combination of Options; other bits are
  // ignored.
  static bool WriteWithOptions(const Value& node,
                               int options,
                               std::string* json,
                               size_t max_depth = internal::kAbsoluteMaxDepth);

  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;

 private:
  // Appends to the output string through a window of bytes that is grown
  // by doubling, so that the many small writes are plain stores rather
  // than string calls. The string holds exactly the text written once the
  // buffer is finished.
  class OutputBuffer {
   public:
    explicit OutputBuffer(std::string* out);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer();

    void Push(char c) {
      if (used_ == size_)
        Grow(1);
      data_[used_++] = c;
    }
    void Append(const char* text, size_t length);
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    // Cuts the string to the text written.
    void Finish();

   private:
    void Grow(size_t needed);

    std::string* const out_;
    char* data_;
    size_t used_;
    size_t size_;
  };

  JSONWriter(int options, std::string* json, size_t max_depth);

  // Appends one value at indentation `depth` (0 for the root).
  bool BuildJSONString(const Value& node, size_t depth);
  void IndentLine(size_t depth);
  void AppendDouble(double value);

  bool omit_binary_values_;
  bool omit_double_type_preservation_;
  bool pretty_print_;
  std::string* json_string_;  // Not owned.
  size_t max_depth_;
  // Levels entered so far; bounded by max_depth_, and so is the recursion.
  size_t stack_depth_ = 0;
  OutputBuffer output_;
};

}  // namespace base

#endif  // BASE_JSON_JSON_WRITER_H_
