// Runs the built payload tool on small trees made here and compares its
// document byte for byte with one computed independently: one-shot SHA-256
// and a few lines of base64url. Races with the tree and signals are made
// deterministic by tracing the tool's system calls and acting at the one
// that opens the window.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

// A sanitizer maps its shadow memory as data of the process, far beyond any
// data limit a test would set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RX_LIMITS_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RX_LIMITS_MEMORY 1
#endif
#endif

namespace {

std::string Sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

// The tree-hash root: 4096-byte leaves, 128 children per parent.
std::string TreeRoot(const std::string& data) {
  std::vector<std::string> level;
  size_t offset = 0;
  do {
    level.push_back(Sha256(data.substr(offset, 4096)));
    offset += 4096;
  } while (offset < data.size());
  while (level.size() > 1) {
    std::vector<std::string> next;
    for (size_t i = 0; i < level.size(); i += 128) {
      std::string group;
      for (size_t j = i; j < std::min(level.size(), i + 128); ++j)
        group += level[j];
      next.push_back(Sha256(group));
    }
    level = std::move(next);
  }
  return level[0];
}

std::string Base64Url(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0)
    out += kAlphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

// A document from entries of (path as it appears inside the JSON string,
// file contents), given in the expected order.
std::string Document(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string doc = "{\"block_size\":4096,\"files\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i)
      doc += ",";
    doc += "{\"path\":\"" + entries[i].first + "\",\"root_hash\":\"" +
           Base64Url(TreeRoot(entries[i].second)) + "\"}";
  }
  return doc + "],\"format\":\"treehash\",\"hash_block_size\":4096}";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Content(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(seed + i * 7 + i / 4096);
  return data;
}

// Removes `name` below `parent_fd` and everything in it, one component at a
// time, so that trees deeper than the longest path go too.
void RemoveTree(int parent_fd, const char* name) {
  struct stat st;
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  if (S_ISDIR(st.st_mode)) {
    const int fd = openat(parent_fd, name,
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir) {
      std::vector<std::string> entries;
      while (const struct dirent* entry = readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..")
          entries.push_back(entry_name);
      }
      for (const std::string& entry : entries)
        RemoveTree(dirfd(dir), entry.c_str());
      closedir(dir);
    }
    unlinkat(parent_fd, name, AT_REMOVEDIR);
  } else {
    unlinkat(parent_fd, name, 0);
  }
}

// The text at `address` in a stopped, traced process.
std::string ReadTracedString(pid_t pid, uint64_t address) {
  std::string text;
  for (;; address += sizeof(long)) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
    if (errno != 0)
      return text;
    const char* bytes = reinterpret_cast<const char*>(&word);
    for (size_t i = 0; i < sizeof(word); ++i) {
      if (bytes[i] == '\0')
        return text;
      text += bytes[i];
    }
  }
}

// Whether this process may trace its children (a container may forbid it).
bool CanTraceChildren() {
  const pid_t pid = fork();
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0)
      raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return false;
  const bool stopped = WIFSTOPPED(status);
  if (stopped)
    kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return stopped;
}

// Whether a traced system call is a write to a descriptor other than
// standard error: the tool writes nothing else but its document.
bool WritesDocument(const __ptrace_syscall_info& call) {
  return call.entry.nr == SYS_write && call.entry.args[0] != STDERR_FILENO;
}

class PayloadToolTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = testing::TempDir() + "payload_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    top_ = templ;
    dir_ = top_ + "/tree";
    ASSERT_EQ(0, mkdir(dir_.c_str(), 0700));
  }
  void TearDown() override { RemoveTree(AT_FDCWD, top_.c_str()); }

  std::string PathOf(const std::string& relative) const {
    return dir_ + "/" + relative;
  }
  void MakeFile(const std::string& relative, const std::string& data) {
    std::ofstream out(PathOf(relative), std::ios::binary);
    out << data;
    ASSERT_TRUE(out.good()) << relative;
  }
  void MakeDir(const std::string& relative) {
    ASSERT_EQ(0, mkdir(PathOf(relative).c_str(), 0700)) << relative;
  }
  void MakeLink(const std::string& target, const std::string& relative) {
    ASSERT_EQ(0, symlink(target.c_str(), PathOf(relative).c_str())) << relative;
  }

  // Runs the tool in the tree; returns its exit status (-1 for a signal).
  // A file-size limit makes writes beyond it fail, for the superuser too.
  int Run(rlim_t file_size_limit = RLIM_INFINITY) {
    const int status = Finish(Start({.file_size_limit = file_size_limit}));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the tool traced: `at_call` sees each system call it enters, with
  // the tool stopped there, until `at_call` returns true; the tool then runs
  // on untraced. Returns the wait status.
  int RunTraced(
      const std::function<bool(pid_t, const __ptrace_syscall_info&)>& at_call) {
    const pid_t pid = Start({.traced = true});
    int status = 0;
    // Stopped by itself before it runs the tool.
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(0, ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                        PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int signal_to_pass = 0;
    for (;;) {
      EXPECT_EQ(0, ptrace(PTRACE_SYSCALL, pid, nullptr, signal_to_pass));
      signal_to_pass = 0;
      EXPECT_EQ(pid, waitpid(pid, &status, 0));
      if (!WIFSTOPPED(status))
        break;
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info call = {};
        ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof(call), &call);
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY && at_call(pid, call)) {
          EXPECT_EQ(0, ptrace(PTRACE_DETACH, pid, nullptr, 0));
          EXPECT_EQ(pid, waitpid(pid, &status, 0));
          break;
        }
      } else if (WSTOPSIG(status) != SIGTRAP) {
        // A signal for the tool, not the trace's stop after exec.
        signal_to_pass = WSTOPSIG(status);
      }
    }
    stderr_ = ReadAll(top_ + "/stderr");
    return status;
  }

  struct StartOptions {
    // Writes beyond it fail, for the superuser too.
    rlim_t file_size_limit = RLIM_INFINITY;
    // The memory the process may allocate.
    rlim_t data_limit = RLIM_INFINITY;
    // Stops before running the tool, for a tracer.
    bool traced = false;
    // The tree when -1.
    int working_directory_fd = -1;
  };

  // Starts the tool as a user's shell starts it: no signal ignored or
  // blocked.
  pid_t Start(const StartOptions& options) {
    const std::string log = top_ + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const bool entered = options.working_directory_fd >= 0
                               ? fchdir(options.working_directory_fd) == 0
                               : chdir(dir_.c_str()) == 0;
      if (log_fd < 0 || dup2(log_fd, STDERR_FILENO) < 0 || !entered)
        _exit(127);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGALRM})
        ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const auto& [resource, value] :
           {std::pair(RLIMIT_FSIZE, options.file_size_limit),
            std::pair(RLIMIT_DATA, options.data_limit)}) {
        const struct rlimit limit = {value, value};
        if (value != RLIM_INFINITY && setrlimit(resource, &limit) != 0)
          _exit(125);
      }
      // A tool that blocks ends here instead of holding the test up.
      alarm(60);
      if (options.traced && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 ||
                             raise(SIGSTOP) != 0)) {
        _exit(126);
      }
      execl(RX_PAYLOAD_PATH, "payload", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Waits for the tool; returns its wait status.
  int Finish(pid_t pid) {
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    stderr_ = ReadAll(top_ + "/stderr");
    return status;
  }

  // The names in the tree, hidden ones (a temporary file) included.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The tool walks the working directory as "<cwd>/.", and logs full paths.
  std::string LoggedPath(const std::string& relative) const {
    return dir_ + "/./" + relative;
  }

  std::string Output() const { return ReadAll(PathOf("payload.json")); }

  // Writes `data` to `name` below the directory `fd`.
  static void WriteAt(int fd, const char* name, const std::string& data) {
    const int file =
        openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(data.size()),
              write(file, data.data(), data.size()));
    close(file);
  }
  static std::string ReadAt(int fd, const char* name) {
    std::string data;
    const int file = openat(fd, name, O_RDONLY | O_CLOEXEC);
    if (file < 0)
      return data;
    char buffer[4096];
    for (ssize_t n; (n = read(file, buffer, sizeof(buffer))) > 0;)
      data.append(buffer, n);
    close(file);
    return data;
  }

  // The "Could not read " lines of the last run, in order.
  std::vector<std::string> Unreadable() const {
    std::vector<std::string> paths;
    std::istringstream lines(stderr_);
    const std::string marker = "Could not read ";
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(marker);
      if (at != std::string::npos)
        paths.push_back(line.substr(at + marker.size()));
    }
    return paths;
  }

  std::string top_;
  std::string dir_;
  std::string stderr_;
};

