#include "base/feature_list.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/check.h"
#include "base/debug/alias.h"
#include "base/metrics/field_trial.h"
#include "base/metrics/internal/persistent_record_copy.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/pickle.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace base {

using internal::g_feature_list_instance;
using internal::g_initialized_from_accessor;

namespace {

// Every list ever replaced while installed. They are never freed: another
// thread may have read the instance pointer just before the replacement.
constinit std::atomic<FeatureList*> g_retired_lists{nullptr};

uint64_t Load64(const char* p) {
  uint64_t value;
  memcpy(&value, p, sizeof(value));
  return value;
}

uint64_t Load32(const char* p) {
  uint32_t value;
  memcpy(&value, p, sizeof(value));
  return value;
}

constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// A hash of a feature name, a few tens of bytes: one multiply per eight
// bytes, the tail read as overlapping words so that no step loops over
// bytes. The top bits are the well-mixed ones; the index uses those. It
// need not withstand chosen collisions: the names come from this program
// and its own command line.
uint64_t HashName(const char* data, size_t size) {
  uint64_t hash = (size + 1) * kHashMultiplier;
  while (size > 8) {
    hash = (hash ^ Load64(data)) * kHashMultiplier;
    data += 8;
    size -= 8;
  }
  uint64_t tail = 0;
  if (size >= 4) {
    tail = Load32(data) | (Load32(data + size - 4) << 32);
  } else if (size > 0) {
    tail = static_cast<uint8_t>(data[0]) |
           (static_cast<uint64_t>(static_cast<uint8_t>(data[size / 2])) << 8) |
           (static_cast<uint64_t>(static_cast<uint8_t>(data[size - 1])) << 16);
  }
  return (hash ^ tail) * kHashMultiplier;
}

// Whether `a` and `b`, both `size` bytes, are equal; words at a time, the
// last word overlapping the one before, so that no byte outside either is
// read.
bool SameBytes(const char* a, const char* b, size_t size) {
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) {
      if (Load64(a + i) != Load64(b + i))
        return false;
    }
    return Load64(a + size - 8) == Load64(b + size - 8);
  }
  if (size >= 4)
    return Load32(a) == Load32(b) &&
           Load32(a + size - 4) == Load32(b + size - 4);
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i])
      return false;
  }
  return true;
}

bool IsAsciiWhitespaceChar(char c) {
  return c != 0 && strchr(kWhitespaceASCII, c) != nullptr;
}

// Whether reading `element` as an override list gives back one element
// with this feature name and state: the reader trims the ends, splits at
// ",", takes the name up to the first "<" and reads a leading "*" as
// OVERRIDE_USE_DEFAULT.
bool ReadsBackTheSame(StringPiece element,
                      StringPiece feature_name,
                      FeatureList::OverrideState state) {
  return !element.empty() && !IsAsciiWhitespaceChar(element.front()) &&
         !IsAsciiWhitespaceChar(element.back()) &&
         element.find(',') == StringPiece::npos &&
         feature_name.find('<') == StringPiece::npos &&
         (state == FeatureList::OVERRIDE_USE_DEFAULT ||
          !feature_name.starts_with("*"));
}

}  // namespace

bool FeatureEntry::FitsIn(size_t block_size) const {
  return uint64_t{sizeof(FeatureEntry)} + pickle_size <= block_size;
}

bool FeatureEntry::GetFeatureAndTrialName(StringPiece* feature_name,
                                          StringPiece* trial_name) const {
  // The iterator keeps only the payload's place and size, not the view.
  const Pickle pickle(reinterpret_cast<const char*>(this) + sizeof(*this),
                      pickle_size);
  PickleIterator iter(pickle);
  if (!iter.ReadStringPiece(feature_name))
    return false;
  // An override without a trial ends after its name.
  if (!iter.ReadStringPiece(trial_name))
    *trial_name = StringPiece();
  return true;
}

