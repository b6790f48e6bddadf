/*
 * Maps files from a scoped test directory and checks the mapped bytes, the refusals and the
 * cleanup against contents known beforehand. The fixture writes a patterned file of three pages
 * and ten bytes before each test and keeps the same bytes in contents_, the reference for what a
 * mapping shows and for a file left untouched. Cleanup is observed from the system's side: fcntl
 * tells whether a descriptor given away was closed, mincore whether a page is still mapped. Both
 * rely on nothing else taking over the freed number or address before the check.
 */
#include "base/files/memory_mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"

namespace base {
namespace {

using Region = MemoryMappedFile::Region;

const size_t kPage = static_cast<size_t>(getpagesize());

// Byte i of the test files, distinct within every page and across pages.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  // The i / kPage term shifts the pattern by one on each page, so a mapping off by a page shows:
  // with 4096-byte pages, byte 0 is 0 and byte 4096 is 28672 + 1, which is 1 as a char.
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 7 + i / kPage);
  return data;
}

// Whether the page holding `address` is mapped.
bool IsMapped(const void* address) {
  // mincore accepts only a page-aligned address. It fails with ENOMEM for an unmapped page;
  // another failure counts as mapped, so it cannot pass for a successful unmap.
  const uintptr_t page =
      reinterpret_cast<uintptr_t>(address) & ~(uintptr_t{kPage} - 1);
  unsigned char resident;
  return mincore(reinterpret_cast<void*>(page), kPage, &resident) == 0 ||
         errno != ENOMEM;
}

class MemoryMappedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path().Append("mapped");
    contents_ = Pattern(3 * kPage + 10);
    WriteTestFile(path_, contents_);
  }

  // Writable by default, because a shared mapping with PROT_WRITE needs a descriptor open for both
  // reading and writing.
  File Open(uint32_t extra_flags = File::FLAG_WRITE) {
    return File(path_, File::FLAG_OPEN | File::FLAG_READ | extra_flags);
  }

  std::string Bytes(const MemoryMappedFile& map) const {
    return std::string(reinterpret_cast<const char*>(map.data()), map.length());
  }

  ScopedTestDir dir_;
  FilePath path_;
  std::string contents_;
};

TEST_F(MemoryMappedFileTest, MapsAWholeFileByPathOrFile) {
  for (auto access :
       {MemoryMappedFile::READ_ONLY, MemoryMappedFile::READ_WRITE}) {
    SCOPED_TRACE(access);
    MemoryMappedFile by_path;
    ASSERT_TRUE(by_path.Initialize(path_, access));
    EXPECT_TRUE(by_path.IsValid());
    EXPECT_EQ(contents_, Bytes(by_path));

    MemoryMappedFile by_file;
    ASSERT_TRUE(by_file.Initialize(Open(), access));
    EXPECT_EQ(contents_, Bytes(by_file));
  }

  MemoryMappedFile missing;
  EXPECT_FALSE(missing.Initialize(dir_.path().Append("missing"),
                                  MemoryMappedFile::READ_ONLY));
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(nullptr, missing.data());
  EXPECT_EQ(0u, missing.length());
}

TEST_F(MemoryMappedFileTest, MapsRegionsAtAndAcrossPageBoundaries) {
  const int64_t page = static_cast<int64_t>(kPage);
  // {page - 1, 2} needs two pages for two bytes: with 4096-byte pages it is mapped from 0 for 8192
  // bytes, and data() lies 4095 bytes in. Offset 5000 falls 904 bytes into the second page.
  struct {
    int64_t offset;
    size_t size;
  } const kCases[] = {
      {0, 1},
      {0, kPage},
      {page - 1, 2},
      {page, kPage},
      {page + 1, kPage - 1},
      {5000, 100},
      {1, 2 * kPage},
      {3 * page, 10},  // Ends at the end of the file.
      {3 * page + 9, 1},
      {0, 3 * kPage + 10},  // The whole file, as a region.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "{" << c.offset << ", " << c.size << "}");
    for (auto access :
         {MemoryMappedFile::READ_ONLY, MemoryMappedFile::READ_WRITE,
          MemoryMappedFile::READ_WRITE_EXTEND}) {
      MemoryMappedFile map;
      ASSERT_TRUE(map.Initialize(Open(), {c.offset, c.size}, access));
      EXPECT_EQ(c.size, map.length());
      EXPECT_EQ(contents_.substr(static_cast<size_t>(c.offset), c.size),
                Bytes(map));
      // The region starts where the offset falls inside its page.
      EXPECT_EQ(static_cast<uintptr_t>(c.offset) % kPage,
                reinterpret_cast<uintptr_t>(map.data()) % kPage);
    }
  }
}

