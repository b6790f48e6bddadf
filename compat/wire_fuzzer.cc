// The transport's frame reader, fed what a connecting process could send:
// any bytes, with any descriptors. The first byte chooses up to four
// descriptors of assorted kinds (sealed and unsealed memfds, a memfd of
// half a page, /dev/null, a pipe); the rest is the frame. Nothing may
// crash, leak a descriptor or hang, and a frame that reads must encode
// again into one that reads the same.

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compat/internal/wire.h"

namespace {

using compat::internal::UniqueFd;
namespace wire = compat::internal::wire;

UniqueFd MakeDescriptor(uint8_t kind) {
  const long page = sysconf(_SC_PAGESIZE);
  switch (kind % 5) {
    case 0:
    case 1:
    case 2: {
      const int fd = memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      if (fd < 0)
        return UniqueFd();
      (void)!ftruncate(fd, kind % 5 == 2 ? page / 2 : page);
      if (kind % 5 != 1)
        fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK);
      return UniqueFd(fd);
    }
    case 3:
      return UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    default: {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0)
        return UniqueFd();
      close(fds[1]);
      return UniqueFd(fds[0]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t choice = data[0];
  const int count = choice & 3;
  std::vector<UniqueFd> fds;
  for (int i = 0; i < count; ++i)
    fds.push_back(MakeDescriptor(static_cast<uint8_t>(choice >> (2 + 2 * i))));
  for (const UniqueFd& fd : fds) {
    if (!fd.valid())
      return 0;
  }

  std::string error;
  std::optional<wire::Frame> frame =
      wire::Decode(data + 1, size - 1, std::move(fds), &error);
  if (!frame) {
    if (error.empty())
      __builtin_trap();  // A refusal always says why.
    return 0;
  }

  // What the delivery does next: check each memory descriptor.
  wire::ForEachRight(frame->message, [&](wire::Right& right) {
    if (right.kind != wire::RightKind::kMemory)
      return;
    uint64_t checked_size = 0;
    vm_prot_t allowed = 0;
    wire::CheckMemoryDescriptor(frame->fds[right.fd_index].get(), &checked_size,
                                &allowed);
    right.send_fd = frame->fds[right.fd_index].get();
  });

  std::vector<int> again_fds;
  const std::vector<uint8_t> again = wire::Encode(*frame, &again_fds);
  std::vector<UniqueFd> duplicates;
  for (int fd : again_fds)
    duplicates.emplace_back(dup(fd));
  std::optional<wire::Frame> reread =
      wire::Decode(again.data(), again.size(), std::move(duplicates), &error);
  if (!reread || reread->kind != frame->kind ||
      reread->message.body != frame->message.body ||
      reread->message.descriptors.size() != frame->message.descriptors.size()) {
    __builtin_trap();
  }
  return 0;
}
