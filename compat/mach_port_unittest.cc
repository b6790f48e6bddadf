/*
 * Checks the calls that create, count and release port rights and that manage port sets, without
 * sending a message. A test makes a name with NewPort or mach_port_allocate, changes its rights,
 * and reads the effect back through Refs or the returned code. The steps within a test build on
 * each other, since each count follows from the calls before it.
 */
#include <mach/mach.h>

#include <gtest/gtest.h>

namespace {

// Returns 0xdead when the lookup fails, so a name that is gone differs from a name that exists but
// has 0 references of this kind.
mach_port_urefs_t Refs(mach_port_t name, mach_port_right_t right) {
  mach_port_urefs_t refs = 0;
  kern_return_t kr = mach_port_get_refs(mach_task_self(), name, right, &refs);
  return kr == KERN_SUCCESS ? refs : 0xdead;
}

// `qlimit` takes effect only if `flags` has MPO_QLIMIT. A failure is recorded with EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value; the caller then gets
// MACH_PORT_NULL.
mach_port_t NewPort(uint32_t flags, mach_port_msgcount_t qlimit = 0) {
  mach_port_options_t options = {};
  options.flags = flags;
  options.mpl.mpl_qlimit = qlimit;
  mach_port_t name = MACH_PORT_NULL;
  EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name),
            KERN_SUCCESS);
  return name;
}

TEST(MachPortTest, ConstructGivesReceiveAndOptionalSendUnderOneName) {
  mach_port_t receive_only = NewPort(0);
  EXPECT_EQ(Refs(receive_only, MACH_PORT_RIGHT_RECEIVE), 1u);
  EXPECT_EQ(Refs(receive_only, MACH_PORT_RIGHT_SEND), 0u);

  mach_port_t both = NewPort(MPO_INSERT_SEND_RIGHT | MPO_QLIMIT, 1);
  EXPECT_NE(both, receive_only);
  EXPECT_EQ(Refs(both, MACH_PORT_RIGHT_RECEIVE), 1u);
  EXPECT_EQ(Refs(both, MACH_PORT_RIGHT_SEND), 1u);

  // Dropping the receive right has two outcomes: receive_only has no other right and its name
  // vanishes, while `both` still has a send reference, which turns into a dead name reference.
  for (mach_port_t name : {receive_only, both}) {
    EXPECT_EQ(
        mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1),
        KERN_SUCCESS);
  }
  // The send right outlived its receive right: a dead name now.
  EXPECT_EQ(Refs(both, MACH_PORT_RIGHT_DEAD_NAME), 1u);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), both), KERN_SUCCESS);
  EXPECT_EQ(Refs(both, MACH_PORT_RIGHT_DEAD_NAME), 0xdeadu);
  EXPECT_EQ(Refs(receive_only, MACH_PORT_RIGHT_RECEIVE), 0xdeadu);
}

TEST(MachPortTest, ConstructFailuresLeaveNoName) {
  struct {
    const char* what;
    ipc_space_t task;
    uint32_t flags;
    mach_port_msgcount_t qlimit;
    kern_return_t expected;
  } kCases[] = {
      {"queue limit too large", mach_task_self(), MPO_QLIMIT,
       MACH_PORT_QLIMIT_MAX + 1, KERN_INVALID_VALUE},
      {"flag not modelled", mach_task_self(), MPO_CONTEXT_AS_GUARD, 0,
       KERN_INVALID_ARGUMENT},
      {"not this task", 12345, 0, 0, KERN_INVALID_TASK},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    mach_port_options_t options = {};
    options.flags = c.flags;
    options.mpl.mpl_qlimit = c.qlimit;
    // Starts as a value other than null, so finding MACH_PORT_NULL afterwards shows that the
    // failing call wrote it.
    mach_port_t name = 77;
    EXPECT_EQ(mach_port_construct(c.task, &options, 0, &name), c.expected);
    EXPECT_EQ(name, MACH_PORT_NULL);
  }
}

TEST(MachPortTest, SendRightUserReferences) {
  mach_port_t name = NewPort(0);
  ipc_space_t task = mach_task_self();
  // The name has only a receive right, which mach_port_deallocate does not release.
  EXPECT_EQ(mach_port_deallocate(task, name), KERN_INVALID_RIGHT);
  EXPECT_EQ(mach_port_insert_right(task, name, name, MACH_MSG_TYPE_MAKE_SEND),
            KERN_SUCCESS);
  EXPECT_EQ(mach_port_insert_right(task, name, name, MACH_MSG_TYPE_COPY_SEND),
            KERN_SUCCESS);
  // The count runs 1 by making, 2 by copying, then 5 with the delta of 3. The delta of -6 would
  // give -1 and is refused with the count still 5, so -4 leaves 1 for mach_port_deallocate to
  // release.
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_SEND), 2u);
  EXPECT_EQ(mach_port_mod_refs(task, name, MACH_PORT_RIGHT_SEND, 3),
            KERN_SUCCESS);
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_SEND), 5u);
  EXPECT_EQ(mach_port_mod_refs(task, name, MACH_PORT_RIGHT_SEND, -6),
            KERN_INVALID_VALUE);
  EXPECT_EQ(mach_port_mod_refs(task, name, MACH_PORT_RIGHT_SEND, -4),
            KERN_SUCCESS);
  EXPECT_EQ(mach_port_deallocate(task, name), KERN_SUCCESS);
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_SEND), 0u);
  // The receive right is untouched by all of that.
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_RECEIVE), 1u);
  EXPECT_EQ(mach_port_mod_refs(task, name, MACH_PORT_RIGHT_RECEIVE, 1),
            KERN_INVALID_VALUE);
  EXPECT_EQ(mach_port_mod_refs(task, name, MACH_PORT_RIGHT_RECEIVE, -1),
            KERN_SUCCESS);
  // With the send count at 0, dropping the receive right left nothing, so the name itself is
  // unknown and not a dead name.
  EXPECT_EQ(mach_port_deallocate(task, name), KERN_INVALID_NAME);
}