TEST_F(PayloadToolTest, EmptyDirectoryThenSecondRunListsFirstDocument) {
  EXPECT_EQ(0, Run());
  const std::string first = Output();
  EXPECT_EQ(
      "{\"block_size\":4096,\"files\":[],\"format\":\"treehash\","
      "\"hash_block_size\":4096}",
      first);
  EXPECT_EQ(Document({}), first);
  EXPECT_EQ("", stderr_);

  EXPECT_EQ(0, Run());
  EXPECT_EQ(Document({{"payload.json", first}}), Output());
}

TEST_F(PayloadToolTest, EntriesInByteOrderOfPathsIncludingHiddenAndEmpty) {
  MakeFile("a.b", "dot");
  MakeDir("a");
  MakeFile("a/x", "inside");
  MakeFile("a0", "zero");
  MakeFile(".hidden", "hidden");
  MakeFile("empty", "");
  MakeDir("a/deeper");
  MakeFile("a/deeper/y", "deep");

  EXPECT_EQ(0, Run());
  EXPECT_EQ(Document({{".hidden", "hidden"},
                      {"a.b", "dot"},
                      {"a/deeper/y", "deep"},
                      {"a/x", "inside"},
                      {"a0", "zero"},
                      {"empty", ""}}),
            Output());
  EXPECT_EQ("", stderr_);
  // The root of an empty file is the digest of no bytes.
  EXPECT_EQ(Base64Url(Sha256("")), Base64Url(TreeRoot("")));
}

TEST_F(PayloadToolTest, SizesAroundBlockAndTreeBoundaries) {
  const size_t sizes[] = {4095, 4096, 4097, 524288, 524289, 3 * 524288 + 1};
  std::vector<std::pair<std::string, std::string>> expected;
  for (size_t size : sizes) {
    const std::string name = "f" + std::to_string(size);
    const std::string data = Content(size, static_cast<char>(size));
    MakeFile(name, data);
    expected.emplace_back(name, data);
  }
  std::sort(expected.begin(), expected.end());

  EXPECT_EQ(0, Run());
  EXPECT_EQ(Document(expected), Output());
}

TEST_F(PayloadToolTest, FollowsLinksOnceAndReportsDanglingOnes) {
  MakeFile("target", "target data");
  MakeDir("sub");
  MakeFile("sub/file", "sub data");
  MakeLink("../target", "sub/to_file");
  MakeLink("..", "sub/to_ancestor");
  MakeLink(dir_, "sub/to_root");
  MakeLink("missing", "dangling");

  EXPECT_EQ(0, Run());
  EXPECT_EQ(Document({{"sub/file", "sub data"},
                      {"sub/to_file", "target data"},
                      {"target", "target data"}}),
            Output());
  EXPECT_EQ(std::vector<std::string>{LoggedPath("dangling")}, Unreadable());
}

TEST_F(PayloadToolTest, SpecialFilesAndDotNamesAreReportedWithoutBlocking) {
  MakeFile("...", "refused");
  MakeFile("plain", "plain");
  ASSERT_EQ(0, mkfifo(PathOf("fifo").c_str(), 0600));
  MakeLink("/dev/zero", "zero");
  MakeLink("/dev/null", "null");

  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = PathOf("socket");
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(0,
            bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)));

  EXPECT_EQ(0, Run());
  close(sock);
  EXPECT_EQ(Document({{"plain", "plain"}}), Output());
  EXPECT_EQ((std::vector<std::string>{LoggedPath("..."), LoggedPath("fifo"),
                                      LoggedPath("null"), LoggedPath("socket"),
                                      LoggedPath("zero")}),
            Unreadable());
}

TEST_F(PayloadToolTest, NamesAreEscapedAsTheJsonWriterEscapesThem) {
  MakeFile("q\"uote", "1");
  MakeFile("less<than", "2");
  MakeFile("tab\there", "3");
  MakeFile("line\xE2\x80\xA8sep", "4");
  MakeFile("caf\xC3\xA9", "5");
  MakeFile("back\\slash", "6");
  MakeFile("bad\xFF", "7");
  MakeLink("missing", "\xC3\xBC-dangling");

  EXPECT_EQ(0, Run());
  EXPECT_EQ(Document({{"back\\\\slash", "6"},
                      {"bad\xEF\xBF\xBD", "7"},
                      {"caf\xC3\xA9", "5"},
                      {"less\\u003Cthan", "2"},
                      {"line\\u2028sep", "4"},
                      {"q\\\"uote", "1"},
                      {"tab\\there", "3"}}),
            Output());
  // A path that is not pure ASCII is logged with nothing after the text.
  EXPECT_EQ(std::vector<std::string>{""}, Unreadable());
}

