// Logging against spdlog and plain fprintf, in the same run:
// - a disabled INFO statement (the minimum level raised to WARNING), whose
//   cost is the level test alone;
// - an enabled ERROR line with the default prefix written to a log file and
//   flushed, one write per line for every contender.
//
// Our file line takes LOG_TO_FILE | LOG_TO_SYSTEM_DEBUG_LOG, so it is not
// also copied to standard error; standard error points at a regular file
// while the benchmarks run, so the system-log rule costs its one fstat and
// sends nothing.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "base/logging.h"

namespace {

// A scratch directory and standard error redirected into it for the life
// of the process's benchmarks.
class Scratch {
 public:
  Scratch() {
    char dir[] = "/tmp/logging_benchmark.XXXXXX";
    dir_ = mkdtemp(dir);
    saved_stderr_ = dup(STDERR_FILENO);
    int fd = open(Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~Scratch() {
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
    std::string command = "rm -rf '" + dir_ + "'";
    if (system(command.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", dir_.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  int saved_stderr_;
};

Scratch& GetScratch() {
  static Scratch scratch;
  return scratch;
}

void BM_DisabledLogInfo(benchmark::State& state) {
  logging::SetMinLogLevel(logging::LOG_WARNING);
  int i = 0;
  for (auto _ : state) {
    LOG(INFO) << "value " << i++;
    benchmark::ClobberMemory();
  }
  logging::SetMinLogLevel(logging::LOG_INFO);
}

void BM_DisabledSpdlogInfo(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>(
      "disabled", std::make_shared<spdlog::sinks::null_sink_mt>());
  logger->set_level(spdlog::level::warn);
  int i = 0;
  for (auto _ : state) {
    logger->info("value {}", i++);
    benchmark::ClobberMemory();
  }
}

void BM_LogErrorToFile(benchmark::State& state) {
  const std::string path = GetScratch().Path("ours.log");
  logging::LoggingSettings settings;
  settings.logging_dest =
      logging::LOG_TO_FILE | logging::LOG_TO_SYSTEM_DEBUG_LOG;
  settings.log_file_path = path.c_str();
  settings.delete_old = logging::DELETE_OLD_LOG_FILE;
  if (!logging::BaseInitLoggingImpl(settings)) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  int i = 0;
  for (auto _ : state)
    LOG(ERROR) << "Could not read file number " << i++;
  logging::CloseLogFile();
}

// The file path alone: a WARNING line with the log file as the only
// destination involves neither standard error nor its test.
void BM_LogWarningToFileOnly(benchmark::State& state) {
  const std::string path = GetScratch().Path("ours_warning.log");
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_FILE;
  settings.log_file_path = path.c_str();
  settings.delete_old = logging::DELETE_OLD_LOG_FILE;
  if (!logging::BaseInitLoggingImpl(settings)) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  int i = 0;
  for (auto _ : state)
    LOG(WARNING) << "Could not read file number " << i++;
  logging::CloseLogFile();
}

void BM_SpdlogErrorToFile(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>(
      "file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                  GetScratch().Path("spdlog.log"), /*truncate=*/true));
  logger->set_pattern("[%m%d/%H%M%S.%f:%l:%s(%#)] %v");
  logger->flush_on(spdlog::level::err);
  int i = 0;
  for (auto _ : state) {
    logger->log(spdlog::source_loc{__FILE__, __LINE__, ""}, spdlog::level::err,
                "Could not read file number {}", i++);
  }
}

void BM_FprintfErrorToFile(benchmark::State& state) {
  FILE* file = fopen(GetScratch().Path("fprintf.log").c_str(), "w");
  int i = 0;
  for (auto _ : state) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    struct tm local;
    localtime_r(&t, &local);
    fprintf(file,
            "[%02d%02d/%02d%02d%02d.%06ld:ERROR:logging_benchmark.cc(%d)] "
            "Could not read file number %d\n",
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec, static_cast<long>(tv.tv_usec), __LINE__, i++);
    fflush(file);
  }
  fclose(file);
}

BENCHMARK(BM_DisabledLogInfo);
BENCHMARK(BM_DisabledSpdlogInfo);
BENCHMARK(BM_LogErrorToFile);
BENCHMARK(BM_LogWarningToFileOnly);
BENCHMARK(BM_SpdlogErrorToFile);
BENCHMARK(BM_FprintfErrorToFile);

}  // namespace
