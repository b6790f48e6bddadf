/*
 * Checks the atomic replacement of a file, the retried deletion of its temporary and the writer
 * that merges scheduled writes into one. Each fixture works in a scoped directory, and many tests
 * compare its whole tree, so a leftover temporary fails them just as wrong contents do. Delays run
 * on a mock clock that moves only when a test advances it. In the writer tests data normally takes
 * two steps: the deadline passes on owner_, which posts a task to files_, and the disk changes
 * once the test runs files_. WriteNow skips the first step.
 */
#include "base/files/important_file_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/files/file_util.h"
#include "base/metrics/histogram_test_support.h"
#include "base/test/test_mock_time_task_runner.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {
namespace {

constexpr TimeDelta kSecond = TimeDelta::FromSeconds(1);

// Bytes that differ from one offset to the next, so that a chunk written at
// the wrong place or twice shows.
std::string PatternData(size_t size) {
  std::string data(size, '\0');
  // The factor 31 changes the byte at each step, and i / 251 shifts every further block of 251 by
  // one, so blocks differ too: offsets 0, 1 and 251 hold 0, 31 and 1. The pattern repeats only
  // after 251 * 251 = 63001 bytes, which does not divide 8 MiB: offset 8388608 holds 92, not the 0
  // of offset 0, so swapped chunks show.
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 31 + i / 251) % 251);
  return data;
}

class WriteFileAtomicallyTest : public testing::Test {
 protected:
  FilePath Target() const { return dir_.path().Append("target"); }

  ScopedTestDir dir_;
};

TEST_F(WriteFileAtomicallyTest, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  const struct {
    const char* name;
    std::string data;
  } kCases[] = {
      {"empty", ""},
      {"short", "some data"},
      // Three chunk writes: 8 MiB, 8 MiB and 4 MiB.
      {"20 MiB", PatternData(20 * 1024 * 1024)},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // Written afresh for each case, so that none starts from the data of the one before. At 12
    // bytes it is longer than the first two cases: overwriting in place without truncating would
    // leave "some datants".
    WriteTestFile(Target(), "old contents");
    EXPECT_TRUE(WriteFileAtomically(Target(), test.data));
    EXPECT_EQ((TestTree{{"target", test.data}}), ReadTestTree(dir_.path()));
  }
}

TEST_F(WriteFileAtomicallyTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const FilePath elsewhere = dir_.path().Append("elsewhere");
  WriteTestFile(elsewhere, "keep");
  ASSERT_EQ(0, symlink(elsewhere.value().c_str(), Target().value().c_str()));

  EXPECT_TRUE(WriteFileAtomically(Target(), "new"));
  // The rename acts on the link's own directory entry. Had the write followed the link,
  // "elsewhere" would hold "new".
  EXPECT_EQ((TestTree{{"elsewhere", "keep"}, {"target", "new"}}),
            ReadTestTree(dir_.path()));
}

TEST_F(WriteFileAtomicallyTest, FailsCleanlyInAMissingDirectory) {
  const FilePath target = dir_.path().Append("missing").Append("target");
  for (StringPiece suffix : {StringPiece(), StringPiece("Owner")}) {
    SCOPED_TRACE(suffix);
    EXPECT_FALSE(WriteFileAtomically(target, "data", suffix));
    // An empty tree also shows that the missing parent directory was not created on the way.
    EXPECT_TRUE(ReadTestTree(dir_.path()).empty());
  }
}

TEST_F(WriteFileAtomicallyTest,
       FailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  // A file cannot be renamed over a directory that holds something.
  ASSERT_EQ(0, mkdir(Target().value().c_str(), 0700));
  WriteTestFile(Target().Append("inside"), "old");

  EXPECT_FALSE(WriteFileAtomically(Target(), "new"));
  // The tree lists a directory as "/", so this shows that the directory and the file in it both
  // survived, with no temporary beside them.
  EXPECT_EQ((TestTree{{"target", "/"}, {"target/inside", "old"}}),
            ReadTestTree(dir_.path()));
}

