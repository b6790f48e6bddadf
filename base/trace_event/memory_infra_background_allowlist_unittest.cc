#include "base/trace_event/memory_infra_background_allowlist.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace trace_event {
namespace {

TEST(MemoryInfraBackgroundAllowlistTest, ProvidersMatchExactly) {
  const struct {
    const char* name;
    bool allowed;
  } kCases[] = {
      {"Malloc", true},    {"SharedMemoryTracker", true},
      {"malloc", false},   {"Malloc ", false},
      {"Mallo", false},    {"", false},
      {"TraceLog", false}, {nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(c.allowed, IsMemoryDumpProviderInAllowlist(c.name));
  }
}

TEST(MemoryInfraBackgroundAllowlistTest, AllocatorDumpNames) {
  const struct {
    std::string name;
    bool allowed;
  } kCases[] = {
      {"malloc", true},
      {"malloc/allocated_objects", true},
      {"malloc/partitions", false},
      {"malloc/", false},
      {"Malloc", false},
      {"", false},
      // The trace log's own dumps are not for background reports.
      {"tracing/main_trace_log", false},
      {"tracing/thread_1", false},
      // Shared dumps: any hexadecimal guid, nothing else.
      {"global/", true},
      {"global/0123456789abcdef", true},
      {"global/ABCDEF0123456789", true},
      {"global/0x12", false},
      {"global/12/x", false},
      {"shared_memory/ABCDEF", true},
      {"shared_memory/ABCDEFG", false},
      {"shared_memory/", true},
      // The prefix must be whole.
      {"globa/12", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.allowed, IsMemoryAllocatorDumpNameInAllowlist(c.name));
  }
}

// Swaps the lists for the rest of the process, so it comes last: the tests
// above read the built-in ones. (CTest runs each test in its own process.)
TEST(MemoryInfraBackgroundAllowlistTest, HexRunsAfter0xMatchAPattern) {
  static const char* const kProviders[] = {"OnlyThis", nullptr};
  static const char* const kDumps[] = {
      "pool/0x?", "pool/0x?/slot_0x?", "pool/0x?x5", "list/0X12", "a0x?",
      nullptr,
  };
  SetDumpProviderAllowlistForTesting(kProviders);
  SetAllocatorDumpNameAllowlistForTesting(kDumps);

  const struct {
    std::string name;
    bool allowed;
  } kCases[] = {
      {"pool/0x1f2e", true},
      {"pool/0x", true},  // an empty run
      {"pool/0xDEADbeef", true},
      {"pool/0x12/slot_0xff", true},
      {"pool/0x12/slot_0xffg", false},
      {"pool/12", false},
      // A '0' inside a run belongs to the run; the 'x' that ends it is
      // read afresh and copied.
      {"pool/0x10x5", true},
      // Only a lowercase x starts a run.
      {"list/0X12", true},
      {"list/0X13", false},
      // A run may begin right after other text.
      {"a0x0", true},
      {"malloc", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.allowed, IsMemoryAllocatorDumpNameInAllowlist(c.name));
  }
  EXPECT_TRUE(IsMemoryDumpProviderInAllowlist("OnlyThis"));
  EXPECT_FALSE(IsMemoryDumpProviderInAllowlist("Malloc"));
  // Shared dumps do not depend on the list.
  EXPECT_TRUE(IsMemoryAllocatorDumpNameInAllowlist("global/abc"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
