// Keeps the Apple System Log records that asl_send would pass to syslog, so
// that a test can read what was sent and nothing reaches the real log:
//
//   compat::ScopedAslRecorder recorder;
//   ... code that logs ...
//   ASSERT_EQ(1u, recorder.records().size());
//   EXPECT_EQ("3", recorder.records()[0].Get(ASL_KEY_LEVEL));
//
// One recorder at a time; records are kept from any thread.
#ifndef COMPAT_COMPAT_ASL_RECORDER_H_
#define COMPAT_COMPAT_ASL_RECORDER_H_

#include <string>
#include <utility>
#include <vector>

namespace compat {

struct AslRecord {
  // The connection's ident and facility (empty when none was given).
  std::string ident;
  std::string facility;
  // The keys in the order they were first set.
  std::vector<std::pair<std::string, std::string>> keys;

  // The value of `key`, or empty when it was not set.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const;
};

class ScopedAslRecorder {
 public:
  ScopedAslRecorder();
  ScopedAslRecorder(const ScopedAslRecorder&) = delete;
  ScopedAslRecorder& operator=(const ScopedAslRecorder&) = delete;
  ~ScopedAslRecorder();

  // The records sent since the recorder was made, oldest first.
  std::vector<AslRecord> records() const;
};

}  // namespace compat

#endif  // COMPAT_COMPAT_ASL_RECORDER_H_
