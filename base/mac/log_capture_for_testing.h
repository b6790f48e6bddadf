// Collects the log lines written while it lives, in place of every
// destination; FATAL lines do not end the process meanwhile.
#ifndef BASE_MAC_LOG_CAPTURE_FOR_TESTING_H_
#define BASE_MAC_LOG_CAPTURE_FOR_TESTING_H_

#include <algorithm>
#include <string>
#include <vector>

#include "base/logging.h"

namespace base::mac {

class ScopedLogCapture {
 public:
  ScopedLogCapture() : previous_(logging::GetLogMessageHandler()) {
    lines_.clear();
    logging::SetLogMessageHandler(&Capture);
  }
  ~ScopedLogCapture() { logging::SetLogMessageHandler(previous_); }

  // The message texts: prefix removed, and cut at the first line break, so
  // that the stack trace a FATAL message carries is left out.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static bool Capture(int severity,
                      const char* file,
                      int line,
                      size_t message_start,
                      const std::string& str) {
    std::string text = str.substr(message_start);
    text.resize(std::min(text.size(), text.find('\n')));
    lines_.push_back(text);
    return true;
  }

  static inline std::vector<std::string> lines_;
  const logging::LogMessageHandler previous_;
};

}  // namespace base::mac

#endif  // BASE_MAC_LOG_CAPTURE_FOR_TESTING_H_
