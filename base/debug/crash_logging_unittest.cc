/*
 * Checks crash key forwarding against a fake implementation that stores values in a map under the
 * key's name. A test moves ownership of the fake into the global slot and keeps a raw pointer to
 * look inside it, usable only until the next installation. The fake reports its destruction
 * through an int supplied by the test, which shows when a replacement frees it.
 */
#include "base/debug/crash_logging.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace debug {
namespace {

// Records every call, and how often it was destroyed.
class RecordingImplementation : public CrashKeyImplementation {
 public:
  explicit RecordingImplementation(int* destroyed) : destroyed_(destroyed) {}
  ~RecordingImplementation() override { ++*destroyed_; }

  CrashKeyString* Allocate(const char* name, CrashKeySize size) override {
    // Each key sits in its own heap allocation, so pointers handed out earlier stay valid when the
    // vector grows.
    keys_.push_back(std::make_unique<CrashKeyString>(name, size));
    return keys_.back().get();
  }
  void Set(CrashKeyString* key, StringPiece value) override {
    values_[key->name] = std::string(value);
  }
  void Clear(CrashKeyString* key) override { values_.erase(key->name); }

  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  int* destroyed_;
  std::vector<std::unique_ptr<CrashKeyString>> keys_;
  std::map<std::string, std::string> values_;
};

class CrashLoggingTest : public testing::Test {
 protected:
  // The slot is process-wide; emptying it keeps one test's fake from serving the next, and the
  // test without an implementation depends on that.
  ~CrashLoggingTest() override { SetCrashKeyImplementation(nullptr); }
};

TEST_F(CrashLoggingTest, WithoutImplementationEverythingIsANoOp) {
  EXPECT_EQ(nullptr, AllocateCrashKeyString("key", CrashKeySize::Size64));
  // Neither a null key nor a key from elsewhere reaches anything.
  CrashKeyString stray("stray", CrashKeySize::Size256);
  SetCrashKeyString(nullptr, "value");
  SetCrashKeyString(&stray, "value");
  ClearCrashKeyString(&stray);
  { ScopedCrashKeyString scoped(&stray, "value"); }
}

TEST_F(CrashLoggingTest, ScopedKeyIsSetForItsScope) {
  int destroyed = 0;
  auto owned = std::make_unique<RecordingImplementation>(&destroyed);
  RecordingImplementation* impl = owned.get();
  SetCrashKeyImplementation(std::move(owned));

  CrashKeyString* key = AllocateCrashKeyString("queue", CrashKeySize::Size256);
  ASSERT_NE(nullptr, key);
  EXPECT_STREQ("queue", key->name);
  EXPECT_EQ(CrashKeySize::Size256, key->size);
  {
    ScopedCrashKeyString scoped(key, "io");
    // Comparing the whole map also catches a value stored under an unexpected name.
    EXPECT_EQ((std::map<std::string, std::string>{{"queue", "io"}}),
              impl->values());
  }
  EXPECT_TRUE(impl->values().empty());

  // A null key is ignored even with an implementation.
  SetCrashKeyString(nullptr, "x");
  EXPECT_TRUE(impl->values().empty());
}

TEST_F(CrashLoggingTest, InstallingAnImplementationDestroysThePreviousOne) {
  int first_destroyed = 0;
  int second_destroyed = 0;
  SetCrashKeyImplementation(
      std::make_unique<RecordingImplementation>(&first_destroyed));
  SetCrashKeyImplementation(
      std::make_unique<RecordingImplementation>(&second_destroyed));
  EXPECT_EQ(1, first_destroyed);
  EXPECT_EQ(0, second_destroyed);
  // Null counts as a replacement too: it destroys the second fake, taking its count from 0 to 1.
  SetCrashKeyImplementation(nullptr);
  EXPECT_EQ(1, second_destroyed);
}

}  // namespace
}  // namespace debug
}  // namespace base
