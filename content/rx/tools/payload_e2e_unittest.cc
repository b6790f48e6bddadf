// Runs the built payload tool on small trees made here and compares its
// document byte for byte with one computed independently: one-shot SHA-256
// and a few lines of base64url.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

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

class PayloadToolTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = testing::TempDir() + "payload_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    top_ = templ;
    dir_ = top_ + "/tree";
    ASSERT_EQ(0, mkdir(dir_.c_str(), 0700));
  }
  void TearDown() override { std::filesystem::remove_all(top_); }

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
    const std::string log = top_ + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log_fd < 0 || dup2(log_fd, STDERR_FILENO) < 0 ||
          chdir(dir_.c_str()) != 0) {
        _exit(127);
      }
      if (file_size_limit != RLIM_INFINITY) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      // A tool that blocks ends here instead of holding the test up.
      alarm(60);
      execl(RX_PAYLOAD_PATH, "payload", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    stderr_ = ReadAll(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The tool walks the working directory as "<cwd>/.", and logs full paths.
  std::string LoggedPath(const std::string& relative) const {
    return dir_ + "/./" + relative;
  }

  std::string Output() const { return ReadAll(PathOf("payload.json")); }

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
