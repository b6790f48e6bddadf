#include "base/trace_event/category_registry.h"

#include <stdlib.h>
#include <string.h>

#include <array>
#include <atomic>

namespace base {
namespace trace_event {

namespace internal {

namespace {

// Built at compile time: the built-in names, everything else zero.
constexpr std::array<TraceCategory, CategoryRegistry::kMaxCategories>
MakeCategoryTable() {
  std::array<TraceCategory, CategoryRegistry::kMaxCategories> table{};
  for (size_t i = 0; i < BuiltinCategories::kCount; ++i)
    table[i].name_ = BuiltinCategories::kNames[i];
  return table;
}

}  // namespace

// Constant-initialised: no code runs before main.
constinit std::array<TraceCategory, CategoryRegistry::kMaxCategories>
    g_categories = MakeCategoryTable();

}  // namespace internal

namespace {

using internal::g_categories;

// Entries below it are in use. Raised (with release ordering) only once the
// entry it covers has its name and state, so that a reader that sees the
// count (with acquire ordering) sees a complete entry.
constinit std::atomic<size_t> g_category_index{BuiltinCategories::kCount};

TraceCategory* FindLocked(const char* name, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char* entry_name = g_categories[i].name();
    if (entry_name && strcmp(entry_name, name) == 0)
      return &g_categories[i];
  }
  return nullptr;
}

}  // namespace

TraceCategory* const CategoryRegistry::kCategoryExhausted = &g_categories[0];
TraceCategory* const CategoryRegistry::kCategoryAlreadyShutdown =
    &g_categories[1];
TraceCategory* const CategoryRegistry::kCategoryMetadata = &g_categories[2];

void CategoryRegistry::Initialize() {}

void CategoryRegistry::ResetForTesting() {
  for (TraceCategory& category : g_categories) {
    category.set_enabled_filters(0);
    category.set_state(0);
  }
}

TraceCategory* CategoryRegistry::GetCategoryByName(const char* name) {
  return FindLocked(name, g_category_index.load(std::memory_order_acquire));
}

bool CategoryRegistry::GetOrCreateCategoryLocked(
    const char* name,
    CategoryInitializerFn category_initializer_fn,
    TraceCategory** category) {
  // Another thread may have made it between the caller's lock-free miss and
  // the lock.
  const size_t count = g_category_index.load(std::memory_order_relaxed);
  if (TraceCategory* found = FindLocked(name, count)) {
    *category = found;
    return false;
  }
  if (count >= kMaxCategories) {
    *category = kCategoryExhausted;
    return false;
  }
  // Owned by the registry and never freed, as the entry is.
  char* name_copy = strdup(name);
  if (!name_copy) {
    *category = kCategoryExhausted;
    return false;
  }
  TraceCategory* entry = &g_categories[count];
  entry->set_name(name_copy);
  category_initializer_fn(entry);
  g_category_index.store(count + 1, std::memory_order_release);
  *category = entry;
  return true;
}

const TraceCategory* CategoryRegistry::GetCategoryByStatePtr(
    const uint8_t* category_state) {
  return TraceCategory::FromStatePtr(category_state);
}

bool CategoryRegistry::IsMetaCategory(const TraceCategory* category) {
  return category >= &g_categories[0] &&
         category < &g_categories[BuiltinCategories::kNumReserved];
}

base::span<TraceCategory> CategoryRegistry::GetAllCategories() {
  return base::span<TraceCategory>(
      g_categories.data(), g_category_index.load(std::memory_order_acquire));
}

bool CategoryRegistry::IsValidCategoryPtr(const uint8_t* category_state) {
  // Compared as integers: the pointer may come from anywhere.
  const auto ptr = reinterpret_cast<uintptr_t>(category_state);
  const auto first = reinterpret_cast<uintptr_t>(&g_categories[0]);
  const auto last =
      reinterpret_cast<uintptr_t>(&g_categories[kMaxCategories - 1]);
  return ptr % sizeof(void*) == 0 && ptr >= first && ptr <= last;
}

size_t CategoryRegistry::GetUsedCountForTesting() {
  return g_category_index.load(std::memory_order_acquire);
}

}  // namespace trace_event
}  // namespace base