std::vector<StringPiece> SplitFeatureListString(StringPiece input) {
  return SplitStringPiece(input, ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
}

FeatureList::FeatureList() = default;

FeatureList::~FeatureList() = default;

void FeatureList::InitializeFromCommandLine(
    const std::string& enable_features,
    const std::string& disable_features) {
  // Disables first: the first registration of a name wins.
  RegisterOverridesFromCommandLine(disable_features, OVERRIDE_DISABLE_FEATURE);
  RegisterOverridesFromCommandLine(enable_features, OVERRIDE_ENABLE_FEATURE);
  initialized_from_command_line_ = true;
}

void FeatureList::RegisterOverridesFromCommandLine(
    const std::string& feature_list,
    OverrideState state) {
  for (StringPiece element : SplitFeatureListString(feature_list)) {
    StringPiece feature_name = element;
    FieldTrial* trial = nullptr;
    // Nothing is trimmed around "<".
    const size_t trial_start = element.find('<');
    if (trial_start != StringPiece::npos) {
      feature_name = element.substr(0, trial_start);
      trial =
          FieldTrialList::Find(std::string(element.substr(trial_start + 1)));
    }
    RegisterOverride(feature_name, state, trial);
  }
}

void FeatureList::RegisterOverride(StringPiece feature_name,
                                   OverrideState state,
                                   FieldTrial* field_trial) {
  if (feature_name.starts_with("*")) {
    feature_name.remove_prefix(1);
    state = OVERRIDE_USE_DEFAULT;
  }
  RegisterOverrideAsIs(feature_name, state, field_trial);
}

void FeatureList::RegisterOverrideAsIs(StringPiece feature_name,
                                       OverrideState state,
                                       FieldTrial* field_trial) {
  auto [it, inserted] = overrides_.emplace(
      std::string(feature_name),
      OverrideEntry{state, field_trial, field_trial != nullptr});
  if (inserted)
    AddToIndex(&*it);
}

void FeatureList::RegisterFieldTrialOverride(const std::string& feature_name,
                                             OverrideState state,
                                             FieldTrial* field_trial) {
  RegisterOverride(feature_name, state, field_trial);
}

void FeatureList::RegisterExtraFeatureOverrides(
    const std::vector<FeatureOverrideInfo>& extra_overrides) {
  for (const FeatureOverrideInfo& override_info : extra_overrides)
    RegisterOverride(override_info.first.get().name, override_info.second,
                     nullptr);
}

void FeatureList::AssociateReportingFieldTrial(const std::string& feature_name,
                                               OverrideState override_state,
                                               FieldTrial* field_trial) {
  auto it = overrides_.find(feature_name);
  // Callers name features they overrode from the command line; another
  // name has nothing to report through.
  if (it == overrides_.end() || it->second.field_trial)
    return;
  it->second.field_trial = field_trial;
}

bool FeatureList::IsFeatureOverriddenFromCommandLine(
    const std::string& feature_name,
    OverrideState state) const {
  auto it = overrides_.find(feature_name);
  return it != overrides_.end() && it->second.overridden_state == state &&
         !it->second.overridden_by_field_trial;
}

void FeatureList::InitializeFromSharedMemory(
    const PersistentMemoryAllocator* allocator) {
  PersistentMemoryAllocator::Iterator iter(allocator);
  // The parent may write its segment while a child reads it: each record is
  // checked and read from a copy, never in place.
  std::vector<uint64_t> buffer;
  while (const PersistentMemoryAllocator::Reference ref =
             iter.GetNextOfType(FeatureEntry::kPersistentTypeId)) {
    const FeatureEntry* entry =
        internal::CopyPersistentRecord<FeatureEntry>(allocator, ref, &buffer);
    if (!entry)
      continue;
    const uint32_t stored_state = entry->override_state;
    if (stored_state > OVERRIDE_ENABLE_FEATURE)
      continue;
    StringPiece feature_name;
    StringPiece trial_name;
    if (!entry->GetFeatureAndTrialName(&feature_name, &trial_name))
      continue;
    // The record says its state outright; "*" is only the text form's way
    // of saying it, so the name is taken as it stands.
    RegisterOverrideAsIs(feature_name, static_cast<OverrideState>(stored_state),
                         FieldTrialList::Find(std::string(trial_name)));
  }
}

void FeatureList::AddFeaturesToAllocator(
    PersistentMemoryAllocator* allocator) const {
  for (const auto& [name, entry] : overrides_) {
    Pickle pickle;
    pickle.WriteString(name);
    if (entry.field_trial)
      pickle.WriteString(entry.field_trial->trial_name());
    const size_t entry_size = sizeof(FeatureEntry) + pickle.size();
    const PersistentMemoryAllocator::Reference ref =
        allocator->Allocate(entry_size, FeatureEntry::kPersistentTypeId);
    auto* feature_entry = static_cast<FeatureEntry*>(allocator->GetBlockData(
        ref, FeatureEntry::kPersistentTypeId, entry_size));
    // A full segment ends the writing: the overrides left out keep their
    // defaults in the child.
    if (!feature_entry)
      return;
    feature_entry->override_state =
        static_cast<uint32_t>(entry.overridden_state);
    // The allocator refuses anything near 4 GiB, so the size fits.
    feature_entry->pickle_size = static_cast<uint32_t>(pickle.size());
    memcpy(reinterpret_cast<char*>(feature_entry) + sizeof(FeatureEntry),
           pickle.data(), pickle.size());
    allocator->MakeIterable(ref);
  }
}

void FeatureList::GetFeatureOverrides(std::string* enable_overrides,
                                      std::string* disable_overrides) const {
  GetFeatureOverridesImpl(enable_overrides, disable_overrides, false);
}

void FeatureList::GetCommandLineFeatureOverrides(
    std::string* enable_overrides,
    std::string* disable_overrides) const {
  GetFeatureOverridesImpl(enable_overrides, disable_overrides, true);
}

void FeatureList::GetFeatureOverridesImpl(std::string* enable_overrides,
                                          std::string* disable_overrides,
                                          bool command_line_only) const {
  enable_overrides->clear();
  disable_overrides->clear();
  for (const auto& [name, entry] : overrides_) {
    if (command_line_only &&
        (entry.field_trial || entry.overridden_state == OVERRIDE_USE_DEFAULT)) {
      continue;
    }
    std::string element;
    if (entry.overridden_state == OVERRIDE_USE_DEFAULT)
      element = "*";
    element += name;
    if (entry.field_trial) {
      element += "<";
      element += entry.field_trial->trial_name();
    }
    // These lists go to other processes; an element they would read as
    // something else (or not at all) is better left out.
    if (!ReadsBackTheSame(element, name, entry.overridden_state))
      continue;
    std::string* target = entry.overridden_state == OVERRIDE_DISABLE_FEATURE
                              ? disable_overrides
                              : enable_overrides;
    if (!target->empty())
      target->append(",");
    target->append(element);
  }
}

void FeatureList::FinalizeInitialization() {
  field_trial_list_ = FieldTrialList::GetInstance();
  initialized_ = true;
}

bool FeatureList::IsFeatureEnabled(const Feature& feature) const {
  if (const OverrideMap::value_type* found = FindOverride(feature.name)) {
    const OverrideEntry& entry = found->second;
    // The first query of a trial-tied feature reports the trial's group.
    if (entry.field_trial)
      entry.field_trial->group();
    if (entry.overridden_state == OVERRIDE_ENABLE_FEATURE)
      return true;
    if (entry.overridden_state == OVERRIDE_DISABLE_FEATURE)
      return false;
  }
  return feature.default_state == FeatureState::ENABLED_BY_DEFAULT;
}

FieldTrial* FeatureList::GetOverrideTrial(const Feature& feature) const {
  const OverrideMap::value_type* found = FindOverride(feature.name);
  return found ? found->second.field_trial : nullptr;
}

bool FeatureList::TrackFeatureIdentity(const Feature& feature) {
  AutoLock auto_lock(feature_identity_tracker_lock_);
  auto [it, inserted] =
      feature_identity_tracker_.emplace(feature.name, &feature);
  return inserted || it->second == &feature;
}

const FeatureList::OverrideMap::value_type* FeatureList::FindOverride(
    const char* feature_name) const {
  if (index_.empty())
    return nullptr;
  const size_t size = strlen(feature_name);
  const uint64_t hash = HashName(feature_name, size);
  const size_t mask = index_.size() - 1;
  for (size_t i = hash >> index_shift_;; i = (i + 1) & mask) {
    const IndexSlot& slot = index_[i];
    if (!slot.entry)
      return nullptr;
    if (slot.hash == hash && slot.size == size &&
        SameBytes(slot.name, feature_name, size)) {
      return slot.entry;
    }
  }
}

void FeatureList::AddToIndex(const OverrideMap::value_type* entry) {
  if ((index_used_ + 1) * 2 > index_.size()) {
    std::vector<IndexSlot> old = std::move(index_);
    const size_t size = std::max<size_t>(16, old.size() * 2);
    index_.assign(size, IndexSlot{0, nullptr, 0, nullptr});
    index_shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    index_used_ = 0;
    for (const IndexSlot& slot : old) {
      if (slot.entry)
        AddToIndex(slot.entry);
    }
  }
  const std::string& name = entry->first;
  const uint64_t hash = HashName(name.data(), name.size());
  const size_t mask = index_.size() - 1;
  size_t i = hash >> index_shift_;
  while (index_[i].entry)
    i = (i + 1) & mask;
  index_[i] = IndexSlot{hash, name.data(), name.size(), entry};
  ++index_used_;
}

// static
FieldTrial* FeatureList::GetFieldTrial(const Feature& feature) {
  FeatureList* list = GetInstance();
  if (!list) {
    internal::RecordReadBeforeInitialization(feature);
    return nullptr;
  }
  return list->GetOverrideTrial(feature);
}

// static
bool FeatureList::InitializeInstance(const std::string& enable_features,
                                     const std::string& disable_features) {
  return InitializeInstance(enable_features, disable_features, {});
}

// static
bool FeatureList::InitializeInstance(
    const std::string& enable_features,
    const std::string& disable_features,
    const std::vector<FeatureOverrideInfo>& extra_overrides) {
  if (const Feature* early =
          g_initialized_from_accessor.load(std::memory_order_relaxed)) {
    // The feature asked too early, kept for the crash dump.
    char feature_name[128];
    snprintf(feature_name, sizeof(feature_name), "%s", early->name);
    debug::Alias(feature_name);
    CHECK(!g_initialized_from_accessor);
  }

  bool instance_existed_before = false;
  if (FeatureList* current = GetInstance()) {
    if (current->initialized_from_command_line_)
      return false;
    instance_existed_before = true;
  }

  auto feature_list = std::make_unique<FeatureList>();
  feature_list->InitializeFromCommandLine(enable_features, disable_features);
  feature_list->RegisterExtraFeatureOverrides(extra_overrides);
  SetInstance(std::move(feature_list));
  return !instance_existed_before;
}

// static
void FeatureList::SetInstance(std::unique_ptr<FeatureList> instance) {
  instance->FinalizeInitialization();
  Install(instance.release());
}

// static
FeatureList* FeatureList::GetInstance() {
  return g_feature_list_instance.load(std::memory_order_acquire);
}

// static
std::unique_ptr<FeatureList> FeatureList::ClearInstanceForTesting() {
  g_initialized_from_accessor.store(nullptr, std::memory_order_relaxed);
  return std::unique_ptr<FeatureList>(
      g_feature_list_instance.exchange(nullptr, std::memory_order_acq_rel));
}

// static
void FeatureList::RestoreInstanceForTesting(
    std::unique_ptr<FeatureList> instance) {
  Install(instance.release());
}

// static
void FeatureList::Install(FeatureList* list) {
  FeatureList* replaced =
      g_feature_list_instance.exchange(list, std::memory_order_acq_rel);
  if (!replaced)
    return;
  // Lists are only ever added to the chain, so a plain push cannot lose
  // one.
  FeatureList* head = g_retired_lists.load(std::memory_order_relaxed);
  do {
    replaced->next_retired_ = head;
  } while (!g_retired_lists.compare_exchange_weak(
      head, replaced, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace base
