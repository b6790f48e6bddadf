/*
 * Starts four threads that each log 250 numbered lines to one file, then reads the file back and
 * ticks off every pair of thread and line number. The same helper runs once for each lock setting
 * the tests pass in. The threads are joined and the log file is closed before reading, so the
 * whole output is there by then.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"
#include "base/logging.h"

namespace logging {
namespace {

// Lines written from several threads at once reach the file whole, each
// once, whichever lock guards it.
void LogFromThreads(int lock_log) {
  base::ScopedTestDir dir;
  const std::string path = dir.path().Append("threads.log").value();
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE;
  settings.log_file_path = path.c_str();
  settings.lock_log = lock_log;
  settings.delete_old = DELETE_OLD_LOG_FILE;
  ASSERT_TRUE(BaseInitLoggingImpl(settings));

  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        LOG(INFO) << "thread " << t << " line " << i << " end";
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  CloseLogFile();

  FILE* file = fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, file);
  // One flag per thread and line. A second sighting fails as a duplicate, and the final count of 4
  // * 250 = 1000 then rules out missing lines.
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines));
  char line[512];
  int count = 0;
  while (fgets(line, sizeof(line), file)) {
    std::string text(line);
    size_t start = text.find("] thread ");
    ASSERT_NE(std::string::npos, start) << text;
    int t = -1, i = -1;
    ASSERT_EQ(2,
              sscanf(text.c_str() + start, "] thread %d line %d end", &t, &i))
        << text;
    // Has to come before seen is indexed with the parsed numbers.
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLines);
    EXPECT_FALSE(seen[t][i]);
    seen[t][i] = true;
    ++count;
  }
  fclose(file);
  EXPECT_EQ(kThreads * kLines, count);
}

TEST(LoggingConcurrencyTest, FileLinesStayWholeUnderTheStaticMutex) {
  LogFromThreads(USE_STATIC_LOG_MUTEX);
}

TEST(LoggingConcurrencyTest, FileLinesStayWholeUnderTheLock) {
  LogFromThreads(USE_LOG_LOCK);
}

}  // namespace
}  // namespace logging
