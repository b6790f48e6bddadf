#include "base/location.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace base {
namespace {

std::string PointerText(const void* p) {
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "pc:%p", p);
  return buffer;
}

TEST(LocationTest, ToStringNeedsBothNamesElsePrintsTheProgramCounter) {
  static const int kSite = 0;
  const void* pc = &kSite;
  struct {
    Location location;
    std::string expected;
  } kCases[] = {
      {Location(), PointerText(nullptr)},
      // The file alone is not enough for the long form.
      {Location("file.cc", pc), PointerText(pc)},
      {Location(nullptr, "file.cc", 3, pc), PointerText(pc)},
      {Location("WriteNow", nullptr, 3, pc), PointerText(pc)},
      {Location("WriteNow", "../../base/files/important_file_writer.cc", 328,
                pc),
       "WriteNow@../../base/files/important_file_writer.cc:328"},
      {Location("Run", "a.cc", -1, nullptr), "Run@a.cc:-1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, c.location.ToString());
  }
}

TEST(LocationTest, DefaultLocationKnowsNothing) {
  Location location;
  EXPECT_EQ(nullptr, location.function_name());
  EXPECT_EQ(nullptr, location.file_name());
  EXPECT_EQ(-1, location.line_number());
  EXPECT_EQ(nullptr, location.program_counter());
}

// Program counters recorded by the two sites below, each inside a function
// of its own. The store after the call keeps it from being a tail call,
// which would hand over the caller's return address instead.
const void* volatile g_recorded = nullptr;
Location g_location;

__attribute__((noinline)) void RecordFromHere() {
  g_location = FROM_HERE;
  g_recorded = nullptr;
}

__attribute__((noinline)) void RecordProgramCounter() {
  g_recorded = GetProgramCounter();
}

// Whether `pc` lies in the code of `function`, after its entry.
bool IsInside(const void* pc, void (*function)()) {
  uintptr_t start = reinterpret_cast<uintptr_t>(function);
  uintptr_t address = reinterpret_cast<uintptr_t>(pc);
  return address > start && address - start < 4096;
}

TEST(LocationTest, FromHereRecordsTheCreatingSite) {
  const int line = __LINE__ + 1;
  Location here = FROM_HERE;
  EXPECT_STREQ("TestBody", here.function_name());
  EXPECT_STREQ(__FILE__, here.file_name());
  EXPECT_EQ(line, here.line_number());

  RecordFromHere();
  Location first = g_location;
  EXPECT_STREQ("RecordFromHere", first.function_name());
  EXPECT_TRUE(IsInside(first.program_counter(), &RecordFromHere));
  // The same site gives the same record.
  RecordFromHere();
  EXPECT_EQ(first.program_counter(), g_location.program_counter());
  EXPECT_NE(here.program_counter(), first.program_counter());
}

TEST(LocationTest, GetProgramCounterIsInsideTheCaller) {
  RecordProgramCounter();
  const void* first = g_recorded;
  EXPECT_TRUE(IsInside(first, &RecordProgramCounter));
  RecordProgramCounter();
  EXPECT_EQ(first, g_recorded);
}

}  // namespace
}  // namespace base
