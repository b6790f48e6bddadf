/*
 * Exercises regions through their public calls and checks the results against the Mach calls
 * underneath. ScopedRawMapping goes through MapAt and so through the budget, while TryMapReadWrite
 * asks the kernel directly and shows what the right itself permits. ExtraRight supplies references
 * for Take to consume, so the source regions keep theirs. Tests that change process-wide state,
 * such as the file-size limit or the budget, put it back themselves.
 */
#include "base/memory/platform_shared_memory_region.h"

#include <fcntl.h>
#include <mach/mach_vm.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/mac/log_capture_for_testing.h"
#include "base/memory/shared_memory_mapping_reservation.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/process/process_metrics.h"
#include "base/test/platform_test_support.h"

namespace base {
namespace subtle {
namespace {

using Mode = PlatformSharedMemoryRegion::Mode;

// A mapping made with MapAt, unmapped and its reservation given back at the
// end of the scope.
class ScopedRawMapping {
 public:
  ScopedRawMapping() = default;
  ScopedRawMapping(const ScopedRawMapping&) = delete;
  ScopedRawMapping& operator=(const ScopedRawMapping&) = delete;
  ~ScopedRawMapping() {
    // MapAt writes its outputs only on success, so after a refused Map the pointer is still null
    // and there is nothing to unmap or give back.
    if (!memory_)
      return;
    mach_vm_deallocate(mach_task_self(),
                       reinterpret_cast<mach_vm_address_t>(memory_), size_);
    // size_ is what MapAt reported, which equals the size it reserved, so the release matches the
    // reservation.
    ReleaseMappingReservation(size_);
  }

  bool Map(const PlatformSharedMemoryRegion& region,
           int64_t offset,
           size_t size) {
    // Meant for one successful call per object: a second would overwrite the pointer, and the
    // first mapping would never be unmapped.
    return region.MapAt(offset, size, &memory_, &size_);
  }

  char* memory() const { return static_cast<char*>(memory_); }
  size_t size() const { return size_; }

 private:
  void* memory_ = nullptr;
  size_t size_ = 0;
};

// What a holder of the region's right gets from a fresh read-write mapping
// of it.
kern_return_t TryMapReadWrite(const PlatformSharedMemoryRegion& region) {
  // Neither the region's mode nor the budget takes part here; the entry's protection decides.
  mach_vm_address_t address = 0;
  kern_return_t kr = mach_vm_map(
      mach_task_self(), &address, region.GetSize(), 0, VM_FLAGS_ANYWHERE,
      region.GetPlatformHandle(), 0, FALSE, VM_PROT_READ | VM_PROT_WRITE,
      VM_PROT_READ | VM_PROT_WRITE, VM_INHERIT_NONE);
  if (kr == KERN_SUCCESS)
    mach_vm_deallocate(mach_task_self(), address, region.GetSize());
  return kr;
}

mac::ScopedMachSendRight ExtraRight(const PlatformSharedMemoryRegion& region) {
  // The added reference belongs to the returned owner, which can release it without taking the
  // region's own.
  return mac::RetainMachSendRight(region.GetPlatformHandle());
}

TEST(PlatformSharedMemoryRegionTest, CreateAcceptsSizesBelowTwoGiB) {
  // The edges are 0 and 2^31: 2147483647 is the last size accepted, 2147483648 the first refused.
  // SIZE_MAX would wrap to 0 if rounded up to pages, so it has to be refused before such
  // arithmetic.
  struct {
    size_t size;
    bool valid;
  } cases[] = {
      {0, false},         {1, true},           {4096, true},
      {2147483647, true}, {2147483648, false}, {SIZE_MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    for (Mode mode : {Mode::kWritable, Mode::kUnsafe}) {
      PlatformSharedMemoryRegion region =
          mode == Mode::kWritable
              ? PlatformSharedMemoryRegion::CreateWritable(c.size)
              : PlatformSharedMemoryRegion::CreateUnsafe(c.size);
      EXPECT_EQ(c.valid, region.IsValid());
      if (!c.valid) {
        // A refused creation must look just like a default-constructed region, with no trace of
        // the mode or size asked for.
        EXPECT_EQ(Mode::kReadOnly, region.GetMode());
        EXPECT_EQ(0u, region.GetSize());
        EXPECT_TRUE(region.GetGUID().is_empty());
        continue;
      }
      EXPECT_EQ(mode, region.GetMode());
      EXPECT_EQ(c.size, region.GetSize());
      EXPECT_FALSE(region.GetGUID().is_empty());
    }
  }
}

TEST(PlatformSharedMemoryRegionTest, EachRegionHasItsOwnGuid) {
  auto a = PlatformSharedMemoryRegion::CreateWritable(1);
  auto b = PlatformSharedMemoryRegion::CreateWritable(1);
  EXPECT_NE(a.GetGUID(), b.GetGUID());
}

// A file-size limit below one page makes the kernel refuse to size the
// entry: the region is invalid, the failure logged, and the process goes
// on.
TEST(PlatformSharedMemoryRegionTest, FailedEntryGivesAnInvalidRegion) {
  rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  rlimit tight = saved;
  // Only the soft limit is lowered. The hard limit stays, so the saved value can be restored
  // without privileges.
  tight.rlim_cur = 1;
  struct sigaction ignore = {}, previous;
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the failing call returns an error instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));