TEST_F(WriteFileAtomicallyTest,
       FailedWriteKeepsTheTargetAndRemovesTheTemporary) {
  WriteTestFile(Target(), "old contents");

  // A file-size limit makes the write stop part way; the signal it raises
  // is ignored so that the write call reports the failure instead.
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // Only the soft limit is lowered. The copied hard limit stays as it was, which lets an
  // unprivileged process raise the soft one again afterwards.
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_action;
  // This must come before the limit is set: the default action of SIGXFSZ ends the process.
  ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &saved_action));
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));

  // The 65536 bytes exceed the limit of 4096, so the write cannot complete. The result is only
  // stored here and checked once the limit is lifted, because the limit holds for the whole
  // process, including any file the test output goes to.
  const bool written = WriteFileAtomically(Target(), PatternData(64 * 1024));

  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  ASSERT_EQ(0, sigaction(SIGXFSZ, &saved_action, nullptr));

  EXPECT_FALSE(written);
  EXPECT_EQ((TestTree{{"target", "old contents"}}), ReadTestTree(dir_.path()));
}

// A path DeleteFile cannot remove until the test lets it, whoever runs the
// test: a directory with something in it.
class DeleteTmpFileWithRetryTest : public HistogramTest {
 protected:
  DeleteTmpFileWithRetryTest() {
    // A constructor cannot use ASSERT_EQ, which returns from the function it fails in, so a
    // failure here is recorded and the test goes on.
    EXPECT_EQ(0, mkdir(Stubborn().value().c_str(), 0700));
    WriteTestFile(Blocker(), "x");
  }

  FilePath Stubborn() const { return dir_.path().Append("stubborn"); }
  FilePath Blocker() const { return Stubborn().Append("blocker"); }

  // The delays of the attempts posted, one after another, until none is.
  std::vector<TimeDelta> RunRetries() {
    // Each turn advances the clock by exactly the delay of the waiting attempt, which runs it and
    // lets it post the next. The loop ends when an attempt posts nothing, because it succeeded or
    // gave up; retries without a bound would keep it running for ever.
    std::vector<TimeDelta> delays;
    while (runner_->GetPendingTaskCount() > 0) {
      EXPECT_EQ(1u, runner_->GetPendingTaskCount());
      delays.push_back(runner_->NextPendingTaskDelay());
      runner_->FastForwardBy(delays.back());
    }
    return delays;
  }

  ScopedTestDir dir_;
  scoped_refptr<TestMockTimeTaskRunner> runner_ =
      MakeRefCounted<TestMockTimeTaskRunner>();
};

TEST_F(DeleteTmpFileWithRetryTest, RetriesSevenTimesAQuarterSecondApart) {
  {
    // While the handle lives, runner_ is the current sequence's runner, which is where the retries
    // are posted.
    SequencedTaskRunnerHandle handle(runner_);
    internal::DeleteTmpFileWithRetry(File(), Stubborn(), "Owner", 0);
    // The call itself makes attempt 0 at once, so seven retries mean eight attempts over 7 * 250
    // ms = 1.75 s of mock time.
    EXPECT_EQ(std::vector<TimeDelta>(7, TimeDelta::FromMilliseconds(250)),
              RunRetries());
  }
  EXPECT_TRUE(PathExists(Stubborn()));
  // The suffix passed in ends the histogram name after a dot; the tests that pass an empty one
  // look up the bare name. Giving up counts once for the whole series, not once per attempt.
  EXPECT_EQ(1, TotalOf("ImportantFile.FileDeleteRetryExceededError.Owner"));
  EXPECT_EQ(0, TotalOf("ImportantFile.FileDeleteNoRetryError.Owner"));
  EXPECT_EQ(0, TotalOf("ImportantFile.FileDeleteRetrySuccessCount.Owner"));
}

TEST_F(DeleteTmpFileWithRetryTest, ARetryThatSucceedsCountsItsAttempt) {
  SequencedTaskRunnerHandle handle(runner_);
  internal::DeleteTmpFileWithRetry(File(), Stubborn(), "", 0);
  // Runs retries 1 and 2, which still find the directory full, and leaves the third waiting.
  for (int attempt = 1; attempt < 3; ++attempt)
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(250));
  // The third retry finds the directory empty and removes it.
  ASSERT_TRUE(DeleteFile(Blocker()));
  // A single delay is left: the third attempt succeeds and so posts no fourth.
  EXPECT_EQ(std::vector<TimeDelta>({TimeDelta::FromMilliseconds(250)}),
            RunRetries());
  EXPECT_FALSE(PathExists(Stubborn()));
  // The sample is the number of the attempt that succeeded, here 3.
  EXPECT_EQ(1, CountOf("ImportantFile.FileDeleteRetrySuccessCount", 3));
  EXPECT_EQ(0, TotalOf("ImportantFile.FileDeleteRetryExceededError"));
}

