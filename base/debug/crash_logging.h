// Crash keys: named values that a crash reporter attaches to its report.
//
// The storage belongs to a replaceable CrashKeyImplementation. Until a program
// installs one, every operation here does nothing (allocation yields null), so
// code may set keys unconditionally:
//
//   static CrashKeyString* key =
//       AllocateCrashKeyString("current-queue", CrashKeySize::Size64);
//   ScopedCrashKeyString scoped(key, queue_name);   // cleared at scope end
#ifndef BASE_DEBUG_CRASH_LOGGING_H_
#define BASE_DEBUG_CRASH_LOGGING_H_

#include <memory>

#include "base/strings/string_piece.h"

namespace base {
namespace debug {

// The longest value a key holds; longer values are cut by the implementation.
enum class CrashKeySize {
  Size64 = 64,
  Size256 = 256,
};

// A key handed out by the implementation, which may derive its own record
// from this one.
struct CrashKeyString {
  constexpr CrashKeyString(const char* name, CrashKeySize size)
      : name(name), size(size) {}
  const char* const name;
  const CrashKeySize size;
};

// Allocates a key, or returns null when no implementation is installed. The
// name must live for the rest of the process.
CrashKeyString* AllocateCrashKeyString(const char* name, CrashKeySize size);

// Set and clear a key's value; nothing happens for a null key or without an
// implementation.
void SetCrashKeyString(CrashKeyString* key, StringPiece value);
void ClearCrashKeyString(CrashKeyString* key);

// Sets a key for the lifetime of the scope.
class ScopedCrashKeyString {
 public:
  ScopedCrashKeyString(CrashKeyString* key, StringPiece value);
  ScopedCrashKeyString(const ScopedCrashKeyString&) = delete;
  ScopedCrashKeyString& operator=(const ScopedCrashKeyString&) = delete;
  ~ScopedCrashKeyString();

 private:
  CrashKeyString* const key_;
};

// Where a crash reporter keeps its keys.
class CrashKeyImplementation {
 public:
  virtual ~CrashKeyImplementation() = default;

  virtual CrashKeyString* Allocate(const char* name, CrashKeySize size) = 0;
  virtual void Set(CrashKeyString* key, StringPiece value) = 0;
  virtual void Clear(CrashKeyString* key) = 0;
};

// Installs the process's implementation, destroying the previous one. Call it
// at start-up, before other threads use crash keys.
void SetCrashKeyImplementation(std::unique_ptr<CrashKeyImplementation> impl);

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_CRASH_LOGGING_H_