TEST_F(MemoryMappedFileTest,
       RefusesRegionsOutsideTheFileOrPastTheLargestOffset) {
  const int64_t length = static_cast<int64_t>(contents_.size());
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr size_t kMaxSize = std::numeric_limits<size_t>::max();
  struct {
    const char* what;
    int64_t offset;
    size_t size;
    // Set for the cases Initialize refuses before it looks at the access. The others only reach
    // past the end, where READ_WRITE_EXTEND would grow the file. With 4096-byte pages the length
    // is 12298, and {12293, 6} fails because 12293 exceeds 12298 - 6.
    bool fails_when_extending;
  } const kCases[] = {
      {"a negative offset", -1, 10, true},
      {"an end past the largest offset", kMax, 1, true},
      {"a size past the largest offset", 1, kMaxSize, true},
      {"an end one past the file", length - 5, 6, false},
      {"a start past the file", length + 1, 0, false},
      {"a whole page past the file", 4 * static_cast<int64_t>(kPage), 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (auto access :
         {MemoryMappedFile::READ_ONLY, MemoryMappedFile::READ_WRITE}) {
      File file = Open();
      // Noted before the move, and checked before ReadTestFile, since a newly opened file could be
      // given the same number.
      const int fd = file.GetPlatformFile();
      MemoryMappedFile map;
      EXPECT_FALSE(map.Initialize(std::move(file), {c.offset, c.size}, access));
      EXPECT_FALSE(map.IsValid());
      // The file given is closed, the file itself untouched.
      EXPECT_EQ(-1, fcntl(fd, F_GETFD));
      EXPECT_EQ(contents_, ReadTestFile(path_));
    }
    if (c.fails_when_extending) {
      MemoryMappedFile map;
      EXPECT_FALSE(map.Initialize(Open(), {c.offset, c.size},
                                  MemoryMappedFile::READ_WRITE_EXTEND));
      EXPECT_EQ(contents_, ReadTestFile(path_));
    }
  }
}

TEST_F(MemoryMappedFileTest, ExtendingGrowsTheFileAndWritesReachIt) {
  // With 4096-byte pages this is 16484: the file grows from 12298 to 16534 bytes, and the gap
  // before the region reads as zeros.
  const int64_t offset = 4 * static_cast<int64_t>(kPage) + 100;
  {
    MemoryMappedFile map;
    ASSERT_TRUE(map.Initialize(Open(), {offset, 50},
                               MemoryMappedFile::READ_WRITE_EXTEND));
    EXPECT_EQ(std::string(50, '\0'), Bytes(map));
    memcpy(map.data(), "written", 7);
  }
  std::string expected = contents_;
  expected.resize(static_cast<size_t>(offset) + 50, '\0');
  expected.replace(static_cast<size_t>(offset), 7, "written");
  EXPECT_EQ(expected, ReadTestFile(path_));

  // Through a plain read-write mapping too.
  {
    MemoryMappedFile map;
    ASSERT_TRUE(map.Initialize(path_, MemoryMappedFile::READ_WRITE));
    map.data()[1] = 'X';
  }
  expected[1] = 'X';
  EXPECT_EQ(expected, ReadTestFile(path_));
}

TEST_F(MemoryMappedFileTest, ExtendingByPathAlwaysFails) {
  MemoryMappedFile map;
  EXPECT_FALSE(map.Initialize(path_, MemoryMappedFile::READ_WRITE_EXTEND));
  EXPECT_FALSE(map.IsValid());
  EXPECT_EQ(contents_, ReadTestFile(path_));
}

TEST_F(MemoryMappedFileTest, ASecondInitializeKeepsTheFirstMapping) {
  MemoryMappedFile map;
  ASSERT_TRUE(map.Initialize(Open(), {5000, 100}, MemoryMappedFile::READ_ONLY));
  const uint8_t* data = map.data();

  EXPECT_FALSE(map.Initialize(path_, MemoryMappedFile::READ_ONLY));
  File file = Open();
  const int fd = file.GetPlatformFile();
  // The File is passed by value, so even a refused call closes it, while the one behind the live
  // mapping stays open.
  EXPECT_FALSE(map.Initialize(std::move(file), MemoryMappedFile::READ_ONLY));
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  EXPECT_FALSE(map.Initialize(Open(), {0, 10}, MemoryMappedFile::READ_ONLY));

  EXPECT_EQ(data, map.data());
  EXPECT_EQ(100u, map.length());
  EXPECT_EQ(contents_.substr(5000, 100), Bytes(map));
}

TEST_F(MemoryMappedFileTest, DestructionUnmapsRegionsThatStartInsideAPage) {
  // At 5000 with 4096-byte pages the mapping spans two pages, 4096 to 12287, and the region's
  // first and last bytes lie in different ones. CloseHandles has to find 4096 again from data_,
  // which points 904 bytes further.
  for (int64_t offset :
       {int64_t{0}, int64_t{5000}, static_cast<int64_t>(kPage) - 1}) {
    SCOPED_TRACE(offset);
    // Kept as addresses only: once the map is gone they must not be read through.
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    {
      MemoryMappedFile map;
      ASSERT_TRUE(
          map.Initialize(Open(), {offset, kPage}, MemoryMappedFile::READ_ONLY));
      first = map.data();
      last = map.data() + map.length() - 1;
      ASSERT_TRUE(IsMapped(first));
      ASSERT_TRUE(IsMapped(last));
    }
    EXPECT_FALSE(IsMapped(first));
    EXPECT_FALSE(IsMapped(last));
  }
}

}  // namespace
}  // namespace base