TEST_F(DeleteTmpFileWithRetryTest, WithoutARunnerTheFirstFailureIsTheLast) {
  // A handle left set on this thread would let the deletion post a retry, and the test would no
  // longer cover the case it is for.
  ASSERT_FALSE(SequencedTaskRunnerHandle::IsSet());
  internal::DeleteTmpFileWithRetry(File(), Stubborn(), "", 0);
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());
  EXPECT_TRUE(PathExists(Stubborn()));
  EXPECT_EQ(1, TotalOf("ImportantFile.FileDeleteNoRetryError"));
  EXPECT_EQ(0, TotalOf("ImportantFile.FileDeleteRetryExceededError"));
}

TEST_F(DeleteTmpFileWithRetryTest, AFirstTimeSuccessRecordsNothing) {
  SequencedTaskRunnerHandle handle(runner_);
  // The blocker is a plain file, so attempt 0 removes it. The success histogram counts only
  // deletions that needed a retry.
  internal::DeleteTmpFileWithRetry(File(), Blocker(), "", 0);
  EXPECT_FALSE(PathExists(Blocker()));
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());
  EXPECT_EQ(0, TotalOf("ImportantFile.FileDeleteRetrySuccessCount"));
}

// Hands out a fixed string, or fails, and counts its calls.
class TestSerializer : public ImportantFileWriter::DataSerializer {
 public:
  explicit TestSerializer(std::string data, bool succeed = true)
      : data_(std::move(data)), succeed_(succeed) {}

  bool SerializeToString(std::string* data) override {
    ++calls_;
    *data = data_;
    // The string is filled even when the result is false, so a writer that ignored the result
    // would put the data on disk and be noticed.
    return succeed_;
  }

  int calls() const { return calls_; }

 private:
  const std::string data_;
  const bool succeed_;
  int calls_ = 0;
};

}  // namespace

// The owner's sequence runs on a mock clock; the file work waits in a
// runner of its own until the test runs it.
class ImportantFileWriterTest : public testing::Test {
 protected:
  // Deadlines of the injected timer are posted to owner_, whose mock clock the timer also reads,
  // so advancing owner_ moves both together.
  ImportantFileWriterTest() { timer_.SetTaskRunner(owner_); }

  std::unique_ptr<ImportantFileWriter> MakeWriter(
      const FilePath& path,
      TimeDelta interval = 10 * kSecond) {
    auto writer = std::make_unique<ImportantFileWriter>(path, files_, interval);
    // The writer gets a bare pointer to the fixture's timer, so writers made here share it. They
    // are locals of the test body and are gone before the fixture's members are destroyed.
    writer->SetTimer(&timer_);
    return writer;
  }

  FilePath Target() const { return dir_.path().Append("target"); }

  // Makes the size check reachable with a few bytes: at a limit of 4, "12345" is refused and
  // "1234" is written.
  static void LowerSizeLimit(ImportantFileWriter* writer, size_t limit) {
    writer->max_write_size_ = limit;
  }

  // Records each result the after-write callback hears.
  OnceCallback<void(bool)> RecordResult(std::vector<bool>* results) {
    // Only the pointer is bound, so the vector must stay alive until the callback has run.
    return BindOnce([](std::vector<bool>* results,
                       bool result) { results->push_back(result); },
                    results);
  }

  ScopedTestDir dir_;
  scoped_refptr<TestMockTimeTaskRunner> owner_ =
      MakeRefCounted<TestMockTimeTaskRunner>();
  scoped_refptr<TestSimpleTaskRunner> files_ =
      MakeRefCounted<TestSimpleTaskRunner>();
  // Declared after the runner it posts to, and before any writer, which
  // must not outlive it.
  OneShotTimer timer_{owner_->GetMockTickClock()};
};

