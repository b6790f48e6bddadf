// The ELF frame of CallWithEHFrame on its own: it calls the function with
// its context, and an unwind passes through it consulting the personality
// routine its unwind information names.

#include <unwind.h>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

extern "C" void base_mac_CallWithEHFrame(void* context,
                                         void (*function)(void* context));

extern "C" _Unwind_Reason_Code __gxx_personality_v0(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    _Unwind_Exception* exception_object,
    _Unwind_Context* context);

namespace {

std::atomic<int> g_search_phases{0};
std::atomic<int> g_cleanup_phases{0};

}  // namespace

// Stands in for the system's routine, which lives in base: it counts the
// phases it is asked about and answers as the runtime's own routine, so the
// frame is transparent here.
extern "C" _Unwind_Reason_Code base_mac_CxxPersonalityRoutine(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    _Unwind_Exception* exception_object,
    _Unwind_Context* context) {
  if (actions & _UA_SEARCH_PHASE)
    ++g_search_phases;
  if (actions & _UA_CLEANUP_PHASE)
    ++g_cleanup_phases;
  return __gxx_personality_v0(version, actions, exception_class,
                              exception_object, context);
}

namespace {

TEST(CallWithEHFrameTest, CallsTheFunctionWithItsContext) {
  int calls = 0;
  base_mac_CallWithEHFrame(
      &calls, [](void* context) { ++*static_cast<int*>(context); });
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0, g_search_phases.load());
}

TEST(CallWithEHFrameTest, UnwindsThroughTheFrameWithItsPersonality) {
  g_search_phases = 0;
  g_cleanup_phases = 0;
  bool caught = false;
  try {
    base_mac_CallWithEHFrame(
        nullptr, [](void*) { throw std::runtime_error("through the frame"); });
  } catch (const std::runtime_error& error) {
    caught = std::string(error.what()) == "through the frame";
  }
  EXPECT_TRUE(caught);
  // The search passed the frame once, and so did the unwind.
  EXPECT_EQ(1, g_search_phases.load());
  EXPECT_EQ(1, g_cleanup_phases.load());
}

}  // namespace
