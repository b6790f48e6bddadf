// Reads a trace configuration from an arbitrary category-filter string and
// options string (the input split at its first NUL byte) and checks what
// must always hold: no crash, and whatever was read writes back as the two
// strings, reads back as an equal configuration and writes again the same.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "base/logging.h"
#include "base/strings/string_piece.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_config_for_testing.h"

namespace {

bool SwallowLog(int, const char*, int, size_t, const std::string&) {
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetLogMessageHandler(&SwallowLog);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string filter = input.substr(0, split);
  const std::string options =
      split == std::string::npos ? std::string() : input.substr(split + 1);

  const base::trace_event::TraceConfig config(filter, options);
  const std::string filter_text = config.ToCategoryFilterString();
  const std::string options_text = config.ToTraceOptionsString();
  const base::trace_event::TraceConfig read_back(filter_text, options_text);
  if (!base::trace_event::TraceConfigsEqual(config, read_back))
    abort();
  if (read_back.ToCategoryFilterString() != filter_text ||
      read_back.ToTraceOptionsString() != options_text ||
      read_back.ToString() != config.ToString()) {
    abort();
  }
  // The group test takes any text.
  config.IsCategoryGroupEnabled(filter);
  return 0;
}
