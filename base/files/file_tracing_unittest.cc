/*
 * Runs real File operations on a file in a scratch directory while a recording provider turns the
 * calls it gets into lines of text, then compares the log with the expected lines, order included.
 * The fixture installs the provider before a test body and removes it afterwards. The tests keep
 * their Files in inner blocks, so that closes and removals are logged before the comparison and no
 * File outlives the provider.
 */
#include "base/files/file_tracing.h"

#include <stdlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/time/time.h"

namespace base {
namespace {

// Writes down every call, naming each file by the order in which it was
// added ("#1", "#2", ...) so that expectations do not depend on addresses.
class RecordingProvider : public FileTracing::Provider {
 public:
  bool IsTracingEnabled() const override { return enabled; }
  void AddFile(const void* id) override {
    // Counting starts at #1 and never restarts, not even when the log is taken, so a later File in
    // the same test gets the next number.
    names_[id] = "#" + std::to_string(++added_);
    log.push_back("add " + names_[id]);
  }
  // The name stays in the map after the removal; a new File at the same address overwrites it.
  void RemoveFile(const void* id) override {
    log.push_back("remove " + Name(id));
  }
  void BeginEvent(const char* event_name,
                  const void* id,
                  const FilePath& path,
                  int64_t size) override {
    log.push_back("begin " + std::string(event_name) + " " + Name(id) + " '" +
                  path.value() + "' " + std::to_string(size));
  }
  void EndEvent(const char* event_name, const void* id) override {
    log.push_back("end " + std::string(event_name) + " " + Name(id));
  }

  // The calls since the last look.
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

  // Tests switch this in mid-run; a trace asks for it when it begins, so a change affects only
  // later operations.
  bool enabled = true;
  std::vector<std::string> log;

 private:
  std::string Name(const void* id) const {
    auto it = names_.find(id);
    // An event for a file that was never added shows up as "unknown" and fails the comparison
    // instead of being dropped.
    return it == names_.end() ? "unknown" : it->second;
  }

  int added_ = 0;
  // Addresses are reused: an added file takes the next name.
  std::map<const void*, std::string> names_;
};

class FileTracingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Only names the file. It does not exist yet, which FLAG_CREATE and the missing-file case
    // depend on.
    path_ = root_.Append("f");
    // A provider left over from another test would receive this test's calls, so the test stops
    // here.
    ASSERT_EQ(nullptr, FileTracing::GetProvider());
    FileTracing::SetProvider(&provider_);
  }
  void TearDown() override { FileTracing::SetProvider(nullptr); }

  // "begin <event> <file> '<path>' <size>" and "end <event> <file>".
  std::vector<std::string> Scope(const std::string& event,
                                 const std::string& file,
                                 const std::string& path,
                                 int64_t size) {
    return {"begin " + event + " " + file + " '" + path + "' " +
                std::to_string(size),
            "end " + event + " " + file};
  }

  RecordingProvider provider_;
  ScopedTestDir dir_;
  // Initialized from dir_, so it has to be declared after it.
  const FilePath root_ = dir_.path();
  FilePath path_;
};