TEST_F(PayloadToolTest, FailedWriteKeepsEarlierDocumentAndExitsOne) {
  std::vector<std::pair<std::string, std::string>> files;
  for (char c = 'a'; c <= 't'; ++c) {
    files.emplace_back(std::string(1, c), Content(100, c));
    MakeFile(files.back().first, files.back().second);
  }
  EXPECT_EQ(0, Run());
  const std::string earlier = Output();
  ASSERT_GT(earlier.size(), 1000u);

  // Files may not grow beyond 1000 bytes: the log lines fit, the document
  // does not.
  EXPECT_EQ(1, Run(1000));
  EXPECT_EQ(earlier, Output());
  files.emplace_back("payload.json", earlier);
  EXPECT_NE(std::string::npos,
            stderr_.find("Error writing payload.json ; write result:-1 "
                         "expected:" +
                         std::to_string(Document(files).size())))
      << stderr_;
  // No temporary file is left behind.
  EXPECT_EQ(21, std::distance(std::filesystem::directory_iterator(dir_),
                              std::filesystem::directory_iterator()));
}

TEST_F(PayloadToolTest,
       InterruptWhileWritingKeepsEarlierDocumentAndNoTemporary) {
  if (!CanTraceChildren())
    GTEST_SKIP() << "tracing child processes is not allowed here";
  MakeFile("a", Content(5000, 'a'));
  ASSERT_EQ(0, Run());
  const std::string earlier = Output();
  const std::vector<std::string> listing = Listing();

  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // The signal comes as the document's write starts: the temporary file
    // exists and holds nothing yet.
    const int status =
        RunTraced([&](pid_t pid, const __ptrace_syscall_info& call) {
          if (!WritesDocument(call))
            return false;
          kill(pid, signal);
          return true;
        });
    // Ended by the signal, as it would have been at any other moment.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(earlier, Output());
    EXPECT_EQ(listing, Listing());
  }
}

TEST_F(PayloadToolTest, SpecialFilesPutInPlaceAfterTheWalkAreNeverRead) {
  if (!CanTraceChildren())
    GTEST_SKIP() << "tracing child processes is not allowed here";
  MakeFile("fifo_later", "a file when walked");
  MakeFile("plain", "plain");
  MakeFile("zero_later", "a file when walked");
  // Moved over the files as the tool opens them.
  const std::string fifo = top_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string zero = top_ + "/zero";
  ASSERT_EQ(0, symlink("/dev/zero", zero.c_str()));
  const std::pair<std::string, std::string> swaps[] = {{"fifo_later", fifo},
                                                       {"zero_later", zero}};

  size_t swapped = 0;
  const int status =
      RunTraced([&](pid_t pid, const __ptrace_syscall_info& call) {
        if (call.entry.nr != SYS_openat)
          return false;
        const std::string opened = ReadTracedString(pid, call.entry.args[1]);
        for (const auto& [name, replacement] : swaps) {
          const std::string suffix = "/" + name;
          if (opened.size() >= suffix.size() &&
              opened.compare(opened.size() - suffix.size(), suffix.size(),
                             suffix) == 0) {
            EXPECT_EQ(0, rename(replacement.c_str(), PathOf(name).c_str()));
            ++swapped;
          }
        }
        return swapped == std::size(swaps);
      });

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Document({{"plain", "plain"}}), Output());
  EXPECT_EQ((std::vector<std::string>{LoggedPath("fifo_later"),
                                      LoggedPath("zero_later")}),
            Unreadable());
}

