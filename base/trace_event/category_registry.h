// CategoryRegistry: the process-wide, fixed-size table of trace categories.
//
// The table has kMaxCategories entries and never grows, moves or frees one,
// so an entry's address (its category state pointer) is a handle for the
// life of the process. The built-in entries (builtin_categories.h) exist
// from load; each new name asked for takes the next free entry. Emitters
// read the state bytes, names and the used count without a lock; creation
// and every state change happen under the trace log's lock.
//
//   // With the trace log's lock held:
//   TraceCategory* category;
//   CategoryRegistry::GetOrCreateCategoryLocked(name, &UpdateState,
//                                               &category);
#ifndef BASE_TRACE_EVENT_CATEGORY_REGISTRY_H_
#define BASE_TRACE_EVENT_CATEGORY_REGISTRY_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "base/containers/span.h"
#include "base/trace_event/builtin_categories.h"
#include "base/trace_event/trace_category.h"

namespace base {
namespace trace_event {

class CategoryRegistry {
 public:
  static constexpr size_t kMaxCategories = 300;

  // Computes the state of an entry just made, before it is published.
  using CategoryInitializerFn = void (*)(TraceCategory*);

  // The reserved entries: the one handed out once the table is full, one
  // nothing hands out, and the category of the metadata events.
  static TraceCategory* const kCategoryExhausted;
  static TraceCategory* const kCategoryAlreadyShutdown;
  static TraceCategory* const kCategoryMetadata;

  // Does nothing: the table is ready at load.
  static void Initialize();

  // Returns every entry to the off state (state and filter bitmap 0); the
  // names and the used count stay.
  static void ResetForTesting();

  // The first used entry whose name equals `name` byte for byte, or null.
  // Takes no lock.
  static TraceCategory* GetCategoryByName(const char* name);

  // Finds or creates the entry for `name`, with the trace log's lock held;
  // true when it created one. A new entry gets a heap copy of the name and
  // its state from `category_initializer_fn` before it becomes visible to
  // lock-free readers. When the table is full (or the name cannot be
  // copied) `*category` is the exhausted entry.
  static bool GetOrCreateCategoryLocked(
      const char* name,
      CategoryInitializerFn category_initializer_fn,
      TraceCategory** category);

  // The entry of a state pointer: the pointer is the entry.
  static const TraceCategory* GetCategoryByStatePtr(
      const uint8_t* category_state);

  // One of the three reserved entries.
  static bool IsMetaCategory(const TraceCategory* category);

  // The used entries, in order of registration.
  static base::span<TraceCategory> GetAllCategories();

  // Whether `category_state` lies within the table and is aligned as an
  // entry is.
  static bool IsValidCategoryPtr(const uint8_t* category_state);

  // The number of used entries.
  static size_t GetUsedCountForTesting();
};

namespace internal {

// The table itself, for emitters that address built-in entries directly.
extern std::array<TraceCategory, CategoryRegistry::kMaxCategories> g_categories;

}  // namespace internal

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_CATEGORY_REGISTRY_H_