  mac::ScopedLogCapture log;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &tight));
  PlatformSharedMemoryRegion region =
      PlatformSharedMemoryRegion::CreateWritable(4096);
  // Restored before the checks, since the limit applies to the whole process and would also hit
  // test output written to a file.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  ASSERT_EQ(0, sigaction(SIGXFSZ, &previous, nullptr));

  EXPECT_FALSE(region.IsValid());
  ASSERT_EQ(1u, log.lines().size());
  // A find result of 0 means that the line begins with the text.
  EXPECT_EQ(0u, log.lines()[0].find("mach_make_memory_entry_64: "))
      << log.lines()[0];
}

TEST(PlatformSharedMemoryRegionTest, MapAtAcceptsOnlyRangesInsideTheRegion) {
  const size_t kSize = 3 * GetPageSize();
  auto region = PlatformSharedMemoryRegion::CreateWritable(kSize);
  ASSERT_TRUE(region.IsValid());
  const int64_t kPage = static_cast<int64_t>(GetPageSize());
  // With 4096-byte pages the region has 12288 bytes. The last page ends exactly at 12288 and is
  // accepted, while offset 4096 with the full size ends at 16384 and is refused. INT64_MAX plus
  // SIZE_MAX does not fit in 64 bits, which exercises the overflow test.
  struct {
    const char* what;
    int64_t offset;
    size_t size;
    bool mapped;
  } cases[] = {
      {"whole region", 0, kSize, true},
      {"last page", 2 * kPage, GetPageSize(), true},
      {"one byte", kPage, 1, true},
      {"starts at the end", static_cast<int64_t>(kSize), 1, false},
      {"ends beyond the end", kPage, kSize, false},
      {"negative offset", -1, 1, false},
      {"end overflows", INT64_MAX, SIZE_MAX, false},
      {"size 0", 0, 0, false},
  };
  // Compared again after the loop: granted mappings must have returned their reservation, and
  // refused ones must have left none behind.
  const uint64_t reserved = GetMappingReservationForTesting();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRawMapping mapping;
    EXPECT_EQ(c.mapped, mapping.Map(region, c.offset, c.size));
    if (c.mapped) {
      EXPECT_EQ(c.size, mapping.size());
      // Writing the last byte shows that the mapping is writable up to its end.
      mapping.memory()[c.size - 1] = 1;
    }
  }
  EXPECT_EQ(reserved, GetMappingReservationForTesting());

  ScopedRawMapping none;
  EXPECT_FALSE(none.Map(PlatformSharedMemoryRegion(), 0, 1));
}

