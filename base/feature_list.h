// Features: named on/off switches compiled in with a default state, and the
// process-wide FeatureList of their overrides.
//
//   // In the subsystem's header and source:
//   extern const Feature kMyFeature;
//   const Feature kMyFeature{"MyFeature", FeatureState::DISABLED_BY_DEFAULT};
//   ...
//   if (FeatureList::IsEnabled(kMyFeature)) ...
//
// Overrides come from the enable and disable lists of the command line
// ("A,*B,C<Trial": "*" keeps the default, "<" ties the override to a field
// trial, which the first query of the feature then activates), from code,
// and from field trials. A program installs one list at start-up, before
// other threads query it; after that the list is only read. With no list
// installed every query answers the feature's default, without a lock or
// an allocation; such a query makes a later InitializeInstance fatal,
// because features asked before start-up could have answered wrongly.
#ifndef BASE_FEATURE_LIST_H_
#define BASE_FEATURE_LIST_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_piece.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

class FieldTrial;
class FieldTrialList;
class PersistentMemoryAllocator;

enum class FeatureState : int32_t {
  DISABLED_BY_DEFAULT = 0,
  ENABLED_BY_DEFAULT = 1,
};

// Declared once per feature, as a constant; its address matters only to
// TrackFeatureIdentity.
struct Feature {
  // Static text, the feature's identity in every override list.
  const char* const name;
  const FeatureState default_state;
};

class FeatureList;

namespace internal {

// Written with release order once the list is complete, so that a reader
// that sees the pointer sees the list's contents.
inline constinit std::atomic<FeatureList*> g_feature_list_instance{nullptr};
// The last feature asked while no list was installed.
inline constinit std::atomic<const Feature*> g_initialized_from_accessor{
    nullptr};

inline void RecordReadBeforeInitialization(const Feature& feature) {
  // Only a change is stored, so that threads asking the same feature do not
  // pass the cache line back and forth.
  if (g_initialized_from_accessor.load(std::memory_order_relaxed) != &feature)
    g_initialized_from_accessor.store(&feature, std::memory_order_relaxed);
}

}  // namespace internal

// The record of one override in the segment handed to child processes: two
// 32-bit words, then a pickle of the feature name and, when the override is
// tied to a trial, the trial name. Laid out as the segment stores it; a
// child reads records its parent wrote, so every read is validated.
struct FeatureEntry {
  // The record's type in the segment.
  static constexpr uint32_t kPersistentTypeId = 0x06567CA7;

  // A FeatureList::OverrideState.
  uint32_t override_state;
  // The bytes of the pickle that follows.
  uint32_t pickle_size;

  // Whether a record whose block holds `block_size` usable bytes holds the
  // whole pickle its header announces. Computed in 64 bits: a size near
  // 2^32 from a damaged segment must not wrap.
  bool FitsIn(size_t block_size) const;

  // The feature name, and the trial name (empty when the record has none),
  // viewing the pickle in place. False when the feature name cannot be
  // read.
  [[nodiscard]] bool GetFeatureAndTrialName(StringPiece* feature_name,
                                            StringPiece* trial_name) const;
};

static_assert(sizeof(FeatureEntry) == 8, "the segment's record header");

// The elements of an override list: split at ",", each trimmed of ASCII
// white space, empty ones dropped; "*" and "<" are left in place.
std::vector<StringPiece> SplitFeatureListString(StringPiece input);

class FeatureList {
 public:
  enum OverrideState : int32_t {
    OVERRIDE_USE_DEFAULT = 0,
    OVERRIDE_DISABLE_FEATURE = 1,
    OVERRIDE_ENABLE_FEATURE = 2,
  };

  using FeatureOverrideInfo =
      std::pair<std::reference_wrapper<const Feature>, OverrideState>;

  FeatureList();
  FeatureList(const FeatureList&) = delete;
  FeatureList& operator=(const FeatureList&) = delete;
  ~FeatureList();

  // Registration, before the list is installed. The first registration of
  // a name wins.

  // The disable list first, then the enable list: a name in both ends up
  // disabled. "<Trial" names a trial of the process-wide field-trial list;
  // one that is not registered leaves the override without a trial.
  void InitializeFromCommandLine(const std::string& enable_features,
                                 const std::string& disable_features);
  // A leading "*" in the name means OVERRIDE_USE_DEFAULT, whatever `state`.
  void RegisterOverride(StringPiece feature_name,
                        OverrideState state,
                        FieldTrial* field_trial);
  // For a trial that configures a feature.
  void RegisterFieldTrialOverride(const std::string& feature_name,
                                  OverrideState state,
                                  FieldTrial* field_trial);
  void RegisterExtraFeatureOverrides(
      const std::vector<FeatureOverrideInfo>& extra_overrides);
  // Ties `field_trial` to the feature's override when it has no trial yet:
  // queries then activate the trial, while the override still counts as
  // one from the command line.
  void AssociateReportingFieldTrial(const std::string& feature_name,
                                    OverrideState override_state,
                                    FieldTrial* field_trial);
  // Whether the feature has an override in that state given without a
  // trial.
  bool IsFeatureOverriddenFromCommandLine(const std::string& feature_name,
                                          OverrideState state) const;

