#include "base/threading/thread_local_storage.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <ostream>

#include "base/check.h"
#include "base/synchronization/lock.h"

namespace base {
namespace {

using internal::PlatformThreadLocalStorage;
using TLSKey = PlatformThreadLocalStorage::TLSKey;

using internal::kThreadLocalStorageSize;
// More sweeps than slots only happen when destructors keep storing values;
// the exit pass stops there rather than loop for ever.
constexpr int kMaxDestructorIterations = kThreadLocalStorageSize;

// The per-thread state, kept in the two low bits of the key's value; the
// vector's address occupies the other bits.
enum class TlsVectorState : uintptr_t {
  kUninitialized = 0,
  // The exit pass runs; the vector is a copy on that pass's stack.
  kDestroying = 1,
  // Every value has been destroyed; the address part is null.
  kDestroyed = 2,
  kInUse = 3,
};
constexpr uintptr_t kVectorStateBitMask = 3;

// Renders the state number in a failed check.
std::ostream& operator<<(std::ostream& out, TlsVectorState state) {
  return out << static_cast<uintptr_t>(state);
}

enum class TlsStatus : uint32_t { FREE = 0, IN_USE = 1 };

struct TlsMetadata {
  TlsStatus status;
  ThreadLocalStorage::TLSDestructorFunc destructor;
  // Incremented on every free, so that values stored under an earlier
  // owner of the slot are not handed to the next one.
  uint32_t version;
};

using internal::g_native_tls_key;
using internal::TlsVectorEntry;

// Guards g_tls_metadata and g_last_assigned_slot. Created on first use and
// never destroyed, so that threads ending during process exit can still
// take it.
Lock* GetTLSMetadataLock() {
  static Lock* const lock = new Lock();
  return lock;
}

TlsMetadata g_tls_metadata[kThreadLocalStorageSize] GUARDED_BY(
    *GetTLSMetadataLock());
// The probe for a free slot starts after this one: slots are seldom freed,
// so the next index is almost always free. Starting at 0 makes the first
// slot handed out 1 and slot 0 the last.
size_t g_last_assigned_slot GUARDED_BY(*GetTLSMetadataLock()) = 0;

TlsVectorState GetTlsVectorStateAndValue(TLSKey key,
                                         TlsVectorEntry** entries = nullptr) {
  uintptr_t value =
      reinterpret_cast<uintptr_t>(PlatformThreadLocalStorage::GetTLSValue(key));
  if (entries) {
    *entries = reinterpret_cast<TlsVectorEntry*>(value & ~kVectorStateBitMask);
  }
  return static_cast<TlsVectorState>(value & kVectorStateBitMask);
}

void SetTlsVectorValue(TLSKey key,
                       TlsVectorEntry* entries,
                       TlsVectorState state) {
  uintptr_t value = reinterpret_cast<uintptr_t>(entries);
  PlatformThreadLocalStorage::SetTLSValue(
      key, reinterpret_cast<void*>(value | static_cast<uintptr_t>(state)));
}

// Creates the calling thread's vector, and the process key first when none
// exists yet. Returns the key.
TLSKey ConstructTlsVector() {
  TLSKey key = g_native_tls_key.load(std::memory_order_relaxed);
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES) {
    CHECK(PlatformThreadLocalStorage::AllocTLS(&key));

    // The sentinel cannot serve as a key: take another and drop the first.
    if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES) {
      TLSKey tmp = key;
      CHECK(PlatformThreadLocalStorage::AllocTLS(&key) &&
            key != PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES);
      PlatformThreadLocalStorage::FreeTLS(tmp);
    }
    TLSKey expected = PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES;
    if (!g_native_tls_key.compare_exchange_strong(expected, key,
                                                  std::memory_order_relaxed)) {
      // Another thread installed its key first: use that one.
      PlatformThreadLocalStorage::FreeTLS(key);
      key = expected;
    }
  }
  CHECK_EQ(GetTlsVectorStateAndValue(key), TlsVectorState::kUninitialized);

  // The allocator may itself use thread-local slots: until the heap array
  // exists they land in this stack vector, which is then copied over.
  TlsVectorEntry stack_entries[kThreadLocalStorageSize];
  memset(stack_entries, 0, sizeof(stack_entries));
  SetTlsVectorValue(key, stack_entries, TlsVectorState::kInUse);

  auto* heap_entries = new TlsVectorEntry[kThreadLocalStorageSize];
  memcpy(heap_entries, stack_entries, sizeof(stack_entries));
  SetTlsVectorValue(key, heap_entries, TlsVectorState::kInUse);
  return key;
}

}  // namespace

