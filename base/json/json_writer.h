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
#include <string.h>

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
  [[nodiscard]] static bool Write(
      const Value& node,
      std::string* json,
      size_t max_depth = internal::kAbsoluteMaxDepth);

  // The same with `options`, a combination of Options; other bits are
  // ignored.
  [[nodiscard]] static bool WriteWithOptions(
      const Value& node,
      int options,
      std::string* json,
      size_t max_depth = internal::kAbsoluteMaxDepth);

  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;

 private:
  // Gathers the many small writes in a block of its own and appends the
  // block to the output string whenever it fills: the writes are plain
  // stores into memory that stays in the cache, and the string grows only
  // by what is appended (resizing it ahead would fill, and make the system
  // supply, pages that are then overwritten or never used).
  class OutputBuffer {
   public:
    explicit OutputBuffer(std::string* out);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer();

    void Push(char c) {
      if (used_ == sizeof(block_))
        Flush();
      block_[used_++] = c;
    }
    void Append(const char* text, size_t length) {
      if (sizeof(block_) - used_ < length) {
        Flush();
        // A long text goes straight to the string.
        if (length >= sizeof(block_)) {
          out_->append(text, length);
          return;
        }
      }
      // Most pieces are a few bytes, which a loop copies faster than a
      // call.
      if (length <= 8) {
        for (size_t i = 0; i < length; ++i)
          block_[used_ + i] = text[i];
      } else {
        memcpy(block_ + used_, text, length);
      }
      used_ += length;
    }
    // Room for `count` bytes (at most the block's size) at the end of what
    // was written; Commit keeps what was then written up to `end`.
    char* Reserve(size_t count) {
      if (sizeof(block_) - used_ < count)
        Flush();
      return block_ + used_;
    }
    void Commit(char* end) { used_ = static_cast<size_t>(end - block_); }
    // Appends what the block holds to the string.
    void Flush();

   private:
    std::string* const out_;
    size_t used_ = 0;
    char block_[8192];
  };

  JSONWriter(int options, std::string* json, size_t max_depth);

  // Appends one value at indentation `depth` (0 for the root): scalars
  // here, containers through the two below, which come back here for each
  // member. False when something was refused; the text then goes on.
  bool BuildJSONString(const Value& node, size_t depth);
  bool BuildDictionary(const Value& node, size_t depth);
  bool BuildList(const Value& node, size_t depth);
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
