/*
 * Checks the manager with ids it has never seen, with a thread created through PlatformThread, and
 * with the test's own unregistered thread. The tests share one process-wide manager, so a name set
 * in one persists into the next; the last test expects its thread to be still unnamed when it
 * begins.
 */
#include "base/threading/thread_id_name_manager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/threading/platform_thread.h"

namespace base {
namespace {

class NameRecorder : public ThreadIdNameManager::Observer {
 public:
  void OnThreadNameChanged(const char* name) override { names.push_back(name); }
  std::vector<std::string> names;
};

class FunctionDelegate : public PlatformThread::Delegate {
 public:
  explicit FunctionDelegate(std::function<void()> f) : f_(std::move(f)) {}
  void ThreadMain() override { f_(); }

 private:
  std::function<void()> f_;
};

TEST(ThreadIdNameManagerTest, UnregisteredIdsHaveTheEmptyName) {
  auto* manager = ThreadIdNameManager::GetInstance();
  EXPECT_STREQ(manager->GetName(0x7FFFFFF0), "");
  EXPECT_STREQ(manager->GetName(kInvalidThreadId), "");
  // Compares addresses, not text: the fallback is the interned empty string itself.
  EXPECT_EQ(manager->GetName(0x7FFFFFF0),
            ThreadIdNameManager::GetDefaultInternedString());
}

TEST(ThreadIdNameManagerTest, CreatedThreadsAreNamedOnlyWhileTheyRun) {
  auto* manager = ThreadIdNameManager::GetInstance();
  NameRecorder recorder;
  manager->AddObserver(&recorder);
  // Longer than the 15 bytes a Linux kernel keeps.
  const std::string name = "ThreadPoolForegroundWorker/17";
  PlatformThreadId id = kInvalidThreadId;
  std::string before, after, current;
  const char* interned = nullptr;
  FunctionDelegate delegate([&] {
    id = PlatformThread::CurrentId();
    before = manager->GetName(id);
    PlatformThread::SetName(name.c_str());
    after = manager->GetName(id);
    current = manager->GetNameForCurrentThread();
    interned = manager->GetName(id);
  });
  PlatformThreadHandle handle;
  ASSERT_TRUE(PlatformThread::Create(0, &delegate, &handle));
  // The lambda writes this test's locals by reference and the recorder fills its vector on the new
  // thread, so the join must come before they are read.
  PlatformThread::Join(handle);
  manager->RemoveObserver(&recorder);

  EXPECT_EQ(before, "");
  EXPECT_EQ(after, name);
  EXPECT_EQ(current, name);
  // One entry only: registration gives the thread its empty name without telling observers.
  EXPECT_EQ(recorder.names, std::vector<std::string>{name});
  EXPECT_STREQ(manager->GetName(id), "");
  // Interned names live for the process.
  EXPECT_EQ(std::string(interned), name);
}

TEST(ThreadIdNameManagerTest, NamingAnUnregisteredThreadNamesTheMainThread) {
  auto* manager = ThreadIdNameManager::GetInstance();
  EXPECT_STREQ(manager->GetNameForCurrentThread(), "");
  manager->SetName("MainThreadOfTheTestProcess");
  EXPECT_STREQ(manager->GetName(PlatformThread::CurrentId()),
               "MainThreadOfTheTestProcess");
  EXPECT_STREQ(manager->GetNameForCurrentThread(),
               "MainThreadOfTheTestProcess");
  const char* first = manager->GetNameForCurrentThread();
  manager->SetName("Other");
  // Passing through another name first moves the thread's pointer away, so the match below shows
  // that the old string was found again.
  manager->SetName("MainThreadOfTheTestProcess");
  // A name used before is the same interned text.
  EXPECT_EQ(manager->GetNameForCurrentThread(), first);
}

}  // namespace
}  // namespace base
