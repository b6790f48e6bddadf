// Runs part of a test in another process: the test binary again, filtered
// to one test, with an environment variable that gives that test its role.
// The child test skips itself when the variable is not set.
//
//   pid_t child = SpawnTestChild("SegmentChild.RunsItsRole",
//                                "RX_SEGMENT_CHILD", "write:" + path);
//   ASSERT_NE(-1, child);
//   int status = WaitForTestChild(child);
//   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
//
// A descriptor of the parent's can be handed to the child as its
// descriptor 3, for messages such as "ready" (the child's standard output
// carries the test framework's own lines).
#ifndef BASE_TEST_CHILD_PROCESS_FOR_TESTING_H_
#define BASE_TEST_CHILD_PROCESS_FOR_TESTING_H_

#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace base {

inline constexpr int kTestChildFd = 3;

// The child's pid, or -1. Every variable of this process's environment
// but `env_name` is passed on.
inline pid_t SpawnTestChild(const std::string& test_name,
                            const std::string& env_name,
                            const std::string& env_value,
                            int fd_for_child = -1) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0)
    return -1;
  self.resize(static_cast<size_t>(length));
  std::string filter = "--gtest_filter=" + test_name;
  std::string env = env_name + "=" + env_value;
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  const std::string prefix = env_name + "=";
  for (char** e = environ; *e; ++e) {
    if (strncmp(*e, prefix.c_str(), prefix.size()) != 0)
      envp.push_back(*e);
  }
  envp.push_back(env.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fd_for_child != -1)
    posix_spawn_file_actions_adddup2(&actions, fd_for_child, kTestChildFd);
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(),
                  envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child's wait status, or -1.
inline int WaitForTestChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return status;
}

}  // namespace base

// In a child program a test spawns: ends the child with `code` (and says
// which check failed on standard error) unless `condition` holds, so the
// parent learns the first failed check from the exit status.
#define EXPECT_OR_EXIT(condition, code)                                   \
  do {                                                                    \
    if (!(condition)) {                                                   \
      fprintf(stderr, "child check %d failed: %s\n", (code), #condition); \
      _exit(code);                                                        \
    }                                                                     \
  } while (0)

#endif  // BASE_TEST_CHILD_PROCESS_FOR_TESTING_H_
