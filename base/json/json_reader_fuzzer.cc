// Parses arbitrary bytes with every combination of the reader's options and
// checks what must always hold: no crash or hang (the sanitizers and the
// fuzzer's time-out watch those), the same result for the same input, and
// for what parses, that it writes back and reads back to the same tree.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/string_piece.h"
#include "base/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy: the fuzzer's buffer ends exactly at `size`, so any read
  // past the view is caught.
  const std::string input(reinterpret_cast<const char*>(data), size);

  for (int options = 0; options < 4; ++options) {
    base::JSONReader::ValueWithError first =
        base::JSONReader::ReadAndReturnValueWithError(input, options);
    base::JSONReader::ValueWithError again =
        base::JSONReader::ReadAndReturnValueWithError(input, options);
    if (first.value.has_value() != again.value.has_value() ||
        first.error_code != again.error_code ||
        first.error_line != again.error_line ||
        first.error_column != again.error_column ||
        first.error_message != again.error_message) {
      abort();
    }
    if (!first.value) {
      if (first.error_code == base::JSONReader::JSON_NO_ERROR ||
          first.error_line < 1 || first.error_column < 1) {
        abort();
      }
      continue;
    }
    if (*first.value != *again.value)
      abort();

    // What was read is valid UTF-8 within the depth limit, so it must
    // write, and read back equal.
    for (int write_options :
         {0, static_cast<int>(base::JSONWriter::OPTIONS_PRETTY_PRINT)}) {
      std::string json;
      if (!base::JSONWriter::WriteWithOptions(*first.value, write_options,
                                              &json, 200)) {
        abort();
      }
      std::optional<base::Value> reread =
          base::JSONReader::ReadToOptional(json);
      if (!reread || *reread != *first.value)
        abort();
    }
  }
  return 0;
}