TEST(MachPortTest, InsertRightChecksTheRightItCopies) {
  ipc_space_t task = mach_task_self();
  mach_port_t name = NewPort(0);
  mach_port_t set = MACH_PORT_NULL;
  ASSERT_EQ(mach_port_allocate(task, MACH_PORT_RIGHT_PORT_SET, &set),
            KERN_SUCCESS);
  // Copying needs a send right to copy, and the name has just a receive right.
  EXPECT_EQ(mach_port_insert_right(task, name, name, MACH_MSG_TYPE_COPY_SEND),
            KERN_INVALID_RIGHT);
  EXPECT_EQ(mach_port_insert_right(task, set, set, MACH_MSG_TYPE_MAKE_SEND),
            KERN_INVALID_RIGHT);
  // Here the right to be made is valid, so the call gets as far as comparing the names and fails
  // because they differ. In the next case the source name does not exist, which is found out
  // first.
  EXPECT_EQ(mach_port_insert_right(task, set, name, MACH_MSG_TYPE_MAKE_SEND),
            KERN_RIGHT_EXISTS);
  EXPECT_EQ(mach_port_insert_right(task, name, 0x7777, MACH_MSG_TYPE_MAKE_SEND),
            KERN_INVALID_NAME);
  mach_port_mod_refs(task, name, MACH_PORT_RIGHT_RECEIVE, -1);
  mach_port_mod_refs(task, set, MACH_PORT_RIGHT_PORT_SET, -1);
}

TEST(MachPortTest, PortSetMembership) {
  ipc_space_t task = mach_task_self();
  mach_port_t set = MACH_PORT_NULL;
  ASSERT_EQ(mach_port_allocate(task, MACH_PORT_RIGHT_PORT_SET, &set),
            KERN_SUCCESS);
  EXPECT_EQ(Refs(set, MACH_PORT_RIGHT_PORT_SET), 1u);
  mach_port_t port = NewPort(MPO_INSERT_SEND_RIGHT);

  EXPECT_EQ(mach_port_extract_member(task, port, set), KERN_NOT_IN_SET);
  EXPECT_EQ(mach_port_insert_member(task, port, set), KERN_SUCCESS);
  EXPECT_EQ(mach_port_insert_member(task, port, set), KERN_ALREADY_IN_SET);
  // The arguments are not interchangeable: a set cannot be a member, and a plain port cannot act
  // as a set.
  EXPECT_EQ(mach_port_insert_member(task, set, set), KERN_INVALID_RIGHT);
  EXPECT_EQ(mach_port_insert_member(task, port, port), KERN_INVALID_RIGHT);
  EXPECT_EQ(mach_port_extract_member(task, port, set), KERN_SUCCESS);
  // Put back in, so that the set still has a member when it is destroyed below.
  EXPECT_EQ(mach_port_insert_member(task, port, set), KERN_SUCCESS);

  // Destroying the set leaves the member port as it was.
  EXPECT_EQ(mach_port_mod_refs(task, set, MACH_PORT_RIGHT_PORT_SET, -1),
            KERN_SUCCESS);
  EXPECT_EQ(Refs(set, MACH_PORT_RIGHT_PORT_SET), 0xdeadu);
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_RECEIVE), 1u);
  EXPECT_EQ(mach_port_mod_refs(task, port, MACH_PORT_RIGHT_RECEIVE, -1),
            KERN_SUCCESS);
  // The send right from NewPort became a dead name when the receive right went, and this releases
  // it.
  EXPECT_EQ(mach_port_deallocate(task, port), KERN_SUCCESS);
}

TEST(MachPortTest, AllocateRejectsUnknownRightsAndOtherTasks) {
  // Left unset because both calls fail, and mach_port_allocate does not write the name on failure.
  mach_port_t name;
  EXPECT_EQ(mach_port_allocate(mach_task_self(), 42, &name),
            KERN_INVALID_VALUE);
  EXPECT_EQ(mach_port_allocate(4242, MACH_PORT_RIGHT_RECEIVE, &name),
            KERN_INVALID_TASK);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), 0x9999), KERN_INVALID_NAME);
}

}  // namespace
