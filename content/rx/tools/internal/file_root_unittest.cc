/*
 * Checks that hashing a file through a reused buffer gives the same root as hashing its data in
 * one piece, and that refused inputs fail without waiting. Expected roots come from the block and
 * tree functions applied to the whole string, actual ones from the streaming hasher. The fixture
 * shares one buffer and one hasher across files, so a refusal that left data behind would spoil
 * the next root.
 */
#include "content/rx/tools/internal/file_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "content/rx/tools/tree_hash.h"

namespace rx {
namespace internal {
namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The second term sets blocks apart. 131 * 4096 is a multiple of 256, so without it each
  // 4096-byte block would hold the same bytes and a swapped or repeated block would go unnoticed;
  // with it, byte 4096 is 1 where byte 0 is 0.
  for (size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>(i * 131 + i / 4093);
  return s;
}

// The block size and branch factor here must match those of the fixture's `hasher_`, or the roots
// cannot agree.
std::string WholeDataRoot(const std::string& data) {
  std::vector<std::string> leaves;
  ComputeBlockHashes(data, 4096, &leaves);
  return ComputeTreeHashRoot(leaves, 128);
}

class FileRootTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = testing::TempDir() + "file_root_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  base::FilePath Make(const std::string& name, const std::string& data) {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << data;
    EXPECT_TRUE(out.good()) << name;
    return base::FilePath(path);
  }

  // The root of `path` read through `buffer_`; empty when refused.
  std::string RootOf(const base::FilePath& path) {
    std::string root;
    return ComputeFileRoot(path, buffer_, &hasher_, &root) ? root : "";
  }

  std::string dir_;
  std::vector<char> buffer_ = std::vector<char>(kReadBufferSize);
  TreeHasher hasher_{4096, 128};
};

TEST_F(FileRootTest, RegularFilesGiveTheWholeFileRootWhateverTheBuffer) {
  const size_t kSizes[] = {0,
                           1,
                           4097,
                           kReadBufferSize,
                           kReadBufferSize + 1,
                           3 * kReadBufferSize + 4097};
  // The tool's buffer, and one that ends inside blocks.
  for (size_t buffer_size : {kReadBufferSize, size_t{1000}}) {
    // With 1000 bytes, a 4097-byte file takes four full reads and a short one of 97 that ends at
    // the reported size. A file of exactly kReadBufferSize through the larger buffer has no short
    // read, so its end shows only when a further read returns 0.
    buffer_.resize(buffer_size);
    for (size_t size : kSizes) {
      SCOPED_TRACE(testing::Message()
                   << size << " bytes through " << buffer_size);
      const std::string data = Pattern(size);
      EXPECT_EQ(WholeDataRoot(data), RootOf(Make("file", data)));
    }
  }
}

TEST_F(FileRootTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
  // Opened for reading, a FIFO with no writer would wait for one.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  Make("...", "refused by name");
  const std::string kRefused[] = {
      fifo, dir_, "/dev/zero", "/dev/null", dir_ + "/...", dir_ + "/missing"};
  const std::string data = Pattern(5000);
  const base::FilePath file = Make("file", data);
  for (const std::string& path : kRefused) {
    SCOPED_TRACE(path);
    std::string root = "untouched";
    EXPECT_FALSE(
        ComputeFileRoot(base::FilePath(path), buffer_, &hasher_, &root));
    // The root is assigned only on success, so a refusal leaves the caller's string as it was.
    EXPECT_EQ("untouched", root);
    // Nothing of the refused one stays in the hasher.
    EXPECT_EQ(WholeDataRoot(data), RootOf(file));
  }
}

TEST_F(FileRootTest, AReadThatWouldWaitFailsAndLeavesTheHasherClean) {
  // Data, then nothing yet with the writer still there: the read of what
  // follows would wait.
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
  const std::string written = Pattern(5000);
  ASSERT_EQ(static_cast<ssize_t>(written.size()),
            write(fds[1], written.data(), written.size()));
  std::string root = "untouched";
  // The reported size of 0 never equals the 5000 bytes read, so the short read is not taken as the
  // end and a second read follows. The write end must still be open then: once closed, that read
  // would return 0 and the call would succeed.
  EXPECT_FALSE(HashDescriptor(fds[0], 0, buffer_, &hasher_, &root));
  EXPECT_EQ("untouched", root);
  close(fds[0]);
  close(fds[1]);

  const std::string data = Pattern(100);
  EXPECT_EQ(WholeDataRoot(data), RootOf(Make("file", data)));
}

}  // namespace
}  // namespace internal
}  // namespace rx