// Goes through the operations in sequence on one file, so the expected results depend on the
// contents and position left by the steps before.
TEST_F(FileTracingTest, EveryOperationReportsItsBeginAndEnd) {
  const std::string p = path_.value();
  std::vector<std::string> expected = {"add #1"};
  auto expect = [&](std::vector<std::string> scope) {
    expected.insert(expected.end(), scope.begin(), scope.end());
  };
  {
    File file(path_, File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
    ASSERT_TRUE(file.IsValid());
    expect(Scope("File::Initialize", "#1", p, 0));

    char buffer[8];
    EXPECT_EQ(4, file.Write(0, "abcd", 4));
    expect(Scope("File::Write", "#1", p, 4));
    // Positioned reads and writes leave the current position at 0, so the Seek below is what sets
    // it.
    EXPECT_EQ(2, file.Read(1, buffer, 2));
    expect(Scope("File::Read", "#1", p, 2));
    EXPECT_EQ(3, file.Seek(File::FROM_BEGIN, 3));
    expect(Scope("File::Seek", "#1", p, 3));
    // Only "d" is left after position 3, so one byte arrives; the event still carries the 5 that
    // were requested.
    EXPECT_EQ(1, file.ReadAtCurrentPos(buffer, 5));
    expect(Scope("File::ReadAtCurrentPos", "#1", p, 5));
    // Written at position 4, which makes the file "abcde".
    EXPECT_EQ(1, file.WriteAtCurrentPos("e", 1));
    expect(Scope("File::WriteAtCurrentPos", "#1", p, 1));
    EXPECT_EQ(3, file.ReadNoBestEffort(0, buffer, 3));
    expect(Scope("File::ReadNoBestEffort", "#1", p, 3));
    // The position is 5, the end of the file, since the positioned read before did not move it.
    EXPECT_EQ(0, file.ReadAtCurrentPosNoBestEffort(buffer, 6));
    expect(Scope("File::ReadAtCurrentPosNoBestEffort", "#1", p, 6));
    EXPECT_EQ(2, file.WriteAtCurrentPosNoBestEffort("fg", 2));
    expect(Scope("File::WriteAtCurrentPosNoBestEffort", "#1", p, 2));
    // "fg" went to position 5, so the length is 5 + 2 = 7.
    EXPECT_EQ(7, file.GetLength());
    expect(Scope("File::GetLength", "#1", p, 0));
    EXPECT_TRUE(file.SetLength(6));
    expect(Scope("File::SetLength", "#1", p, 6));
    EXPECT_TRUE(file.SetTimes(Time::FromTimeT(1000), Time::FromTimeT(2000)));
    expect(Scope("File::SetTimes", "#1", p, 0));
    File::Info info;
    EXPECT_TRUE(file.GetInfo(&info));
    expect(Scope("File::GetInfo", "#1", p, 0));
    EXPECT_EQ(File::FILE_OK, file.Lock(true));
    expect(Scope("File::Lock", "#1", p, 0));
    EXPECT_EQ(File::FILE_OK, file.Unlock());
    expect(Scope("File::Unlock", "#1", p, 0));
    EXPECT_TRUE(file.Flush());
    expect(Scope("File::Flush", "#1", p, 0));

    {
      // The duplicate is a File of its own, without the path.
      File duplicate = file.Duplicate();
      ASSERT_TRUE(duplicate.IsValid());
      // The duplicate is constructed inside Duplicate, so its registration falls between that
      // operation's begin and end. It is built directly in the variable, so no temporary File adds
      // a line.
      expect({"begin File::Duplicate #1 '" + p + "' 0", "add #2",
              "end File::Duplicate #1"});
    }
    // The inner block's end destroys the duplicate, which closes its descriptor before its
    // registration goes.
    expect(Scope("File::Close", "#2", "", 0));
    expected.push_back("remove #2");

    file.Close();
    expect(Scope("File::Close", "#1", p, 0));
    // Closing a closed file does nothing, so it reports nothing either.
    file.Close();
  }
  // The file is already closed, so its destruction reports the removal alone.
  expected.push_back("remove #1");
  EXPECT_EQ(expected, provider_.TakeLog());
}

TEST_F(FileTracingTest, AppendModeWriteReportsTheWriteAtTheEndWithin) {
  const std::string p = path_.value();
  {
    File file(path_, File::FLAG_CREATE | File::FLAG_APPEND);
    ASSERT_TRUE(file.IsValid());
    // Discards the lines of the registration and the opening, which are not the subject here.
    provider_.TakeLog();
    // Offset 10 has no effect in append mode; Write hands over to WriteAtCurrentPos, whose event
    // is nested in its own.
    EXPECT_EQ(3, file.Write(10, "abc", 3));
  }
  const std::vector<std::string> expected = {
      "begin File::Write #1 '" + p + "' 3",
      "begin File::WriteAtCurrentPos #1 '" + p + "' 3",
      "end File::WriteAtCurrentPos #1",
      "end File::Write #1",
      "begin File::Close #1 '" + p + "' 0",
      "end File::Close #1",
      "remove #1",
  };
  EXPECT_EQ(expected, provider_.TakeLog());
}

TEST_F(FileTracingTest, MovesCarryThePathToTheNewFile) {
  const std::string p = path_.value();
  {
    File first(path_, File::FLAG_CREATE | File::FLAG_WRITE);
    ASSERT_TRUE(first.IsValid());
    // A registration is identified by its own address and does not move along: the new File is
    // added as #2, while the emptied one stays registered until it is destroyed.
    File second(std::move(first));
    File third;
    // Assignment constructs no File, so nothing is added, and `third` had no open file that would
    // report a close.
    third = std::move(second);
    EXPECT_EQ(1, third.WriteAtCurrentPos("a", 1));
  }
  const std::vector<std::string> expected = {
      "add #1",
      "begin File::Initialize #1 '" + p + "' 0",
      "end File::Initialize #1",
      "add #2",
      "add #3",
      "begin File::WriteAtCurrentPos #3 '" + p + "' 1",
      "end File::WriteAtCurrentPos #3",
      // Destroyed in reverse order; only the last owner has a file to close.
      "begin File::Close #3 '" + p + "' 0",
      "end File::Close #3",
      "remove #3",
      "remove #2",
      "remove #1",
  };
  EXPECT_EQ(expected, provider_.TakeLog());
}

TEST_F(FileTracingTest, DisabledTracingRegistersFilesButReportsNoEvents) {
  provider_.enabled = false;
  EXPECT_FALSE(FileTracing::IsCategoryEnabled());
  {
    File file(path_, File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
    ASSERT_TRUE(file.IsValid());
    EXPECT_EQ(1, file.Write(0, "a", 1));
    // Registration does not depend on tracing being enabled; the opening and the write leave no
    // trace.
    EXPECT_EQ((std::vector<std::string>{"add #1"}), provider_.TakeLog());

    // The path is kept only when tracing is enabled at the opening.
    provider_.enabled = true;
    EXPECT_TRUE(FileTracing::IsCategoryEnabled());
    EXPECT_EQ(1, file.GetLength());
    // The event has an empty path although the file was opened with one.
    EXPECT_EQ(Scope("File::GetLength", "#1", "", 0), provider_.TakeLog());
    // Switched off again before the block ends, so that the close goes unreported and only the
    // removal is left.
    provider_.enabled = false;
  }
  EXPECT_EQ((std::vector<std::string>{"remove #1"}), provider_.TakeLog());
}

TEST_F(FileTracingTest, RefusedOpeningsReportNoEvents) {
  {
    // A parent reference is refused before anything is opened or traced.
    File parent(root_.Append("x/../f"), File::FLAG_OPEN | File::FLAG_READ);
    EXPECT_EQ(File::FILE_ERROR_ACCESS_DENIED, parent.error_details());
    // Duplicating an invalid file makes a default File and nothing else.
    File duplicate = parent.Duplicate();
    EXPECT_FALSE(duplicate.IsValid());
  }
  // The duplicate is destroyed first, and neither File has anything to close, so there are only
  // registrations.
  const std::vector<std::string> expected = {"add #1", "add #2", "remove #2",
                                             "remove #1"};
  EXPECT_EQ(expected, provider_.TakeLog());

  {
    // A missing file is traced: the opening was attempted.
    File missing(path_, File::FLAG_OPEN | File::FLAG_READ);
    EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, missing.error_details());
  }
  std::vector<std::string> attempted = {"add #3"};
  const std::vector<std::string> scope =
      Scope("File::Initialize", "#3", path_.value(), 0);
  attempted.insert(attempted.end(), scope.begin(), scope.end());
  // The failed opening left no descriptor, hence no close event before the removal.
  attempted.push_back("remove #3");
  EXPECT_EQ(attempted, provider_.TakeLog());
}

// Does without the fixture, which would have installed a provider already.
TEST(FileTracingProviderTest, CategoryIsDisabledWithoutAProvider) {
  ASSERT_EQ(nullptr, FileTracing::GetProvider());
  EXPECT_FALSE(FileTracing::IsCategoryEnabled());

  RecordingProvider provider;
  FileTracing::SetProvider(&provider);
  EXPECT_EQ(&provider, FileTracing::GetProvider());
  EXPECT_TRUE(FileTracing::IsCategoryEnabled());
  provider.enabled = false;
  EXPECT_FALSE(FileTracing::IsCategoryEnabled());
  // The provider is a local object, so it has to be uninstalled before it goes out of scope.
  FileTracing::SetProvider(nullptr);
  // Installing a provider and asking for its state report nothing; only Files and their operations
  // do.
  EXPECT_TRUE(provider.log.empty());
}

}  // namespace
}  // namespace base