TEST(PlatformSharedMemoryRegionTest, MapAtIsRefusedOverTheBudget) {
  // A recorder of its own keeps samples from other tests out of the counts checked at the end.
  std::unique_ptr<StatisticsRecorder> recorder =
      StatisticsRecorder::CreateTemporaryForTesting();
  auto region = PlatformSharedMemoryRegion::CreateWritable(1);
  const uint64_t page = GetPageSize();
  // Brings the total reserved to the budget rounded down to whole pages, so less than one page is
  // left. With a budget of 10000 and 4096-byte pages, for example, the total would become 8192.
  const uint64_t rest =
      kMaxMappingReservation / page * page - GetMappingReservationForTesting();
  ASSERT_TRUE(AcquireMappingReservation(rest));
  ScopedRawMapping refused;
  EXPECT_FALSE(refused.Map(region, 0, 1));
  // Given back before the second attempt, which differs from the first only in the budget left.
  // Its success shows that the budget caused the refusal.
  ReleaseMappingReservation(rest);
  ScopedRawMapping granted;
  EXPECT_TRUE(granted.Map(region, 0, 1));

  HistogramBase* blocked =
      StatisticsRecorder::FindHistogram("SharedMemory.MapBlockedForSecurity");
  ASSERT_NE(nullptr, blocked);
  std::unique_ptr<HistogramSamples> samples = blocked->SnapshotSamples();
  // Sample 1 is the refused attempt, sample 0 the granted one.
  EXPECT_EQ(1, samples->GetCount(1));
  EXPECT_EQ(1, samples->GetCount(0));
}

TEST(PlatformSharedMemoryRegionTest, DuplicateSharesTheEntry) {
  auto writable = PlatformSharedMemoryRegion::CreateWritable(16);
  ScopedRawMapping writer;
  ASSERT_TRUE(writer.Map(writable, 0, 16));
  strcpy(writer.memory(), "hello");
  // Duplicating a writable region is fatal, so it is converted first, after the text is in place.
  ASSERT_TRUE(writable.ConvertToReadOnly(writer.memory()));

  PlatformSharedMemoryRegion copy = writable.Duplicate();
  ASSERT_TRUE(copy.IsValid());
  // A task holds send rights to one port under one name and counts references, so equal names mean
  // the same entry.
  EXPECT_EQ(writable.GetPlatformHandle(), copy.GetPlatformHandle());
  EXPECT_EQ(writable.GetGUID(), copy.GetGUID());
  EXPECT_EQ(Mode::kReadOnly, copy.GetMode());
  EXPECT_EQ(16u, copy.GetSize());

  // Drops the original's reference, so the mapping below depends on the copy's reference alone.
  writable = PlatformSharedMemoryRegion();
  ScopedRawMapping reader;
  ASSERT_TRUE(reader.Map(copy, 0, 16));
  EXPECT_STREQ("hello", reader.memory());

  EXPECT_FALSE(PlatformSharedMemoryRegion().Duplicate().IsValid());
  auto unsafe = PlatformSharedMemoryRegion::CreateUnsafe(16);
  EXPECT_TRUE(unsafe.Duplicate().IsValid());
}

TEST(PlatformSharedMemoryRegionDeathTest, DuplicatingAWritableRegionIsFatal) {
  auto region = PlatformSharedMemoryRegion::CreateWritable(16);
  EXPECT_DEATH((void)region.Duplicate(),
               "Duplicating a writable shared memory region is prohibited");
}

TEST(PlatformSharedMemoryRegionDeathTest, ConvertingAgainstTheRulesIsFatal) {
  auto region = PlatformSharedMemoryRegion::CreateUnsafe(16);
  // EXPECT_DEATH runs its statement in a child process, so the region is unchanged here and serves
  // the next check too.
  EXPECT_DEATH((void)region.ConvertToReadOnly(),
               "Check failed: mode_ == Mode::kWritable.*Only writable shared "
               "memory region can be converted to read-only");
  EXPECT_DEATH((void)region.ConvertToUnsafe(),
               "Only writable shared memory region can be converted to unsafe");
}

