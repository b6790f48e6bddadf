// Helpers for the file utilities' tests: a directory of the test's own that
// goes away with it, a snapshot of a tree to compare against, a second file
// system, and running a piece of a test as an ordinary user.
//
//   ScopedTestDir dir;
//   WriteTestFile(dir.path().Append("a"), "data");
//   EXPECT_EQ((TestTree{{"a", "data"}}), ReadTestTree(dir.path()));
#ifndef BASE_FILES_FILE_TEST_UTIL_FOR_TESTING_H_
#define BASE_FILES_FILE_TEST_UTIL_FOR_TESTING_H_

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_path.h"

namespace base {

// A new directory below the test framework's temporary directory (or below
// `parent`), removed with everything in it when the scope ends.
class ScopedTestDir {
 public:
  explicit ScopedTestDir(const std::string& parent = testing::TempDir()) {
    std::string templ = parent;
    if (!templ.empty() && templ.back() != '/')
      templ += '/';
    templ += "file_util_XXXXXX";
    if (mkdtemp(templ.data()))
      path_ = FilePath(templ);
    EXPECT_FALSE(path_.empty()) << "cannot create a directory in " << parent;
  }
  ScopedTestDir(const ScopedTestDir&) = delete;
  ScopedTestDir& operator=(const ScopedTestDir&) = delete;
  ~ScopedTestDir() {
    if (path_.empty())
      return;
    // Tests take permissions away; give them back so that nothing stays.
    std::error_code error;
    for (auto i = std::filesystem::recursive_directory_iterator(path_.value(),
                                                                error);
         !error && i != std::filesystem::recursive_directory_iterator();
         i.increment(error)) {
      if (!i->is_symlink() && i->is_directory())
        chmod(i->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_.value(), error);
  }

  const FilePath& path() const { return path_; }

 private:
  FilePath path_;
};

inline void WriteTestFile(const FilePath& path, const std::string& data) {
  std::ofstream out(path.value(), std::ios::binary | std::ios::trunc);
  out << data;
  EXPECT_TRUE(out.good()) << "cannot write " << path.value();
}

inline std::string ReadTestFile(const FilePath& path) {
  std::ifstream in(path.value(), std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  return data.str();
}

// A tree as relative path -> what is there: a file's contents, "/" for a
// directory, "-> target" for a symbolic link, "|" for a FIFO.
using TestTree = std::map<std::string, std::string>;

inline TestTree ReadTestTree(const FilePath& root) {
  TestTree tree;
  std::error_code error;
  for (auto i =
           std::filesystem::recursive_directory_iterator(root.value(), error);
       !error && i != std::filesystem::recursive_directory_iterator();
       i.increment(error)) {
    const std::string relative =
        std::filesystem::relative(i->path(), root.value()).string();
    if (i->is_symlink())
      tree[relative] =
          "-> " + std::filesystem::read_symlink(i->path()).string();
    else if (i->is_directory())
      tree[relative] = "/";
    else if (i->is_fifo())
      tree[relative] = "|";
    else
      tree[relative] = ReadTestFile(FilePath(i->path().string()));
  }
  EXPECT_FALSE(error) << error.message();
  return tree;
}

// A directory on a file system other than the one holding `than`, for
// tests of moves across file systems; empty when there is none to use.
inline std::optional<std::string> OtherFileSystemDirectory(
    const FilePath& than) {
  struct stat here;
  if (stat(than.value().c_str(), &here) != 0)
    return std::nullopt;
  for (const char* candidate : {"/dev/shm", "/run/shm", "/tmp", "/var/tmp"}) {
    struct stat there;
    if (stat(candidate, &there) == 0 && S_ISDIR(there.st_mode) &&
        there.st_dev != here.st_dev && access(candidate, W_OK) == 0) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

// The user and group ids of "nobody", for tests that need an identity the
// file system's permissions apply to.
struct TestUser {
  uid_t uid;
  gid_t gid;
};

inline std::optional<TestUser> NobodyUser() {
  const struct passwd* entry = getpwnam("nobody");
  if (!entry)
    return std::nullopt;
  return TestUser{entry->pw_uid, entry->pw_gid};
}

// Runs `body` as an ordinary user and returns its result: in a child
// process that drops to "nobody" when the test runs as root (which the
// permissions of the file system do not restrict), else in this process.
// Gtest expectations inside `body` do not reach the test from a child: it
// reports through its result. nullopt when no ordinary identity is
// available.
inline std::optional<bool> RunAsOrdinaryUser(
    const std::function<bool()>& body) {
  if (geteuid() != 0)
    return body();
  const std::optional<TestUser> nobody = NobodyUser();
  if (!nobody)
    return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0)
    return std::nullopt;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody->gid) != 0 ||
        setuid(nobody->uid) != 0) {
      _exit(2);
    }
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 2) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 0;
}

// Gives `path` and everything below it to `user`.
inline bool ChownTree(const FilePath& path, const TestUser& user) {
  if (lchown(path.value().c_str(), user.uid, user.gid) != 0)
    return false;
  std::error_code error;
  for (auto i =
           std::filesystem::recursive_directory_iterator(path.value(), error);
       !error && i != std::filesystem::recursive_directory_iterator();
       i.increment(error)) {
    if (lchown(i->path().c_str(), user.uid, user.gid) != 0)
      return false;
  }
  return !error;
}

}  // namespace base

#endif  // BASE_FILES_FILE_TEST_UTIL_FOR_TESTING_H_