namespace internal {

// The key is created once by whichever thread first needs it; racing
// creators settle through a compare-and-swap.
std::atomic<PlatformThreadLocalStorage::TLSKey> g_native_tls_key{
    PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES};

bool PlatformThreadLocalStorage::AllocTLS(TLSKey* key) {
  return pthread_key_create(key, &ThreadLocalStorage::OnThreadExit) == 0;
}

void PlatformThreadLocalStorage::FreeTLS(TLSKey key) {
  pthread_key_delete(key);
}

TlsVectorEntry g_empty_tls_vector[kThreadLocalStorageSize] = {};

thread_local constinit TlsVectorEntry* g_tls_vector = g_empty_tls_vector;

void PlatformThreadLocalStorage::SetTLSValue(TLSKey key, void* value) {
  pthread_setspecific(key, value);
  auto* entries = reinterpret_cast<TlsVectorEntry*>(
      reinterpret_cast<uintptr_t>(value) & ~kVectorStateBitMask);
  g_tls_vector = entries ? entries : g_empty_tls_vector;
}

}  // namespace internal

// static
void ThreadLocalStorage::OnThreadExit(void* value) {
  TLSKey key = g_native_tls_key.load(std::memory_order_relaxed);
  // The platform has already cleared the key's value: the vector comes in
  // the argument.
  uintptr_t tagged = reinterpret_cast<uintptr_t>(value);
  auto* heap_entries =
      reinterpret_cast<TlsVectorEntry*>(tagged & ~kVectorStateBitMask);
  auto state = static_cast<TlsVectorState>(tagged & kVectorStateBitMask);
  // The platform calls again while the value is non-null; the destroyed
  // marker has done its job by now.
  if (state == TlsVectorState::kDestroyed) {
    PlatformThreadLocalStorage::SetTLSValue(key, nullptr);
    return;
  }

  // Destructors may store values again; they land in this copy and are seen
  // by the next sweep. Freeing the heap array is the thread's last use of
  // the allocator in this pass.
  TlsVectorEntry stack_entries[kThreadLocalStorageSize];
  memcpy(stack_entries, heap_entries, sizeof(stack_entries));
  SetTlsVectorValue(key, stack_entries, TlsVectorState::kDestroying);
  delete[] heap_entries;

  // No lock is held while destructors run: they may free or create slots.
  TlsMetadata metadata[kThreadLocalStorageSize];
  {
    AutoLock auto_lock(*GetTLSMetadataLock());
    memcpy(metadata, g_tls_metadata, sizeof(metadata));
  }

  for (int sweep = 0; sweep < kMaxDestructorIterations; ++sweep) {
    bool ran_destructor = false;
    for (int slot = 0; slot < kThreadLocalStorageSize; ++slot) {
      void* data = stack_entries[slot].data;
      if (!data || metadata[slot].status == TlsStatus::FREE ||
          stack_entries[slot].version != metadata[slot].version ||
          !metadata[slot].destructor) {
        continue;
      }
      stack_entries[slot].data = nullptr;
      metadata[slot].destructor(data);
      ran_destructor = true;
    }
    if (!ran_destructor)
      break;
  }

  SetTlsVectorValue(key, nullptr, TlsVectorState::kDestroyed);
}

// static
bool ThreadLocalStorage::HasBeenDestroyed() {
  TLSKey key = g_native_tls_key.load(std::memory_order_relaxed);
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES)
    return false;
  TlsVectorState state = GetTlsVectorStateAndValue(key);
  return state == TlsVectorState::kDestroying ||
         state == TlsVectorState::kDestroyed;
}

ThreadLocalStorage::Slot::Slot(TLSDestructorFunc destructor) {
  Initialize(destructor);
}

ThreadLocalStorage::Slot::~Slot() {
  Free();
}

void ThreadLocalStorage::Slot::Initialize(TLSDestructorFunc destructor) {
  TLSKey key = g_native_tls_key.load(std::memory_order_relaxed);
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES ||
      GetTlsVectorStateAndValue(key) == TlsVectorState::kUninitialized) {
    ConstructTlsVector();
  }

  {
    AutoLock auto_lock(*GetTLSMetadataLock());
    for (int i = 0; i < kThreadLocalStorageSize; ++i) {
      size_t slot_candidate =
          (g_last_assigned_slot + 1 + i) % kThreadLocalStorageSize;
      if (g_tls_metadata[slot_candidate].status == TlsStatus::FREE) {
        g_tls_metadata[slot_candidate].status = TlsStatus::IN_USE;
        g_tls_metadata[slot_candidate].destructor = destructor;
        g_last_assigned_slot = slot_candidate;
        slot_ = static_cast<int>(slot_candidate);
        version_ = g_tls_metadata[slot_candidate].version;
        break;
      }
    }
  }
  CHECK_NE(slot_, kInvalidSlotValue);
  CHECK_LT(slot_, kThreadLocalStorageSize);
}

void ThreadLocalStorage::Slot::Free() {
  {
    AutoLock auto_lock(*GetTLSMetadataLock());
    g_tls_metadata[slot_].status = TlsStatus::FREE;
    g_tls_metadata[slot_].destructor = nullptr;
    ++g_tls_metadata[slot_].version;
  }
  slot_ = kInvalidSlotValue;
}

void ThreadLocalStorage::Slot::SetWithoutVector(void* value) {
  // A thread without a vector holds null everywhere already.
  if (!value)
    return;
  ConstructTlsVector();
  internal::g_tls_vector[slot_] = {value, version_};
}

}  // namespace base