TEST_F(PayloadToolTest, RegularFileWhoseReadWouldWaitIsReported) {
  // The kernel's message queue is a regular file of size 0 whose read waits
  // for the next message; only the superuser may open it.
  const int probe = open("/proc/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  const bool usable =
      probe >= 0 && fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
  if (probe >= 0)
    close(probe);
  if (!usable)
    GTEST_SKIP() << "needs /proc/kmsg as a readable regular file";
  MakeLink("/proc/kmsg", "kmsg");
  MakeFile("plain", "plain");

  EXPECT_EQ(0, Run());
  EXPECT_EQ(Document({{"plain", "plain"}}), Output());
  EXPECT_EQ(std::vector<std::string>{LoggedPath("kmsg")}, Unreadable());
}

TEST_F(PayloadToolTest, LoggedNamesEscapeControlCharactersAndBackslashes) {
  // In byte order of the names, as they are logged.
  const struct {
    const char* name;
    const char* logged;
  } kCases[] = {
      {"back\\slash", "back\\\\slash"},
      {"del\x7F", "del\\x7F"},
      {"evil\n[ERROR:payload.cc(99)] Forged record",
       "evil\\x0A[ERROR:payload.cc(99)] Forged record"},
      {"tab\tand\rreturn", "tab\\x09and\\x0Dreturn"},
  };
  std::vector<std::string> expected;
  for (const auto& c : kCases) {
    MakeLink("missing", c.name);
    expected.push_back(LoggedPath(c.logged));
  }

  EXPECT_EQ(0, Run());
  EXPECT_EQ(expected, Unreadable());
  // One record per unreadable file and nothing else.
  EXPECT_EQ(std::size(kCases), static_cast<size_t>(std::count(
                                   stderr_.begin(), stderr_.end(), '\n')))
      << stderr_;
}

TEST_F(PayloadToolTest,
       WorkingDirectoryDeeperThanTheLongestPathGivesRelativePaths) {
  // Nested until its path is longer than any the system resolves.
  const std::string component(200, 'd');
  int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (size_t length = dir_.size(); length <= PATH_MAX;
       length += 1 + component.size()) {
    ASSERT_EQ(0, mkdirat(fd, component.c_str(), 0700));
    const int deeper =
        openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(deeper, 0);
    fd = deeper;
  }
  WriteAt(fd, "a", "alpha");
  ASSERT_EQ(0, mkdirat(fd, "sub", 0700));
  WriteAt(fd, "sub/b", "beta");
  ASSERT_EQ(0, symlinkat("missing", fd, "dangling"));

  const int status = Finish(Start({.working_directory_fd = fd}));
  const std::string document = ReadAt(fd, "payload.json");
  close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Document({{"a", "alpha"}, {"sub/b", "beta"}}), document);
  // Unresolved, the walked directory is "." and the walk names its
  // entries by their relative paths.
  EXPECT_EQ(std::vector<std::string>{"dangling"}, Unreadable());
}

TEST_F(PayloadToolTest, FileLargerThanTheProcessMayAllocateIsHashed) {
#if RX_LIMITS_MEMORY
  GTEST_SKIP() << "the sanitizer's own mappings do not fit a data limit";
#endif
  // Mostly a hole, with data at both ends and across the middle block.
  constexpr size_t kSize = size_t{96} << 20;
  std::string data(kSize, '\0');
  const int fd =
      open(PathOf("large").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, kSize));
  for (const size_t at : {size_t{0}, kSize / 2 - 3000, kSize - 5000}) {
    const std::string part = Content(5000, static_cast<char>(at));
    data.replace(at, part.size(), part);
    ASSERT_EQ(static_cast<ssize_t>(part.size()),
              pwrite(fd, part.data(), part.size(), at));
  }
  close(fd);
  MakeFile("small", "small");

  // A third of the file: what the process may allocate in all.
  const int status = Finish(Start({.data_limit = rlim_t{32} << 20}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Document({{"large", data}, {"small", "small"}}), Output());
  EXPECT_EQ("", stderr_);
}

TEST_F(PayloadToolTest, OutputThatCannotBeReplacedExitsOne) {
  MakeDir("payload.json");
  EXPECT_EQ(1, Run());
  EXPECT_NE(std::string::npos, stderr_.find("Error writing payload.json"));
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("payload.json")));
}

TEST_F(PayloadToolTest, PlantedLinkIsReplacedNotWrittenThrough) {
  const std::string victim = top_ + "/victim";
  {
    std::ofstream out(victim);
    out << "precious";
  }
  MakeLink(victim, "payload.json");

  EXPECT_EQ(0, Run());
  EXPECT_EQ("precious", ReadAll(victim));
  EXPECT_FALSE(std::filesystem::is_symlink(PathOf("payload.json")));
  // The walk followed the link like any other before the document
  // replaced it.
  EXPECT_EQ(Document({{"payload.json", "precious"}}), Output());
  struct stat st;
  ASSERT_EQ(0, stat(PathOf("payload.json").c_str(), &st));
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666u & ~mask, st.st_mode & 0777);
}

}  // namespace
