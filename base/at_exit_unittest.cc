#include "base/at_exit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "base/bind.h"

namespace base {
namespace {

// The managers under test hide any the test binary might have, so every
// test starts from an empty registry of its own.

void Append(void* log) {
  static_cast<std::string*>(log)->push_back('*');
}

OnceClosure Note(std::string* log, char c) {
  return BindOnce([](std::string* log, char c) { log->push_back(c); }, log, c);
}

TEST(AtExitTest, RunsTheLastRegisteredFirst) {
  std::string log;
  {
    AtExitManager manager;
    AtExitManager::RegisterTask(Note(&log, 'A'));
    AtExitManager::RegisterTask(Note(&log, 'B'));
    AtExitManager::RegisterCallback(&Append, &log);
    AtExitManager::RegisterTask(Note(&log, 'C'));
    EXPECT_EQ("", log);
  }
  EXPECT_EQ("C*BA", log);
}

TEST(AtExitTest, ProcessCallbacksNowRunsAndEmptiesTheStack) {
  std::string log;
  AtExitManager manager;
  AtExitManager::RegisterTask(Note(&log, 'A'));
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ("A", log);
  AtExitManager::RegisterTask(Note(&log, 'B'));
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ("AB", log);
}

// Marks whether the closure holding it was destroyed, run or not.
struct Sentinel {
  explicit Sentinel(bool* destroyed) : destroyed(destroyed) {}
  ~Sentinel() { *destroyed = true; }
  bool* destroyed;
};

OnceClosure Guarded(std::string* log, char c, bool* destroyed) {
  return BindOnce(
      [](std::string* log, char c, Sentinel*) { log->push_back(c); }, log, c,
      Owned(new Sentinel(destroyed)));
}

TEST(AtExitTest, ClosuresRegisteredWhileRunningAreDestroyedUnrun) {
  std::string log;
  bool late_destroyed = false;
  {
    AtExitManager manager;
    AtExitManager::RegisterTask(BindOnce(
        [](std::string* log, bool* late_destroyed) {
          log->push_back('A');
          AtExitManager::RegisterTask(Guarded(log, 'L', late_destroyed));
        },
        &log, &late_destroyed));
  }
  EXPECT_EQ("A", log);
  EXPECT_TRUE(late_destroyed);
}

TEST(AtExitTest, NestedManagerHidesTheOuterOneForItsLifetime) {
  std::string log;
  {
    AtExitManager outer;
    AtExitManager::RegisterTask(Note(&log, 'o'));
    {
      AtExitManager inner;
      AtExitManager::RegisterTask(Note(&log, 'i'));
    }
    EXPECT_EQ("i", log);
    AtExitManager::RegisterTask(Note(&log, 'O'));
  }
  EXPECT_EQ("iOo", log);
}

TEST(AtExitTest, WithoutAManagerRegistrationIsDroppedSilently) {
  // The binary itself keeps no manager.
  bool destroyed = false;
  std::string log;
  AtExitManager::RegisterTask(Guarded(&log, 'X', &destroyed));
  AtExitManager::RegisterCallback(&Append, &log);
  AtExitManager::ProcessCallbacksNow();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ("", log);
}

TEST(AtExitDeathTest, DisablingLeavesClosuresUnrunButDestroyed) {
  // The disable flag is process-wide and permanent: keep it in a child.
  EXPECT_EXIT(
      {
        std::string log;
        bool destroyed = false;
        {
          AtExitManager manager;
          AtExitManager::RegisterTask(Guarded(&log, 'X', &destroyed));
          AtExitManager::DisableAllAtExitManagers();
        }
        {
          AtExitManager later;
          AtExitManager::RegisterTask(Note(&log, 'Y'));
        }
        exit(log.empty() && destroyed ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Destroying the outer manager while the inner one lives would leave the
// top pointer at a destroyed manager for every later registration.
void DestroyTheOuterManagerFirst() {
  auto outer = std::make_unique<AtExitManager>();
  auto inner = std::make_unique<AtExitManager>();
  outer.reset();
}

TEST(AtExitDeathTest, DestroyingAnOuterManagerFirstIsFatal) {
  EXPECT_DEATH(DestroyTheOuterManagerFirst(),
               "AtExitManagers must be destroyed innermost first");
}

TEST(AtExitDeathTest, DisablingWithoutAManagerIsFatal) {
  EXPECT_DEATH(AtExitManager::DisableAllAtExitManagers(),
               "needs an AtExitManager");
}

}  // namespace
}  // namespace base
