// Thread-restriction scopes. In this system they carry no checks and no
// state: each marks its span in the trace (while the category "base" is
// enabled), so that a trace shows where blocking was explicitly allowed.
//
//   ScopedAllowBaseSyncPrimitivesOutsideBlockingScope allow(FROM_HERE);
//   event.Wait();
#ifndef BASE_THREADING_THREAD_RESTRICTIONS_H_
#define BASE_THREADING_THREAD_RESTRICTIONS_H_

namespace base {

class Location;

class ScopedAllowBlocking {
 public:
  explicit ScopedAllowBlocking(const Location& from_here);
  ScopedAllowBlocking(const ScopedAllowBlocking&) = delete;
  ScopedAllowBlocking& operator=(const ScopedAllowBlocking&) = delete;
  ~ScopedAllowBlocking();
};

class ScopedAllowBaseSyncPrimitivesOutsideBlockingScope {
 public:
  explicit ScopedAllowBaseSyncPrimitivesOutsideBlockingScope(
      const Location& from_here);
  ScopedAllowBaseSyncPrimitivesOutsideBlockingScope(
      const ScopedAllowBaseSyncPrimitivesOutsideBlockingScope&) = delete;
  ScopedAllowBaseSyncPrimitivesOutsideBlockingScope& operator=(
      const ScopedAllowBaseSyncPrimitivesOutsideBlockingScope&) = delete;
  ~ScopedAllowBaseSyncPrimitivesOutsideBlockingScope();
};

class ScopedAllowIO {
 public:
  explicit ScopedAllowIO(const Location& from_here);
  ScopedAllowIO(const ScopedAllowIO&) = delete;
  ScopedAllowIO& operator=(const ScopedAllowIO&) = delete;
  ~ScopedAllowIO();
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_RESTRICTIONS_H_
