/*
 * Exercises memory entries from creation through mapping to release, judging them by return codes,
 * by what is read and written through the mapped pointers, and by the descriptor and seals of the
 * memfd underneath. The usual path is NewEntry for a send right, Map for a pointer, sometimes
 * ReadOnlyFrom to turn that pointer into a second entry, then Unmap and mach_port_deallocate.
 * Names and mappings live independently, so tests release both. Refusal tests are tables in which
 * the order of the checks in the calls decides which error is expected.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mach/mach.h>
#include <mach/mach_vm.h>

#include <gtest/gtest.h>

#include "compat/mach_test_util.h"
#include "compat/memory_entry.h"

namespace {

using compat::test::kNoName;
using compat::test::Refs;

// Asked of the system, since offsets must be multiples of the real page size and sizes are rounded
// up to it.
const mach_vm_size_t kPage = static_cast<mach_vm_size_t>(getpagesize());

// The caller owns the one send right returned. `size` is passed by value, so the rounded size the
// call writes back does not reach the caller. A failed creation is recorded as a test failure and
// gives MACH_PORT_NULL.
mach_port_t NewEntry(memory_object_size_t size,
                     vm_prot_t protection = VM_PROT_READ | VM_PROT_WRITE) {
  mach_port_t entry = MACH_PORT_NULL;
  EXPECT_EQ(KERN_SUCCESS,
            mach_make_memory_entry_64(mach_task_self(), &size, 0,
                                      MAP_MEM_NAMED_CREATE | protection, &entry,
                                      MACH_PORT_NULL));
  return entry;
}

// Hands the result code back instead of expecting success, so that refusals can be tested with it
// too. `*memory` is set either way, to null on failure, which lets callers decide from it whether
// there is anything to unmap.
kern_return_t Map(mach_port_t entry,
                  mach_vm_size_t size,
                  vm_prot_t cur,
                  vm_prot_t max,
                  char** memory,
                  memory_object_offset_t offset = 0,
                  vm_inherit_t inheritance = VM_INHERIT_NONE) {
  mach_vm_address_t address = 0;
  kern_return_t kr =
      mach_vm_map(mach_task_self(), &address, size, 0, VM_FLAGS_ANYWHERE, entry,
                  offset, FALSE, cur, max, inheritance);
  *memory = kr == KERN_SUCCESS ? reinterpret_cast<char*>(address) : nullptr;
  return kr;
}

// Goes through mach_vm_deallocate rather than munmap, so the record kept of the mapping is dropped
// together with its pages.
void Unmap(char* memory, mach_vm_size_t size) {
  EXPECT_EQ(
      KERN_SUCCESS,
      mach_vm_deallocate(mach_task_self(),
                         reinterpret_cast<mach_vm_address_t>(memory), size));
}

// A read-only entry over the whole entry mapped at `memory`.
kern_return_t ReadOnlyFrom(char* memory,
                           memory_object_size_t size,
                           mach_port_t* entry) {
  // For an entry without MAP_MEM_NAMED_CREATE the offset argument carries the address of the
  // mapping, not a position in an object.
  return mach_make_memory_entry_64(
      mach_task_self(), &size, reinterpret_cast<memory_object_offset_t>(memory),
      VM_PROT_READ, entry, MACH_PORT_NULL);
}

// mincore fails with ENOMEM when the page is not mapped; what it stores in `resident` does not
// matter. It also fails for an address that is not page-aligned, so pass the start of a page.
bool IsMapped(const void* address) {
  unsigned char resident;
  return mincore(const_cast<void*>(address), 1, &resident) == 0;
}

TEST(MemoryEntryTest, NamedEntryIsWholePagesSharedByItsMappings) {
  memory_object_size_t size = 1;
  mach_port_t entry = MACH_PORT_NULL;
  ASSERT_EQ(KERN_SUCCESS,
            mach_make_memory_entry_64(
                mach_task_self(), &size, 0,
                MAP_MEM_NAMED_CREATE | VM_PROT_READ | VM_PROT_WRITE, &entry,
                MACH_PORT_NULL));
  // The one byte asked for has been rounded up, and the call reports the real size through `size`.
  EXPECT_EQ(kPage, size);
  EXPECT_EQ(1u, Refs(entry, MACH_PORT_RIGHT_SEND));

  char* first;
  char* second;
  ASSERT_EQ(KERN_SUCCESS, Map(entry, kPage, VM_PROT_READ | VM_PROT_WRITE,
                              VM_PROT_READ | VM_PROT_WRITE, &first));
  ASSERT_EQ(KERN_SUCCESS,
            Map(entry, kPage, VM_PROT_READ, VM_PROT_READ, &second));
  EXPECT_NE(first, second);
  // The last byte of the page is readable and zero although only one byte was requested: ftruncate
  // extends the memfd with zeros to the rounded size.
  EXPECT_EQ(0, second[kPage - 1]);
  strcpy(first, "shared");
  EXPECT_STREQ("shared", second);

  // The pages stay with the mappings once the right is gone.
  EXPECT_EQ(KERN_SUCCESS, mach_port_deallocate(mach_task_self(), entry));
  // The send right was the only right under this name, so giving it up removes the name as well.
  EXPECT_EQ(kNoName, Refs(entry, MACH_PORT_RIGHT_SEND));
  first[1] = 'H';
  EXPECT_STREQ("sHared", second);
  Unmap(first, kPage);
  Unmap(second, kPage);
  EXPECT_FALSE(IsMapped(second));
}

TEST(MemoryEntryTest, RefusesBadCreations) {
  // Apart from the size, each row depends on the order of the checks. The last two use the same
  // unmapped address: with VM_PROT_DEFAULT the permission is refused before the address is looked
  // up, with VM_PROT_READ the lookup is reached and fails. ~0ull is refused because adding the
  // page mask to it would wrap round to a small size.
  struct {
    const char* what;
    memory_object_size_t size;
    memory_object_offset_t offset;
    vm_prot_t permission;
    mach_port_t parent;
    kern_return_t expected;
  } cases[] = {
      {"size 0", 0, 0, MAP_MEM_NAMED_CREATE | VM_PROT_DEFAULT, 0,
       KERN_INVALID_ARGUMENT},
      {"size overflows", ~0ull, 0, MAP_MEM_NAMED_CREATE | VM_PROT_DEFAULT, 0,
       KERN_INVALID_ARGUMENT},
      {"offset", kPage, kPage, MAP_MEM_NAMED_CREATE | VM_PROT_DEFAULT, 0,
       KERN_INVALID_ARGUMENT},
      {"parent entry", kPage, 0, MAP_MEM_NAMED_CREATE | VM_PROT_DEFAULT,
       mach_task_self(), KERN_INVALID_ARGUMENT},
      {"unknown bits", kPage, 0, MAP_MEM_NAMED_CREATE | 0x100, 0,
       KERN_INVALID_ARGUMENT},
      {"writable entry of mapped memory", kPage, 0x10000, VM_PROT_DEFAULT, 0,
       KERN_INVALID_ARGUMENT},
      {"read-only entry of unmapped memory", kPage, 0x10000, VM_PROT_READ, 0,
       KERN_INVALID_ADDRESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    memory_object_size_t size = c.size;
    mach_port_t entry = MACH_PORT_NULL;
    EXPECT_EQ(c.expected,
              mach_make_memory_entry_64(mach_task_self(), &size, c.offset,
                                        c.permission, &entry, c.parent));
    // A refused call leaves the handle as the caller set it.
    EXPECT_EQ(MACH_PORT_NULL, entry);
  }
  memory_object_size_t size = kPage;
  mach_port_t entry = MACH_PORT_NULL;
  // All other arguments are good here, so the task alone can be the reason for the refusal.
  EXPECT_EQ(KERN_INVALID_TASK,
            mach_make_memory_entry_64(mach_task_self() + 1, &size, 0,
                                      MAP_MEM_NAMED_CREATE | VM_PROT_DEFAULT,
                                      &entry, MACH_PORT_NULL));
}

TEST(MemoryEntryTest, MapChecksProtectionAndRange) {
  mach_port_t entry = NewEntry(2 * kPage);
  mach_port_t read_only_entry = NewEntry(kPage, VM_PROT_READ);
  mach_port_t port = compat::test::NewPort(/*send=*/true);
  const vm_prot_t kRW = VM_PROT_READ | VM_PROT_WRITE;
  // Ranges are compared after rounding to pages. In the two-page entry, 1 byte at kPage becomes
  // one page and just fits, while kPage + 1 bytes become two pages with only one left. An offset
  // of 3 * kPage is caught before the remaining size is computed, as that subtraction would wrap.
  // A current protection above the maximum is refused before the entry is looked up, so it gives
  // an argument error and not a right error.
  struct {
    const char* what;
    mach_port_t entry;
    mach_vm_size_t size;
    memory_object_offset_t offset;
    vm_prot_t cur, max;
    kern_return_t expected;
  } cases[] = {
      {"whole entry", entry, 2 * kPage, 0, kRW, kRW, KERN_SUCCESS},
      {"second page", entry, 1, kPage, kRW, kRW, KERN_SUCCESS},
      {"ends beyond the entry", entry, kPage + 1, kPage, kRW, kRW,
       KERN_INVALID_ARGUMENT},
      {"starts beyond the entry", entry, 1, 3 * kPage, VM_PROT_READ,
       VM_PROT_READ, KERN_INVALID_ARGUMENT},
      {"offset inside a page", entry, 1, 1, VM_PROT_READ, VM_PROT_READ,
       KERN_INVALID_ARGUMENT},
      {"size 0", entry, 0, 0, VM_PROT_READ, VM_PROT_READ,
       KERN_INVALID_ARGUMENT},
      {"current above maximum", entry, kPage, 0, kRW, VM_PROT_READ,
       KERN_INVALID_ARGUMENT},
      {"more than the entry allows", read_only_entry, kPage, 0, VM_PROT_READ,
       kRW, KERN_INVALID_RIGHT},
      {"execute", entry, kPage, 0, VM_PROT_READ, VM_PROT_ALL,
       KERN_INVALID_RIGHT},
      {"not a memory entry", port, kPage, 0, VM_PROT_READ, VM_PROT_READ,
       KERN_INVALID_RIGHT},
      {"no such name", 0x7777, kPage, 0, VM_PROT_READ, VM_PROT_READ,
       KERN_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char* memory;
    EXPECT_EQ(c.expected,
              Map(c.entry, c.size, c.cur, c.max, &memory, c.offset));
    // The row of size 1 still frees its whole page, since munmap works on whole pages.
    if (memory)
      Unmap(memory, c.size);
  }

  // Mappings are made with MAP_SHARED, so both ways of asking for a private copy, `copy` and
  // VM_INHERIT_COPY, are refused even though the rest of the call is valid.
  mach_vm_address_t address = 0;
  EXPECT_EQ(KERN_INVALID_ARGUMENT,
            mach_vm_map(mach_task_self(), &address, kPage, 0, VM_FLAGS_ANYWHERE,
                        entry, 0, /*copy=*/TRUE, VM_PROT_READ, VM_PROT_READ,
                        VM_INHERIT_NONE));
  EXPECT_EQ(KERN_INVALID_ARGUMENT,
            mach_vm_map(mach_task_self(), &address, kPage, 0, VM_FLAGS_ANYWHERE,
                        entry, 0, FALSE, VM_PROT_READ, VM_PROT_READ,
                        VM_INHERIT_COPY));
  EXPECT_EQ(KERN_INVALID_TASK,
            mach_vm_map(mach_task_self() + 1, &address, kPage, 0,
                        VM_FLAGS_ANYWHERE, entry, 0, FALSE, VM_PROT_READ,
                        VM_PROT_READ, VM_INHERIT_NONE));
  mach_port_deallocate(mach_task_self(), entry);
  mach_port_deallocate(mach_task_self(), read_only_entry);
  // Unlike the entries, which hold just a send right here, this port has a receive right that must
  // go too.
  compat::test::DestroyPort(port);
}