namespace {

TEST_F(ImportantFileWriterTest, ScheduledWritesInOneIntervalGiveOneWrite) {
  auto writer = MakeWriter(Target());
  TestSerializer first("first"), second("second"), third("third");

  writer->ScheduleWrite(&first);
  owner_->FastForwardBy(3 * kSecond);
  writer->ScheduleWrite(&second);
  owner_->FastForwardBy(3 * kSecond);
  writer->ScheduleWrite(&third);
  EXPECT_TRUE(writer->HasPendingWrite());

  // The deadline stays where the first call put it.
  owner_->FastForwardBy(4 * kSecond - TimeDelta::FromMicroseconds(1));
  // The calls came at 0, 3 and 6 s, and the clock now stands one microsecond short of 10 s. Had a
  // later call restarted the interval, the write would be due at 13 or 16 s instead.
  EXPECT_EQ(0u, files_->NumPendingTasks());
  owner_->FastForwardBy(TimeDelta::FromMicroseconds(1));
  EXPECT_FALSE(writer->HasPendingWrite());
  EXPECT_EQ(1u, files_->NumPendingTasks());

  // Nothing touches the disk before the file sequence runs.
  EXPECT_TRUE(ReadTestTree(dir_.path()).empty());
  files_->RunUntilIdle();
  EXPECT_EQ((TestTree{{"target", "third"}}), ReadTestTree(dir_.path()));
  // Only the serializer scheduled last is asked, and only once the deadline has passed, so the
  // file gets the state of that moment.
  EXPECT_EQ(0, first.calls());
  EXPECT_EQ(0, second.calls());
  EXPECT_EQ(1, third.calls());

  owner_->FastForwardBy(60 * kSecond);
  EXPECT_EQ(0u, files_->NumPendingTasks());
}

TEST_F(ImportantFileWriterTest, OwnTimerRunsOnTheOwnersSequence) {
  // No timer is injected here, so the writer uses its own, which takes the current sequence's
  // runner. The handle is therefore set before the writer is made and outlives it.
  SequencedTaskRunnerHandle handle(owner_);
  ImportantFileWriter writer(Target(), files_);
  TestSerializer serializer("data");
  writer.ScheduleWrite(&serializer);
  EXPECT_TRUE(writer.HasPendingWrite());
  owner_->FastForwardBy(10 * kSecond);
  EXPECT_FALSE(writer.HasPendingWrite());
  files_->RunUntilIdle();
  EXPECT_EQ("data", ReadTestFile(Target()));
}

TEST_F(ImportantFileWriterTest,
       FailingSerializerWritesNothingAndKeepsCallbacks) {
  auto writer = MakeWriter(Target());
  std::vector<bool> results;
  writer->RegisterOnNextWriteCallbacks(OnceClosure(), RecordResult(&results));

  TestSerializer failing("ignored", /*succeed=*/false);
  writer->ScheduleWrite(&failing);
  owner_->FastForwardBy(10 * kSecond);
  EXPECT_EQ(1, failing.calls());
  // The failed attempt uses up the schedule: the writer does not try again by itself, and a new
  // write has to be asked for.
  EXPECT_FALSE(writer->HasPendingWrite());
  EXPECT_EQ(0u, files_->NumPendingTasks());

  // No write happened, so the callback waits for the next one.
  writer->WriteNow(std::make_unique<std::string>("data"));
  files_->RunUntilIdle();
  // Exactly one result: the serializer's failure was not reported as false beforehand.
  EXPECT_EQ(std::vector<bool>{true}, results);
}

TEST_F(ImportantFileWriterTest, CallbacksFrameTheNextWriteOnTheFileSequence) {
  WriteTestFile(Target(), "old");
  auto writer = MakeWriter(Target());
  std::vector<std::string> seen;
  writer->RegisterOnNextWriteCallbacks(
      BindOnce(
          [](TestSimpleTaskRunner* files, FilePath target,
             std::vector<std::string>* seen) {
            EXPECT_TRUE(files->RunsTasksInCurrentSequence());
            seen->push_back("before: " + ReadTestFile(target));
          },
          Unretained(files_.get()), Target(), &seen),
      BindOnce(
          [](TestSimpleTaskRunner* files, FilePath target,
             std::vector<std::string>* seen, bool result) {
            EXPECT_TRUE(files->RunsTasksInCurrentSequence());
            seen->push_back(std::string("after: ") +
                            (result ? "true " : "false ") +
                            ReadTestFile(target));
          },
          Unretained(files_.get()), Target(), &seen));

  writer->WriteNow(std::make_unique<std::string>("new"));
  EXPECT_TRUE(seen.empty());
  files_->RunUntilIdle();
  // The first callback still reads the old file and the second already reads the new one, so the
  // replacement happens between them.
  EXPECT_EQ((std::vector<std::string>{"before: old", "after: true new"}), seen);

  // They served that write only.
  writer->WriteNow(std::make_unique<std::string>("newer"));
  files_->RunUntilIdle();
  EXPECT_EQ(2u, seen.size());
  EXPECT_EQ("newer", ReadTestFile(Target()));
}

TEST_F(ImportantFileWriterTest, WriteIntoAMissingDirectoryReportsFailure) {
  auto writer =
      MakeWriter(dir_.path().Append("missing").Append("target"), kSecond);
  std::vector<bool> results;
  writer->RegisterOnNextWriteCallbacks(OnceClosure(), RecordResult(&results));
  TestSerializer serializer("data");
  writer->ScheduleWrite(&serializer);
  owner_->FastForwardBy(kSecond);
  files_->RunUntilIdle();
  // Unlike a failing serializer, a write that was handed over and failed does reach the callback.
  // It is not scheduled again either, as the last check shows.
  EXPECT_EQ(std::vector<bool>{false}, results);
  EXPECT_TRUE(ReadTestTree(dir_.path()).empty());
  EXPECT_FALSE(writer->HasPendingWrite());
}

TEST_F(ImportantFileWriterTest, RefusedPostWritesOnTheCallingThread) {
  files_->RefusePosts();
  auto writer = MakeWriter(Target());
  std::vector<bool> results;
  writer->RegisterOnNextWriteCallbacks(OnceClosure(), RecordResult(&results));
  writer->WriteNow(std::make_unique<std::string>("data"));
  // files_ is never run in this test, so the result and the file must both be there by the time
  // WriteNow returns.
  EXPECT_EQ(std::vector<bool>{true}, results);
  EXPECT_EQ("data", ReadTestFile(Target()));
}

TEST_F(ImportantFileWriterTest, OversizedDataIsReportedAsAFailedWrite) {
  WriteTestFile(Target(), "old");
  auto writer = MakeWriter(Target());
  LowerSizeLimit(writer.get(), 4);
  bool before_ran = false;
  std::vector<bool> results;
  writer->RegisterOnNextWriteCallbacks(
      BindOnce([](bool* ran) { *ran = true; }, &before_ran),
      RecordResult(&results));
  TestSerializer serializer("data");
  writer->ScheduleWrite(&serializer);

  writer->WriteNow(std::make_unique<std::string>("12345"));
  files_->RunUntilIdle();
  EXPECT_EQ(std::vector<bool>{false}, results);
  EXPECT_FALSE(before_ran);
  EXPECT_EQ("old", ReadTestFile(Target()));
  // The scheduled write was not part of the refused one.
  EXPECT_TRUE(writer->HasPendingWrite());

  // Data at the limit is written.
  writer->WriteNow(std::make_unique<std::string>("1234"));
  files_->RunUntilIdle();
  EXPECT_EQ("1234", ReadTestFile(Target()));
  // The refused write used up the callbacks, so the successful one adds no second result.
  EXPECT_EQ(1u, results.size());
}

TEST_F(ImportantFileWriterTest, DestroyedWriterAbandonsOnlyTheScheduledWrite) {
  // A write already handed over still happens.
  auto writer = MakeWriter(Target());
  std::vector<bool> results;
  writer->RegisterOnNextWriteCallbacks(OnceClosure(), RecordResult(&results));
  writer->WriteNow(std::make_unique<std::string>("handed over"));
  // The posted task does not need the writer: it carries the data and the callbacks on its own.
  writer.reset();
  files_->RunUntilIdle();
  EXPECT_EQ(std::vector<bool>{true}, results);
  EXPECT_EQ("handed over", ReadTestFile(Target()));

  // A scheduled one does not, and the injected timer that outlives the
  // writer no longer calls into it.
  writer = MakeWriter(Target());
  TestSerializer serializer("scheduled");
  writer->ScheduleWrite(&serializer);
  writer.reset();
  EXPECT_FALSE(timer_.IsRunning());
  owner_->FastForwardBy(60 * kSecond);
  EXPECT_EQ(0u, files_->NumPendingTasks());
  // The data of a scheduled write is lost with the writer, since the serializer is not asked on
  // destruction. An owner that needs it on disk has to have it written first.
  EXPECT_EQ(0, serializer.calls());
  EXPECT_EQ("handed over", ReadTestFile(Target()));
}

}  // namespace
}  // namespace base
