// ThreadLocalStorage: 256 process-wide thread-local slots on top of one
// POSIX thread-specific key. Each slot holds one pointer per thread and may
// name a destructor that runs, when a thread ends, with that thread's
// non-null value.
//
//   ThreadLocalStorage::Slot slot(&DeleteState);  // usually never destroyed
//   slot.Set(new State);
//   State* state = static_cast<State*>(slot.Get());
//
// A freed slot keeps no value for anyone: each slot carries a version, and a
// value stored under an earlier owner of the index reads as null.
#ifndef BASE_THREADING_THREAD_LOCAL_STORAGE_H_
#define BASE_THREADING_THREAD_LOCAL_STORAGE_H_

#include <pthread.h>
#include <stdint.h>

#include <atomic>

namespace base {

namespace internal {

// The platform key under the slots.
class PlatformThreadLocalStorage {
 public:
  using TLSKey = pthread_key_t;
  // The value of the process key while no key exists.
  static constexpr TLSKey TLS_KEY_OUT_OF_INDEXES = 0x7FFFFFFF;

  // Creates a key whose destructor is ThreadLocalStorage::OnThreadExit.
  static bool AllocTLS(TLSKey* key);
  static void FreeTLS(TLSKey key);
  static void SetTLSValue(TLSKey key, void* value);
  static void* GetTLSValue(TLSKey key) { return pthread_getspecific(key); }
};

// One entry of a thread's slot vector.
struct TlsVectorEntry {
  void* data;
  // The slot's version when the value was stored.
  uint32_t version;
};

// The process key; TLS_KEY_OUT_OF_INDEXES until the first slot is taken.
extern std::atomic<PlatformThreadLocalStorage::TLSKey> g_native_tls_key;

inline constexpr int kThreadLocalStorageSize = 256;

// Stands for the vector of a thread that has none (before its first slot
// use, and once its exit pass is over): every entry reads as null, so a
// read needs no test for it. Never written.
extern TlsVectorEntry g_empty_tls_vector[kThreadLocalStorageSize];

// The vector that the calling thread's key value names, kept beside the
// platform's value: every write of the key writes it too, so slot reads
// and writes need no call into the platform. A compiler thread-local word
// with a constant initial value and no destructor.
extern thread_local constinit TlsVectorEntry* g_tls_vector;

}  // namespace internal

class ThreadLocalStorage {
 public:
  // A destructor receives the value the ending thread held in the slot.
  using TLSDestructorFunc = void (*)(void* value);

  // True while or after the calling thread's slots are being torn down,
  // that is inside the destructors run at thread exit and later.
  static bool HasBeenDestroyed();

  class Slot {
   public:
    explicit Slot(TLSDestructorFunc destructor = nullptr);
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();

    // The calling thread's value, null when this thread never set one.
    // Both are on the path of every blocking call: no lock, no call into
    // the platform.
    void* Get() const {
      // A value stored under an earlier owner of the slot is not ours.
      const internal::TlsVectorEntry& entry = internal::g_tls_vector[slot_];
      return entry.version == version_ ? entry.data : nullptr;
    }
    void Set(void* value) {
      internal::TlsVectorEntry* entries = internal::g_tls_vector;
      if (entries == internal::g_empty_tls_vector) [[unlikely]] {
        SetWithoutVector(value);
        return;
      }
      entries[slot_] = {value, version_};
    }

    // The index this handle holds; for tests of slot reuse.
    int slot_index_for_testing() const { return slot_; }

   private:
    // Creates the thread's vector for a non-null value.
    void SetWithoutVector(void* value);
    void Initialize(TLSDestructorFunc destructor);
    void Free();

    static constexpr int kInvalidSlotValue = -1;
    int slot_ = kInvalidSlotValue;
    uint32_t version_ = 0;
  };

 private:
  friend class internal::PlatformThreadLocalStorage;
  static void OnThreadExit(void* value);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_LOCAL_STORAGE_H_