TEST(MemoryEntryTest, MaximumProtectionWithoutWriteCannotBeRaised) {
  mach_port_t entry = NewEntry(kPage);
  char* memory;
  ASSERT_EQ(KERN_SUCCESS,
            Map(entry, kPage, VM_PROT_READ, VM_PROT_READ, &memory));
  // The entry is writable but the maximum is not, so the mapping was made through a descriptor
  // opened read-only, and the kernel will not add write access to a shared mapping of such a file.
  EXPECT_NE(0, mprotect(memory, kPage, PROT_READ | PROT_WRITE));

  // The same current protection with a higher maximum: this one is mapped through the entry's own
  // writable descriptor, so raising it works.
  char* writable;
  ASSERT_EQ(KERN_SUCCESS, Map(entry, kPage, VM_PROT_READ,
                              VM_PROT_READ | VM_PROT_WRITE, &writable));
  EXPECT_EQ(0, mprotect(writable, kPage, PROT_READ | PROT_WRITE));
  writable[0] = 'x';
  // Two open files of one memfd still share their pages.
  EXPECT_EQ('x', memory[0]);
  Unmap(memory, kPage);
  Unmap(writable, kPage);
  mach_port_deallocate(mach_task_self(), entry);
}

TEST(MemoryEntryTest, ReadOnlyEntryMakesThePagesUnwritableForEveryone) {
  mach_port_t entry = NewEntry(kPage);
  char* owner;
  ASSERT_EQ(KERN_SUCCESS, Map(entry, kPage, VM_PROT_READ | VM_PROT_WRITE,
                              VM_PROT_READ | VM_PROT_WRITE, &owner));
  strcpy(owner, "before");

  mach_port_t read_only = MACH_PORT_NULL;
  // A size of 1 is enough, as it rounds up to the one page of the entry. Making this entry also
  // puts F_SEAL_FUTURE_WRITE on the memfd, which the rest of the test relies on.
  ASSERT_EQ(KERN_SUCCESS, ReadOnlyFrom(owner, 1, &read_only));
  EXPECT_NE(entry, read_only);

  char* reader;
  // Refused by comparing the maximum with what the entry allows, before mmap is tried.
  EXPECT_EQ(KERN_INVALID_RIGHT, Map(read_only, kPage, VM_PROT_READ,
                                    VM_PROT_READ | VM_PROT_WRITE, &reader));
  ASSERT_EQ(KERN_SUCCESS,
            Map(read_only, kPage, VM_PROT_READ, VM_PROT_READ, &reader));
  EXPECT_STREQ("before", reader);
  // The owner's mapping made before the conversion keeps writing.
  strcpy(owner, "after");
  EXPECT_STREQ("after", reader);
  EXPECT_NE(0, mprotect(reader, kPage, PROT_READ | PROT_WRITE));

  // Nobody maps the pages for writing again, not even through the writable
  // entry.
  char* again;
  // The entry itself still allows writing, so the request gets as far as mmap, where the seal
  // makes it fail with EPERM. That is why the code differs from the KERN_INVALID_RIGHT of the
  // read-only entry.
  EXPECT_EQ(KERN_PROTECTION_FAILURE,
            Map(entry, kPage, VM_PROT_READ | VM_PROT_WRITE,
                VM_PROT_READ | VM_PROT_WRITE, &again));

  // Nor through the read-only entry's descriptor, reopened for writing.
  int fd = compat::MemoryEntryDescriptorForTesting(read_only);
  // The descriptor still belongs to the entry, so the test must not close it.
  ASSERT_NE(-1, fd);
  EXPECT_EQ(O_RDONLY, fcntl(fd, F_GETFL) & O_ACCMODE);
  EXPECT_EQ(MAP_FAILED,
            mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  char path[40];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  int reopened = open(path, O_RDWR | O_CLOEXEC);
  // The open may succeed, as its access does not depend on that of `fd`. The seals then have to
  // stop each way of changing the pages: F_SEAL_FUTURE_WRITE the mapping and the write,
  // F_SEAL_SHRINK the truncation.
  if (reopened != -1) {
    EXPECT_EQ(MAP_FAILED, mmap(nullptr, kPage, PROT_READ | PROT_WRITE,
                               MAP_SHARED, reopened, 0));
    EXPECT_EQ(-1, write(reopened, "x", 1));
    EXPECT_EQ(-1, ftruncate(reopened, 0));
    close(reopened);
  }
  EXPECT_STREQ("after", reader);
  // Read through the first entry's descriptor: seals belong to the memfd, so one added while
  // making the read-only entry shows here too.
  int seals =
      fcntl(compat::MemoryEntryDescriptorForTesting(entry), F_GET_SEALS);
  EXPECT_EQ(F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_FUTURE_WRITE,
            seals & (F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_FUTURE_WRITE));

  // A read-only entry of a read-only mapping is read-only too.
  mach_port_t read_only_again = MACH_PORT_NULL;
  // The object recorded for `reader` already lacks write access, so no further seal is added and
  // the new entry inherits read-only protection.
  ASSERT_EQ(KERN_SUCCESS, ReadOnlyFrom(reader, kPage, &read_only_again));
  EXPECT_EQ(KERN_INVALID_RIGHT, Map(read_only_again, kPage, VM_PROT_READ,
                                    VM_PROT_READ | VM_PROT_WRITE, &again));

  Unmap(owner, kPage);
  Unmap(reader, kPage);
  for (mach_port_t name : {entry, read_only, read_only_again})
    mach_port_deallocate(mach_task_self(), name);
}

TEST(MemoryEntryTest, ReadOnlyEntryNeedsAWholeEntryStillMapped) {
  mach_port_t entry = NewEntry(2 * kPage);
  char* whole;
  char* part;
  ASSERT_EQ(KERN_SUCCESS,
            Map(entry, 2 * kPage, VM_PROT_READ, VM_PROT_READ, &whole));
  ASSERT_EQ(KERN_SUCCESS,
            Map(entry, kPage, VM_PROT_READ, VM_PROT_READ, &part, kPage));
  mach_port_t read_only = MACH_PORT_NULL;
  // Three ways to miss a whole entry. `part` is recorded with offset kPage, not 0. `whole` is
  // recorded properly, but one page is not its full size of two. `whole + kPage` is inside a
  // mapping, yet records are found by their exact start address, so it counts as unknown.
  EXPECT_EQ(KERN_INVALID_ARGUMENT, ReadOnlyFrom(part, kPage, &read_only));
  EXPECT_EQ(KERN_INVALID_ARGUMENT, ReadOnlyFrom(whole, kPage, &read_only));
  EXPECT_EQ(KERN_INVALID_ADDRESS,
            ReadOnlyFrom(whole + kPage, kPage, &read_only));

  // Released through either call, the mapping is forgotten with its range.
  Unmap(whole, 2 * kPage);
  EXPECT_EQ(KERN_INVALID_ADDRESS, ReadOnlyFrom(whole, 2 * kPage, &read_only));
  EXPECT_EQ(KERN_SUCCESS,
            vm_deallocate(mach_task_self(),
                          reinterpret_cast<vm_address_t>(part), kPage));
  EXPECT_FALSE(IsMapped(part));
  // None of the refused conversions above stored a name.
  EXPECT_EQ(MACH_PORT_NULL, read_only);
  mach_port_deallocate(mach_task_self(), entry);
}

TEST(MemoryEntryTest, EntryCannotBeResized) {
  mach_port_t entry = NewEntry(kPage);
  int fd = compat::MemoryEntryDescriptorForTesting(entry);
  ASSERT_NE(-1, fd);
  // The descriptor is open for writing, so it is the seals set at creation that refuse:
  // F_SEAL_SHRINK for 0, F_SEAL_GROW for two pages.
  EXPECT_EQ(-1, ftruncate(fd, 0));
  EXPECT_EQ(-1, ftruncate(fd, 2 * kPage));
  // A name that is not a memory entry gives -1, as does, further down, the entry's own name once
  // it is released.
  EXPECT_EQ(-1, compat::MemoryEntryDescriptorForTesting(mach_task_self()));
  mach_port_deallocate(mach_task_self(), entry);
  EXPECT_EQ(-1, compat::MemoryEntryDescriptorForTesting(entry));
}

TEST(MemoryEntryTest, EntryTakesNoMessages) {
  mach_port_t entry = NewEntry(kPage);
  mach_msg_header_t message = {};
  message.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  message.msgh_size = sizeof(message);
  message.msgh_remote_port = entry;
  // Sent without MACH_SEND_TIMEOUT: the test counts on an immediate refusal, not on a wait that
  // runs out.
  EXPECT_EQ(MACH_SEND_INVALID_DEST,
            mach_msg(&message, MACH_SEND_MSG, sizeof(message), 0,
                     MACH_PORT_NULL, MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL));
  mach_port_deallocate(mach_task_self(), entry);
}

// The child of a fork sees a VM_INHERIT_SHARE mapping, writes through it,
// and has no VM_INHERIT_NONE mapping at all.
TEST(MemoryEntryTest, InheritanceDecidesWhatAForkedChildGets) {
  mach_port_t entry = NewEntry(kPage);
  const vm_prot_t kRW = VM_PROT_READ | VM_PROT_WRITE;
  char* shared;
  char* kept;
  ASSERT_EQ(KERN_SUCCESS,
            Map(entry, kPage, kRW, kRW, &shared, 0, VM_INHERIT_SHARE));
  ASSERT_EQ(KERN_SUCCESS,
            Map(entry, kPage, kRW, kRW, &kept, 0, VM_INHERIT_NONE));
  pid_t child = fork();
  ASSERT_NE(-1, child);
  // The child reports through its exit status, since a failed expectation there would not reach
  // the parent's results. _exit keeps it from running the exit handlers and flushing the buffers
  // it inherited from the parent.
  if (child == 0) {
    if (!IsMapped(shared) || IsMapped(kept))
      _exit(1);
    shared[0] = 'c';
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Read only after waitpid, when the child's write is certain to be done. `kept` and `shared` map
  // the same page in the parent, so the write shows through either.
  EXPECT_EQ('c', kept[0]);
  Unmap(shared, kPage);
  Unmap(kept, kPage);
  mach_port_deallocate(mach_task_self(), entry);
}

}  // namespace