  // The overrides of a parent's records in the hand-off segment, each tied
  // to the trial it names in the process-wide field-trial list (none when
  // that trial is not registered). A record is taken as it stands: its
  // name is not read as an override text, so a leading "*" stays part of
  // it. Records that cannot be read, or hold no known state, are skipped.
  void InitializeFromSharedMemory(const PersistentMemoryAllocator* allocator);
  // Writes one record per override, in name order, for a child process;
  // stops at the first that the segment cannot hold.
  void AddFeaturesToAllocator(PersistentMemoryAllocator* allocator) const;

  // The override lists that recreate this list's overrides: every one, or
  // only those without a trial and not OVERRIDE_USE_DEFAULT. Names in order;
  // an override whose element would read back as something else (an empty
  // element, white space at its ends, a "," anywhere, a "<" in the feature
  // name, or a feature name beginning with "*" in an override that is not
  // OVERRIDE_USE_DEFAULT) is left out.
  void GetFeatureOverrides(std::string* enable_overrides,
                           std::string* disable_overrides) const;
  void GetCommandLineFeatureOverrides(std::string* enable_overrides,
                                      std::string* disable_overrides) const;

  // Records the field-trial list and marks this list initialised.
  void FinalizeInitialization();

  // The queries on this list, without the process-wide record.
  bool IsFeatureEnabled(const Feature& feature) const;
  // The trial tied to the feature's override, not activated.
  FieldTrial* GetOverrideTrial(const Feature& feature) const;

  // True when `feature` is the first record seen with its name, or is that
  // record: two records of one name are a declaration error.
  bool TrackFeatureIdentity(const Feature& feature);

  // The feature's state in the installed list, or its default when none is
  // installed. Safe from any thread once the list is installed.
  static bool IsEnabled(const Feature& feature) {
    FeatureList* list =
        internal::g_feature_list_instance.load(std::memory_order_acquire);
    if (!list) {
      internal::RecordReadBeforeInitialization(feature);
      return feature.default_state == FeatureState::ENABLED_BY_DEFAULT;
    }
    return list->IsFeatureEnabled(feature);
  }
  // The trial tied to the feature's override in the installed list.
  static FieldTrial* GetFieldTrial(const Feature& feature);

  // Builds a list from the command-line texts and extra overrides and
  // installs it. A feature asked before is fatal. When the installed list
  // came from the command line it stays and the answer is false; another
  // installed list is replaced (and kept alive: other threads may still be
  // reading it), also answering false. True when no list existed.
  static bool InitializeInstance(const std::string& enable_features,
                                 const std::string& disable_features);
  static bool InitializeInstance(
      const std::string& enable_features,
      const std::string& disable_features,
      const std::vector<FeatureOverrideInfo>& extra_overrides);

  // Installs `instance`, finalising it; a list it replaces is kept alive
  // for the rest of the process.
  static void SetInstance(std::unique_ptr<FeatureList> instance);
  static FeatureList* GetInstance();
  // Detaches the installed list and forgets features asked before any list.
  static std::unique_ptr<FeatureList> ClearInstanceForTesting();
  static void RestoreInstanceForTesting(std::unique_ptr<FeatureList> instance);

 private:
  struct OverrideEntry {
    OverrideState overridden_state;
    // Not owned; trials live as long as their field-trial list.
    FieldTrial* field_trial;
    // Given at registration; a reporting trial attached later leaves it.
    bool overridden_by_field_trial;
  };
  using OverrideMap = std::map<std::string, OverrideEntry>;

  // One slot of the lookup index: queries hash the name and compare (almost
  // always) one key, where the ordered map, kept for the name-ordered
  // writers, would compare several.
  struct IndexSlot {
    uint64_t hash;
    // The override's name, kept here so that a probe reads one cache line.
    const char* name;
    size_t size;
    const OverrideMap::value_type* entry;
  };

  const OverrideMap::value_type* FindOverride(const char* feature_name) const;
  // Registers `feature_name` as it stands, unless it is registered.
  void RegisterOverrideAsIs(StringPiece feature_name,
                            OverrideState state,
                            FieldTrial* field_trial);
  void AddToIndex(const OverrideMap::value_type* entry);
  void RegisterOverridesFromCommandLine(const std::string& feature_list,
                                        OverrideState state);
  void GetFeatureOverridesImpl(std::string* enable_overrides,
                               std::string* disable_overrides,
                               bool command_line_only) const;
  static void Install(FeatureList* list);

  OverrideMap overrides_;
  // Open addressing, linear probing; empty or a power of two in size, at
  // most half full. A name's first slot is its hash's top bits.
  std::vector<IndexSlot> index_;
  size_t index_used_ = 0;
  unsigned index_shift_ = 64;

  Lock feature_identity_tracker_lock_;
  std::map<std::string, const Feature*> feature_identity_tracker_
      GUARDED_BY(feature_identity_tracker_lock_);

  FieldTrialList* field_trial_list_ = nullptr;
  bool initialized_ = false;
  bool initialized_from_command_line_ = false;

  // Lists replaced while installed stay reachable through this chain.
  FeatureList* next_retired_ = nullptr;
};

}  // namespace base

#endif  // BASE_FEATURE_LIST_H_