// The mapping that exists at the conversion keeps writing, as its owner's
// must; nobody gets write access to the pages afterwards.
TEST(PlatformSharedMemoryRegionTest, ConvertedRegionRefusesWritableMappings) {
  // Covers both ways to make the read-only entry: from the caller's mapping and from a temporary
  // one.
  for (bool with_mapping : {true, false}) {
    SCOPED_TRACE(with_mapping);
    auto region = PlatformSharedMemoryRegion::CreateWritable(100);
    ScopedRawMapping writer;
    ASSERT_TRUE(writer.Map(region, 0, 100));
    const mach_port_t writable_name = region.GetPlatformHandle();
    ASSERT_TRUE(with_mapping ? region.ConvertToReadOnly(writer.memory())
                             : region.ConvertToReadOnly());
    EXPECT_EQ(Mode::kReadOnly, region.GetMode());
    EXPECT_EQ(100u, region.GetSize());
    // A different name shows that the entry was replaced, not merely marked read-only.
    EXPECT_NE(writable_name, region.GetPlatformHandle());

    // Written through the old mapping after the conversion. Finding the text in the new mapping
    // proves that both entries share the pages and that no copy was made.
    strcpy(writer.memory(), "written after");
    ScopedRawMapping reader;
    ASSERT_TRUE(reader.Map(region, 0, 100));
    EXPECT_STREQ("written after", reader.memory());
    // mprotect cannot go beyond a mapping's maximum protection, which MapAtInternal limits to
    // reading for this mode.
    EXPECT_NE(0,
              mprotect(reader.memory(), GetPageSize(), PROT_READ | PROT_WRITE));

    EXPECT_EQ(KERN_INVALID_RIGHT, TryMapReadWrite(region));

    // Nor through the entry's descriptor, reopened for writing, where the
    // platform layer keeps one.
    int fd = test::MemoryEntryDescriptorForTesting(region.GetPlatformHandle());
    if (test::PlatformIsSteerableForTesting()) {
      ASSERT_NE(-1, fd);
    }
    char path[40];
    // If fd is -1 the path names no descriptor, so open fails as well and the loop skips both.
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    // Tries the descriptor as it is and one reopened for writing, since reopening through /proc
    // can ask for access that the first was not given.
    for (int descriptor : {fd, open(path, O_RDWR | O_CLOEXEC)}) {
      if (descriptor == -1)
        continue;
      EXPECT_EQ(MAP_FAILED, mmap(nullptr, GetPageSize(), PROT_READ | PROT_WRITE,
                                 MAP_SHARED, descriptor, 0));
      EXPECT_EQ(-1, pwrite(descriptor, "x", 1, 0));
      // Only the descriptor opened here is closed; the other stays with the platform layer.
      if (descriptor != fd)
        close(descriptor);
    }
    // Had a one-byte write gone through, the text would now begin with "x".
    EXPECT_STREQ("written after", reader.memory());
  }
}

TEST(PlatformSharedMemoryRegionTest, ConversionOfAnInvalidRegionFails) {
  PlatformSharedMemoryRegion region;
  // A default region has mode kReadOnly, which would fail the fatal mode check. These calls return
  // false only because validity is tested first.
  EXPECT_FALSE(region.ConvertToReadOnly());
  EXPECT_FALSE(region.ConvertToUnsafe());
}

TEST(PlatformSharedMemoryRegionTest, FailedConversionLeavesAnInvalidRegion) {
  auto region = PlatformSharedMemoryRegion::CreateWritable(2 * GetPageSize());
  ScopedRawMapping part;
  ASSERT_TRUE(part.Map(region, 0, GetPageSize()));
  // Not a mapping of the whole region.
  EXPECT_FALSE(region.ConvertToReadOnly(part.memory()));
  EXPECT_FALSE(region.IsValid());
}

TEST(PlatformSharedMemoryRegionTest, ConvertToUnsafeKeepsTheEntry) {
  auto region = PlatformSharedMemoryRegion::CreateWritable(16);
  const mach_port_t name = region.GetPlatformHandle();
  ASSERT_TRUE(region.ConvertToUnsafe());
  EXPECT_EQ(Mode::kUnsafe, region.GetMode());
  EXPECT_EQ(name, region.GetPlatformHandle());
  EXPECT_EQ(KERN_SUCCESS, TryMapReadWrite(region));
}

