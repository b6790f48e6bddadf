// Reads a trace configuration from arbitrary JSON text and checks what must
// always hold: no crash, and whatever was read writes back, reads back as an
// equal configuration and writes again the same text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "base/logging.h"
#include "base/strings/string_piece.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_config_for_testing.h"

namespace {

// The parse's ERROR lines are expected here; they need not reach stderr.
bool SwallowLog(int, const char*, int, size_t, const std::string&) {
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetLogMessageHandler(&SwallowLog);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const base::trace_event::TraceConfig config{base::StringPiece(input)};
  const std::string json = config.ToString();
  const base::trace_event::TraceConfig read_back{base::StringPiece(json)};
  if (!base::trace_event::TraceConfigsEqual(config, read_back))
    abort();
  if (read_back.ToString() != json)
    abort();
  return 0;
}
