/*
 * Tests the frame format by encoding frames, sometimes spoiling them, and decoding the result.
 * RichFrame builds a valid nested message that must survive the round trip, and the malformed
 * cases each change one thing in a fresh copy of it. Encode lists borrowed descriptor numbers
 * while Decode takes ownership, so Dup stands between the two. Further tests cover the limits on
 * nesting and counts, and which files are accepted as memory.
 */
#include "compat/internal/wire.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace compat::internal::wire {
namespace {

constexpr size_t kDescriptorSize = sizeof(mach_msg_port_descriptor_t);

// A complex body of `count` port descriptors.
std::vector<uint8_t> ComplexBody(uint32_t count, size_t extra = 0) {
  // The 4 is the descriptor count in front. The zeros also fill each descriptor's type byte, which
  // the reader accepts as a port descriptor. Keep extra a multiple of 4, or the body is refused.
  std::vector<uint8_t> body(4 + count * kDescriptorSize + extra, 0);
  memcpy(body.data(), &count, sizeof(count));
  return body;
}

// The two halves differ, so reading them in another order than they were written would show.
PortIdentity Id(uint64_t n) {
  return PortIdentity{n, n + 1};
}

// A send frame with a reply right, a moved receive right holding a queued
// message with a memory right, and an empty descriptor.
Frame RichFrame(int memory_fd) {
  Frame frame;
  frame.kind = Kind::kSend;
  frame.request = 7;
  frame.dest = Id(1);
  frame.dest_token = 99;
  frame.deadline_ns = 12345;
  Message& m = frame.message;
  m.id = 42;
  m.complex = true;
  m.to_send_once = true;
  // Two descriptors, for the receive right and the empty one below, then 8 bytes of plain data
  // that must be carried along.
  m.body = ComplexBody(2, 8);
  m.reply.emplace();
  m.reply->kind = RightKind::kSendOnce;
  m.reply->identity = Id(3);
  m.reply->owner = PeerKey{10, 20};
  m.reply->token = 5;
  // Filled in completely before the next descriptor is appended, so that no reference is used
  // after the container has grown.
  Right& receive = m.descriptors.emplace_back();
  receive.kind = RightKind::kReceive;
  receive.identity = Id(5);
  receive.qlimit = 3;
  receive.seqno = 9;
  receive.once_tokens.emplace_back(17, PeerKey{11, 21});
  Message& queued = receive.queue.emplace_back();
  queued.id = 43;
  queued.complex = true;
  queued.body = ComplexBody(1);
  Right& memory = queued.descriptors.emplace_back();
  memory.kind = RightKind::kMemory;
  memory.identity = Id(7);
  memory.max_protection = VM_PROT_READ;
  memory.size = 4096;
  memory.send_fd = memory_fd;
  // An empty right still takes a place in the body. Without it the body would say 2 and the rights
  // 1.
  m.descriptors.emplace_back();  // kNone
  return frame;
}

// Plays the receiving side, which gets descriptors of its own. Decode closes these copies while
// the originals stay with the test.
std::vector<UniqueFd> Dup(const std::vector<int>& fds) {
  std::vector<UniqueFd> out;
  for (int fd : fds)
    out.emplace_back(dup(fd));
  return out;
}

TEST(WireTest, AFrameSurvivesEncodingWithItsRightsAndDescriptors) {
  // Any open descriptor will do, because Decode only matches indexes; CheckMemoryDescriptor is
  // what looks at the file.
  const int pipe_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(pipe_fd, 0);
  std::vector<int> fds;
  const std::vector<uint8_t> bytes = Encode(RichFrame(pipe_fd), &fds);
  // The memory right sits in a queued message, so this also shows that nested descriptors reach
  // the one list.
  ASSERT_EQ(fds, std::vector<int>{pipe_fd});
  std::string error;
  std::optional<Frame> frame =
      Decode(bytes.data(), bytes.size(), Dup(fds), &error);
  ASSERT_TRUE(frame) << error;
  EXPECT_EQ(frame->kind, Kind::kSend);
  EXPECT_EQ(frame->request, 7u);
  EXPECT_EQ(frame->dest, Id(1));
  EXPECT_EQ(frame->dest_token, 99u);
  EXPECT_EQ(frame->deadline_ns, 12345);
  const Message& m = frame->message;
  EXPECT_EQ(m.id, 42);
  EXPECT_TRUE(m.complex && m.to_send_once);
  EXPECT_EQ(m.body, ComplexBody(2, 8));
  ASSERT_TRUE(m.reply);
  EXPECT_EQ(m.reply->kind, RightKind::kSendOnce);
  EXPECT_EQ(m.reply->owner, (PeerKey{10, 20}));
  EXPECT_EQ(m.reply->token, 5u);
  ASSERT_EQ(m.descriptors.size(), 2u);
  const Right& receive = m.descriptors[0];
  EXPECT_EQ(receive.kind, RightKind::kReceive);
  EXPECT_EQ(receive.qlimit, 3u);
  EXPECT_EQ(receive.seqno, 9u);
  ASSERT_EQ(receive.once_tokens.size(), 1u);
  EXPECT_EQ(receive.once_tokens[0].first, 17u);
  ASSERT_EQ(receive.queue.size(), 1u);
  ASSERT_EQ(receive.queue[0].descriptors.size(), 1u);
  const Right& memory = receive.queue[0].descriptors[0];
  EXPECT_EQ(memory.kind, RightKind::kMemory);
  EXPECT_EQ(memory.size, 4096u);
  EXPECT_EQ(memory.fd_index, 0u);
  EXPECT_EQ(m.descriptors[1].kind, RightKind::kNone);
  ASSERT_EQ(frame->fds.size(), 1u);
  EXPECT_TRUE(frame->fds[0].valid());
  close(pipe_fd);
}

// Fills the fields for all these kinds at once and lets Encode pick those that belong. Only the
// kind is compared afterwards, but Decode also refuses leftover or missing bytes, so both sides
// must agree on the length of each kind.
TEST(WireTest, NoticesAndAnswersSurviveEncoding) {
  for (Kind kind :
       {Kind::kHello, Kind::kAnswer, Kind::kDied, Kind::kMoved, Kind::kHold,
        Kind::kOnceDestroyed, Kind::kRehome, Kind::kLookupAnswer}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Frame frame;
    frame.kind = kind;
    frame.start = 3;
    // With this result the answer needs a positive pid, which the peer below supplies.
    frame.result = Result::kMoved;
    frame.identity = Id(9);
    frame.peer = PeerKey{4, 5};
    frame.token = 6;
    frame.name = "org.velmoran.Service";
    std::vector<int> fds;
    const std::vector<uint8_t> bytes = Encode(frame, &fds);
    std::string error;
    std::optional<Frame> back = Decode(bytes.data(), bytes.size(), {}, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->kind, kind);
  }
}

// Each case spoils a good frame in one way; every one is refused, and the
// descriptors that came with it are closed.
TEST(WireTest, MalformedFramesAreRefused) {
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  struct Case {
    const char* what;
    // Runs before encoding, to put a bad value into a frame whose bytes are otherwise consistent.
    std::function<void(Frame&)> spoil_frame;
    // Runs on the encoded bytes, for damage that a Frame cannot express. The header offsets used
    // are 0 for the magic, 4 for the version and 8 for the kind.
    std::function<void(std::vector<uint8_t>&)> spoil_bytes;
    int extra_fds;
  } cases[] = {
      {"bad magic", nullptr, [](auto& b) { b[0] ^= 1; }, 0},
      {"bad version", nullptr, [](auto& b) { b[4] ^= 1; }, 0},
      {"unknown kind", nullptr, [](auto& b) { b[8] = 77; }, 0},
      {"cut short", nullptr, [](auto& b) { b.resize(b.size() - 1); }, 0},
      {"trailing bytes", nullptr, [](auto& b) { b.push_back(0); }, 0},
      {"a descriptor no right names", nullptr, nullptr, 1},
      {"descriptor count differs from the body",
       [](Frame& f) {
         // The body now claims three descriptors while the message still has two rights.
         uint32_t three = 3;
         memcpy(f.message.body.data(), &three, 4);
       },
       nullptr, 0},
      {"descriptors in a simple message",
       [](Frame& f) { f.message.complex = false; }, nullptr, 0},
      {"a descriptor that is not a port descriptor",
       [](Frame& f) { f.message.body[4 + kDescriptorSize - 1] = 1; }, nullptr,
       0},
      {"body not in words", [](Frame& f) { f.message.body.push_back(0); },
       nullptr, 0},
      {"null identity",
       [](Frame& f) { f.message.reply->identity = PortIdentity(); }, nullptr,
       0},
      {"send-once without a token",
       [](Frame& f) { f.message.reply->token = 0; }, nullptr, 0},
      {"owner without a process",
       [](Frame& f) { f.message.reply->owner.pid = 0; }, nullptr, 0},
      {"reply without a right",
       [](Frame& f) { f.message.reply->kind = RightKind::kNone; }, nullptr, 0},
      {"queue limit out of range",
       [](Frame& f) { f.message.descriptors[0].qlimit = 100000; }, nullptr, 0},
      {"protection out of range",
       [](Frame& f) {
         // 64 is a bit outside VM_PROT_ALL. The right lies in a queued message, so the case also
         // shows that a nested failure refuses the whole frame.
         f.message.descriptors[0].queue[0].descriptors[0].max_protection = 64;
       },
       nullptr, 0},
      {"deadline out of range", [](Frame& f) { f.deadline_ns = -2; }, nullptr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame frame = RichFrame(null_fd);
    if (c.spoil_frame)
      c.spoil_frame(frame);
    std::vector<int> fds;
    std::vector<uint8_t> bytes = Encode(frame, &fds);
    if (c.spoil_bytes)
      c.spoil_bytes(bytes);
    for (int i = 0; i < c.extra_fds; ++i)
      fds.push_back(null_fd);
    std::vector<UniqueFd> owned = Dup(fds);
    // The numbers are noted before ownership moves to Decode, so that they can be probed
    // afterwards.
    std::vector<int> raw;
    for (const UniqueFd& fd : owned)
      raw.push_back(fd.get());
    std::string error;
    EXPECT_FALSE(Decode(bytes.data(), bytes.size(), std::move(owned), &error));
    EXPECT_FALSE(error.empty());
    // F_GETFD fails on a closed number. Nothing may open a descriptor between Decode and this
    // loop, or it could reuse the number and look like a leak.
    for (int fd : raw)
      EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor left open";
  }
  close(null_fd);
}

TEST(WireTest, NestingAndCountsAreBounded) {
  // Receive rights nested one inside the queue of the other, deeper than
  // allowed.
  Frame frame;
  frame.kind = Kind::kSend;
  frame.dest = Id(1);
  Message* m = &frame.message;
  // Builds kMaxDepth + 2 receive rights. The one at depth kMaxDepth has a message in its queue,
  // which is where the reader stops. Each body matches its single right, so the depth is the
  // reason for the refusal.
  for (int depth = 0; depth <= kMaxDepth + 1; ++depth) {
    m->complex = true;
    m->body = ComplexBody(1);
    Right& r = m->descriptors.emplace_back();
    r.kind = RightKind::kReceive;
    r.identity = Id(10 + depth);
    m = &r.queue.emplace_back();
  }
  std::vector<int> fds;
  std::vector<uint8_t> bytes = Encode(frame, &fds);
  std::string error;
  EXPECT_FALSE(Decode(bytes.data(), bytes.size(), {}, &error));

  // A count that claims more records than there are bytes allocates
  // nothing for them.
  Frame lying;
  lying.kind = Kind::kSend;
  lying.dest = Id(1);
  bytes = Encode(lying, &fds);
  const uint32_t huge = 0xffffffff;
  // The message is empty, so the frame ends with its descriptor count. Overwriting the last 4
  // bytes claims 4294967295 rights with no bytes left.
  memcpy(bytes.data() + bytes.size() - 4, &huge, 4);
  EXPECT_FALSE(Decode(bytes.data(), bytes.size(), {}, &error));
}

TEST(WireTest, OnlySealedWholePageMemfdsBackMemoryEntries) {
  const long page = sysconf(_SC_PAGESIZE);
  auto memfd = [&](unsigned seals, off_t size) {
    const int fd = memfd_create("wire test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(ftruncate(fd, size), 0);
    if (seals) {
      EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return UniqueFd(fd);
  };
  uint64_t size = 0;
  vm_prot_t allowed = 0;
  {
    UniqueFd fd = memfd(F_SEAL_GROW | F_SEAL_SHRINK, page);
    ASSERT_TRUE(CheckMemoryDescriptor(fd.get(), &size, &allowed));
    EXPECT_EQ(size, static_cast<uint64_t>(page));
    // memfd_create opens for reading and writing, and no write seal was set.
    EXPECT_TRUE(allowed & VM_PROT_WRITE);
  }
  {
    UniqueFd fd =
        memfd(F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_FUTURE_WRITE, page);
    ASSERT_TRUE(CheckMemoryDescriptor(fd.get(), &size, &allowed));
    EXPECT_FALSE(allowed & VM_PROT_WRITE);
  }
  // A sender that could still shrink it could make our mapping fault.
  EXPECT_FALSE(
      CheckMemoryDescriptor(memfd(F_SEAL_GROW, page).get(), &size, &allowed));
  // The temporary UniqueFd lives until the end of the whole expression, so the file is still open
  // during the check.
  EXPECT_FALSE(CheckMemoryDescriptor(
      memfd(F_SEAL_GROW | F_SEAL_SHRINK, page / 2).get(), &size, &allowed));
  // Zero is a multiple of the page size, so this case needs the separate test for a positive size.
  EXPECT_FALSE(CheckMemoryDescriptor(
      memfd(F_SEAL_GROW | F_SEAL_SHRINK, 0).get(), &size, &allowed));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(CheckMemoryDescriptor(fds[0], &size, &allowed));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace compat::internal::wire
