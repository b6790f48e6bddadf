/*
 * Routes crash key calls to whichever implementation the global pointer holds. Allocating, setting
 * and clearing each load that pointer once and test the loaded copy before using it. The scoped
 * class goes through the free set and clear functions, so it shares their null checks.
 */
#include "base/debug/crash_logging.h"

#include <atomic>

namespace base {
namespace debug {

namespace {

// Installed at start-up and read from any thread afterwards; the
// release/acquire pair publishes the implementation's construction.
std::atomic<CrashKeyImplementation*> g_crash_key_impl{nullptr};

CrashKeyImplementation* Implementation() {
  return g_crash_key_impl.load(std::memory_order_acquire);
}

}  // namespace

CrashKeyString* AllocateCrashKeyString(const char* name, CrashKeySize size) {
  CrashKeyImplementation* impl = Implementation();
  return impl ? impl->Allocate(name, size) : nullptr;
}

void SetCrashKeyString(CrashKeyString* key, StringPiece value) {
  CrashKeyImplementation* impl = Implementation();
  if (key && impl)
    impl->Set(key, value);
}

void ClearCrashKeyString(CrashKeyString* key) {
  CrashKeyImplementation* impl = Implementation();
  if (key && impl)
    impl->Clear(key);
}

ScopedCrashKeyString::ScopedCrashKeyString(CrashKeyString* key,
                                           StringPiece value)
    : key_(key) {
  SetCrashKeyString(key_, value);
}

ScopedCrashKeyString::~ScopedCrashKeyString() {
  // Clears rather than restores: with nested scopes on one key, the inner one's end already drops
  // the outer value.
  ClearCrashKeyString(key_);
}

void SetCrashKeyImplementation(std::unique_ptr<CrashKeyImplementation> impl) {
  // Null uninstalls; deleting a null previous pointer does nothing.
  delete g_crash_key_impl.exchange(impl.release(), std::memory_order_acq_rel);
}

}  // namespace debug
}  // namespace base