TEST(PlatformSharedMemoryRegionTest, TakeChecksTheClaimedModeAndSize) {
  auto writable = PlatformSharedMemoryRegion::CreateWritable(64);
  auto read_only = PlatformSharedMemoryRegion::CreateWritable(64);
  ASSERT_TRUE(read_only.ConvertToReadOnly());
  const UnguessableToken guid = UnguessableToken::Create();

  // `log` is the expected start of the one line logged, and null means that nothing may be logged.
  // Null rights and sizes out of range are refused silently; a wrong protection or a failed trial
  // mapping is logged. Claiming a writable entry as unsafe succeeds because both modes expect
  // read-write protection.
  struct {
    const char* what;
    const PlatformSharedMemoryRegion* source;
    Mode claimed;
    size_t size;
    bool taken;
    const char* log;
  } cases[] = {
      {"writable as writable", &writable, Mode::kWritable, 64, true, nullptr},
      {"writable as unsafe", &writable, Mode::kUnsafe, 64, true, nullptr},
      {"read-only as read-only", &read_only, Mode::kReadOnly, 64, true,
       nullptr},
      {"writable as read-only", &writable, Mode::kReadOnly, 64, false,
       "VM region has a wrong protection mask: it is not read-only but it "
       "should be"},
      {"read-only as writable", &read_only, Mode::kWritable, 64, false,
       "VM region has a wrong protection mask: it is read-only but it should "
       "not be"},
      {"size 0", &writable, Mode::kWritable, 0, false, nullptr},
      {"size too large", &writable, Mode::kWritable, size_t{1} << 31, false,
       nullptr},
      {"size beyond the entry", &writable, Mode::kWritable, 2 * GetPageSize(),
       false, "mach_vm_map: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case, so a line logged by one cannot satisfy or spoil the next.
    mac::ScopedLogCapture log;
    // Take receives a reference of its own each time and owns it whatever the outcome, so the
    // source region remains usable for the next case.
    PlatformSharedMemoryRegion taken = PlatformSharedMemoryRegion::Take(
        ExtraRight(*c.source), c.claimed, c.size, guid);
    EXPECT_EQ(c.taken, taken.IsValid());
    if (c.taken) {
      EXPECT_EQ(c.claimed, taken.GetMode());
      EXPECT_EQ(c.size, taken.GetSize());
      EXPECT_EQ(guid, taken.GetGUID());
      // Adoption keeps the right it was given instead of making a new entry.
      EXPECT_EQ(c.source->GetPlatformHandle(), taken.GetPlatformHandle());
    }
    if (c.log) {
      ASSERT_EQ(1u, log.lines().size());
      EXPECT_EQ(0u, log.lines()[0].find(c.log)) << log.lines()[0];
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
  EXPECT_FALSE(PlatformSharedMemoryRegion::Take(mac::ScopedMachSendRight(),
                                                Mode::kWritable, 64, guid)
                   .IsValid());
  // The refused rights went with their owners: the regions' own rights are
  // all that is left.
  EXPECT_TRUE(writable.IsValid());
  mach_port_urefs_t refs = 0;
  ASSERT_EQ(KERN_SUCCESS,
            mach_port_get_refs(mach_task_self(), writable.GetPlatformHandle(),
                               MACH_PORT_RIGHT_SEND, &refs));
  // Six of the cases added a reference to this right. One leaked reference would make the count 2.
  EXPECT_EQ(1u, refs);
}

TEST(PlatformSharedMemoryRegionTest, MoveLeavesTheSourceInvalid) {
  auto region = PlatformSharedMemoryRegion::CreateUnsafe(16);
  const mach_port_t name = region.GetPlatformHandle();
  PlatformSharedMemoryRegion moved(std::move(region));
  // Reading the moved-from region is intended: the move resets its size and guid explicitly,
  // beyond what std::move alone promises.
  EXPECT_FALSE(region.IsValid());
  EXPECT_EQ(0u, region.GetSize());
  EXPECT_TRUE(region.GetGUID().is_empty());
  EXPECT_EQ(name, moved.GetPlatformHandle());

  // Assignment releases the right held before.
  auto other = PlatformSharedMemoryRegion::CreateUnsafe(16);
  // Saved now, because after the assignment no object holds this name.
  const mach_port_t other_name = other.GetPlatformHandle();
  other = std::move(moved);
  EXPECT_EQ(name, other.GetPlatformHandle());
  mach_port_urefs_t refs;
  // KERN_INVALID_NAME means that the last reference is gone and the name with it; a leaked right
  // would still be found.
  EXPECT_EQ(KERN_INVALID_NAME, mach_port_get_refs(mach_task_self(), other_name,
                                                  MACH_PORT_RIGHT_SEND, &refs));
}

}  // namespace
}  // namespace subtle
}  // namespace base
