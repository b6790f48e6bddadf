// Field trials: named experiments that put this process in one of several
// weighted groups, chosen once for the life of the process.
//
//   // A trial in which 10% of processes take group "Enabled".
//   FieldTrial* trial = FieldTrialList::FactoryGetFieldTrial(
//       "Study", 100, "Default", FieldTrial::ONE_TIME, 0, nullptr, nullptr);
//   const int enabled = trial->AppendGroup("Enabled", 10);
//   if (trial->group() == enabled) ...
//
// Trials are created only through FieldTrialList, the process-wide
// registry, which owns them; the first read of a trial's group through
// group() or group_name() activates it: the list records that once and
// tells its observers. The list also writes and reads the text form of the
// trials ("Trial/Group/" repeated, "*" before an activated trial) that
// forces the same groups in another process.
//
// Every choice a trial makes, and every read of its group name, happens
// under the list's lock, so trials may be shared between threads.
#ifndef BASE_METRICS_FIELD_TRIAL_H_
#define BASE_METRICS_FIELD_TRIAL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/mac/scoped_mach_port.h"
#include "base/memory/read_only_shared_memory_region.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_piece.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

template <class ObserverType>
class ObserverListThreadSafe;
class CommandLine;
class FeatureList;
class PersistentMemoryAllocator;
class PickleIterator;
struct LaunchOptions;

// The parameters of one group of a trial, in key order.
using FieldTrialParams = std::map<std::string, std::string>;

class FieldTrial : public RefCounted<FieldTrial> {
 public:
  using Probability = int;

  // Supplies the entropy of one-time randomised trials: the same trial and
  // seed give the same value in every run of the program.
  class EntropyProvider {
   public:
    virtual ~EntropyProvider();
    // A value in [0, 1).
    virtual double GetEntropyForTrial(const std::string& trial_name,
                                      uint32_t randomization_seed) const = 0;
  };

  enum RandomizationType {
    // Entropy from the list's (or the caller's) EntropyProvider.
    ONE_TIME = 0,
    // A fresh draw in every process.
    PER_RUN = 1,
  };

  // A trial and its group as reported to the outside.
  struct ActiveGroup {
    std::string trial_name;
    std::string group_name;
  };
  using ActiveGroups = std::vector<ActiveGroup>;

  // A trial's state while the list lock is held: the pointers point into
  // the trial and are valid only as long as the lock is.
  struct State {
    const std::string* trial_name = nullptr;
    const std::string* group_name = nullptr;
    bool activated = false;
  };

  FieldTrial(const FieldTrial&) = delete;
  FieldTrial& operator=(const FieldTrial&) = delete;

  // From now on every appended probability counts as 0, in every trial, so
  // that each trial takes its default group. Never undone.
  static void EnableBenchmarking();

  // Adds a group owning the next `group_probability` units of the trial's
  // draw and returns its number (1, 2, ...). The draw picks the first group
  // whose range covers it. On a forced trial, appending the forced group's
  // name returns the forced group's number.
  int AppendGroup(const std::string& name, Probability group_probability);

  const std::string& trial_name() const { return trial_name_; }

  // The chosen group's number and name; both choose the default group when
  // no group was chosen yet, and activate a registered trial.
  int group();
  std::string group_name();
  // The choice as group_name() makes it, without activating the trial.
  std::string GetGroupNameWithoutActivation();

  // Chooses the default group when nothing is chosen yet. `is_locked`
  // tells whether the caller holds the list lock.
  void FinalizeGroupChoice();
  void FinalizeGroupChoice(bool is_locked);

  // Probabilities count as 0 from now on, and a chosen group other than the
  // default becomes the default group. A disabled trial is never reported,
  // listed as active or written to another process.
  void Disable();

  // Fixes the choice (the default group when nothing is chosen) so that
  // later appended groups cannot change it.
  void SetForced();

  // The trial and group, when the trial is activated and enabled.
  bool GetActiveGroup(ActiveGroup* active_group) const;

  // With the list lock held: the state, choosing the default group when
  // needed (without activating). False for a disabled trial unless
  // `include_disabled`.
  bool GetStateWhileLocked(State* field_trial_state, bool include_disabled);

  // Set by the list once the trial is in its registry.
  void SetTrialRegistered();

 private:
  friend class FieldTrialList;
  friend class RefCounted<FieldTrial>;

  // The number no appended group has, for a conflicting default group.
  static constexpr int kNonConflictingGroupNumber = -2;
  static constexpr int kNotFinalized = -1;
  static constexpr int kDefaultGroupNumber = 0;

  FieldTrial(const std::string& trial_name,
             Probability total_probability,
             const std::string& default_group_name,
             double entropy_value);
  virtual ~FieldTrial();

  // The lock of the process-wide list, which guards the choice of every
  // trial; null while no list exists (no trial is then shared).
  static Lock* GetListLock();

  void FinalizeGroupChoiceWhileLocked();
  bool GetActiveGroupWhileLocked(ActiveGroup* active_group) const;
  // `name`, or the group's number as text when the name is empty.
  static std::string GroupNameOrNumber(const std::string& name, int number);

  const std::string trial_name_;
  const Probability divisor_;
  const std::string default_group_name_;
  const Probability random_;

  // The fields below are written under the list lock (when a list exists).
  int64_t accumulated_group_probability_ = 0;
  int next_group_number_ = kDefaultGroupNumber + 1;
  // Read without the lock by the activating accessors once chosen.
  std::atomic<int> group_{kNotFinalized};
  std::string group_name_;
  bool enable_field_trial_ = true;
  bool forced_ = false;
  // Set once, under the list lock; read without it to skip the lock once
  // the trial is active.
  std::atomic<bool> group_reported_{false};
  bool trial_registered_ = false;
  // The trial's record in the hand-off segment for child processes; 0 while
  // it has none.
  uint32_t ref_ = 0;
};

// A parsed element of the trials text.
struct FieldTrialStringEntry {
  StringPiece trial_name;
  StringPiece group_name;
  bool activated = false;
};

// Splits a trials text ("Trial/Group/" repeated, "*" before an activated
// trial, the last "/" optional) into `entries`. False for a malformed text;
// the elements read before the fault stay in `entries`.
[[nodiscard]] bool ParseFieldTrialsString(
    StringPiece trials_string,
    std::vector<FieldTrialStringEntry>* entries);

// The record of one trial in the segment handed to child processes: two
// 32-bit words, then a pickle of the trial name, the group name and the
// group's parameters as alternating keys and values. Laid out as the
// segment stores it; a child reads records written by its parent, so the
// pickle is validated on every read.
struct FieldTrialEntry {
  // The record's type in the segment.
  static constexpr uint32_t kPersistentTypeId = 0xABA17E15;

  // 1 once the trial was activated in the writing process, which may set it
  // while readers look.
  std::atomic<uint32_t> activated;
  // The bytes of the pickle that follows.
  uint32_t pickle_size;

  // Whether a record whose block holds `block_size` usable bytes holds the
  // whole pickle its header announces. Computed in 64 bits: a size near
  // 2^32 from a damaged segment must not wrap.
  bool FitsIn(size_t block_size) const;

  // The trial and group names, viewing the pickle in place. False when
  // either cannot be read.
  [[nodiscard]] bool GetTrialAndGroupName(StringPiece* trial_name,
                                          StringPiece* group_name) const;

  // The parameters stored after the names into `params` (later keys
  // replace earlier equal ones). False when the names cannot be read or
  // the last key has no value; the pairs read before stay in `params`.
  [[nodiscard]] bool GetParams(FieldTrialParams* params) const;

 private:
  // A reader over the pickle after the header.
  PickleIterator GetPickleIterator() const;
  static bool ReadStringPair(PickleIterator* iter,
                             StringPiece* trial_name,
                             StringPiece* group_name);
};

static_assert(sizeof(FieldTrialEntry) == 8, "the segment's record header");

// The segment a parent hands its children: its size, and the rendezvous
// key of its send right (the bytes "fldt").
inline constexpr size_t kFieldTrialRegionSize = 0x20000;
inline constexpr uint32_t kFieldTrialPortKey = 0x666C6474;

// The hand-off text a child finds on its command line for the segment:
// the rendezvous key, the region's guid (high, then low 64 bits) and its
// size, in decimal, joined by ",".
std::string SerializeSharedMemoryRegionMetadata(
    const ReadOnlySharedMemoryRegion& region);
// The region a hand-off text names, its right taken from the parent
// through the rendezvous. Invalid for a text that is not four numbers, a
// key other than kFieldTrialPortKey (no right is taken then), the null
// guid, a size out of range, an unreachable parent or a missing right,
// and for a right that is not a read-only memory entry (it is released).
ReadOnlySharedMemoryRegion DeserializeSharedMemoryRegionMetadata(
    const std::string& switch_value);

namespace internal {

// DeserializeSharedMemoryRegionMetadata with the rights coming from
// `take_send_right` (called at most once, with the key, and only once the
// whole text has been read), so that the text can be exercised without a
// parent.
using TakeSendRightFunction = mac::ScopedMachSendRight (*)(uint32_t key);
ReadOnlySharedMemoryRegion DeserializeSharedMemoryRegionMetadata(
    const std::string& switch_value,
    TakeSendRightFunction take_send_right);

}  // namespace internal

class FieldTrialList {
 public:
  // Told of each trial's activation: the synchronous observer at once on the
  // activating thread, the others on their own sequences.
  class Observer {
   public:
    virtual void OnFieldTrialGroupFinalized(const std::string& trial_name,
                                            const std::string& group_name) = 0;

   protected:
    virtual ~Observer();
  };

  // A caller's encoding of every name, key and value in the parameter text.
  using EscapeDataFunc = std::string (*)(const std::string&);

  // Becomes the process-wide list, replacing any earlier one (which keeps
  // running, no longer reachable through the static operations).
  explicit FieldTrialList(
      std::unique_ptr<const FieldTrial::EntropyProvider> entropy_provider);
  FieldTrialList(const FieldTrialList&) = delete;
  FieldTrialList& operator=(const FieldTrialList&) = delete;
  ~FieldTrialList();

  // The process-wide list, or null. Every static operation below does
  // nothing, or answers null, -1, 0, false or empty, without one.
  static FieldTrialList* GetInstance();
  // Detaches the process-wide list and returns it.
  static FieldTrialList* BackupInstanceForTesting();
  static void RestoreInstanceForTesting(FieldTrialList* instance);

  static const FieldTrial::EntropyProvider*
  GetEntropyProviderForOneTimeRandomization();

  // The registered trial of that name, or a new one with a draw from its
  // randomisation, registered when a list exists (else owned by nobody).
  // An existing trial must be forced (a fatal check). `default_group_number`,
  // when given, receives 0, or for an existing trial whose default group
  // differs: the chosen group's number when it bears
  // `default_group_name`, else -2. One-time randomisation without an
  // entropy provider is a fatal check.
  static FieldTrial* FactoryGetFieldTrial(
      const std::string& trial_name,
      FieldTrial::Probability total_probability,
      const std::string& default_group_name,
      FieldTrial::RandomizationType randomization_type,
      uint32_t randomization_seed,
      int* default_group_number,
      const FieldTrial::EntropyProvider* override_entropy_provider);
  static FieldTrial* FactoryGetFieldTrialDefaultSeed(
      const std::string& trial_name,
      FieldTrial::Probability total_probability,
      const std::string& default_group_name,
      FieldTrial::RandomizationType randomization_type,
      int* default_group_number);

  // A trial forced to `group_name`, or the existing one when it already
  // chose that group. Null when either name is empty, no list exists, or
  // the existing trial chose another group.
  static FieldTrial* CreateFieldTrial(const std::string& name,
                                      const std::string& group_name);

  // Lookups; FindValue and FindFullName activate the trial.
  static FieldTrial* Find(const std::string& trial_name);
  static int FindValue(const std::string& trial_name);
  static std::string FindFullName(const std::string& trial_name);
  static bool TrialExists(const std::string& trial_name);
  // Registered, activated and enabled.
  static bool IsTrialActive(const std::string& trial_name);
  static size_t GetFieldTrialCount();
  // The registry: the trials live as long as the list.
  static std::map<std::string, FieldTrial*> CopyRegisteredTrials();
  // Appends every activated, enabled trial in name order.
  static void GetActiveFieldTrialGroups(
      FieldTrial::ActiveGroups* active_groups);

  // "Trial/Group/" for every active trial.
  static void StatesToString(std::string* output);
  // The text form of every registered trial ("*" before activated ones);
  // disabled ones only when `include_disabled`. Appends to `output`.
  static void AllStatesToString(std::string* output, bool include_disabled);
  // "Trial.Group:key/value/key/value" for every trial whose chosen group has
  // parameters, joined by ",", every part passed through `encode_data_func`.
  static std::string AllParamsToString(bool include_disabled,
                                       EscapeDataFunc encode_data_func);
  // Appends the activated elements of a trials text; nothing when it is
  // malformed.
  static void GetActiveFieldTrialGroupsFromString(
      const std::string& trials_string,
      FieldTrial::ActiveGroups* active_groups);
  // Forces the trials of a trials text, activating the "*" ones; trials in
  // `ignored_trial_names` are skipped with a warning. False for a malformed
  // text, or at the first element that names an existing trial with
  // another group (the trials forced before it stay).
  [[nodiscard]] static bool CreateTrialsFromString(
      const std::string& trials_string,
      const std::set<std::string>& ignored_trial_names);

  // Registers an observer told on the calling sequence. False when no list
  // exists or the calling thread runs no sequence (nothing registered).
  [[nodiscard]] static bool AddObserver(Observer* observer);
  static void RemoveObserver(Observer* observer);
  // The one observer called on the activating thread before the others are
  // told; not owned.
  static void SetSynchronousObserver(Observer* observer);
  static void RemoveSynchronousObserver(Observer* observer);

  // Activates the trial once, marks its record, and tells the observers
  // (FieldTrial calls it).
  static void NotifyFieldTrialGroupSelection(FieldTrial* field_trial);
  // A registered trial has chosen its default group: it gets its record
  // (FieldTrial calls it; `is_locked` tells whether it holds the list lock).
  static void OnGroupFinalized(bool is_locked, FieldTrial* field_trial);

  // Records in the hand-off segment for child processes. The list holds
  // the segment's allocator once the hand-off is prepared (a writable one
  // in a parent, a read-only one over the parent's segment in a child);
  // while it holds a writable one, every trial gets a record when its
  // group is settled and the record is marked when the trial activates.
  // A full segment leaves a trial without a record, silently; a later
  // write tries again.

  // With the list lock held: writes the trial's record (name, group and
  // the group's parameters) unless it has one, the trial is disabled, or
  // `allocator` is null or read-only.
  static void AddToAllocatorWhileLocked(PersistentMemoryAllocator* allocator,
                                        FieldTrial* field_trial);
  // With the list lock held: marks the trial's record activated, writing
  // the record first when it has none. Nothing without a writable
  // allocator.
  static void ActivateFieldTrialEntryWhileLocked(FieldTrial* field_trial);
  // Writes a record for every registered trial that has none.
  static void AddTrialsToAllocator(PersistentMemoryAllocator* allocator);

  // The parameters stored in the trial's record. False without an
  // allocator or a record, or for a record that is too short for its
  // pickle or cut short inside it.
  [[nodiscard]] static bool GetParamsFromSharedMemory(FieldTrial* field_trial,
                                                      FieldTrialParams* params);
  // Rewrites every readable record without its parameters; the trial then
  // names the new record, and the old one is no longer iterable.
  static void ClearParamsFromSharedMemoryForTesting();

  // Gives the list the allocator the hand-off paths install, replacing an
  // earlier one.
  static void SetFieldTrialAllocatorForTesting(
      std::unique_ptr<PersistentMemoryAllocator> allocator);

  // Handing the state to a child process.
  //
  // A parent prepares the segment once, before its first launch: a
  // read-only region of kFieldTrialRegionSize bytes holding a record for
  // every registered trial and every override of the installed feature
  // list, kept current from then on. The child receives the region's send
  // right through the rendezvous and the hand-off text on its command line,
  // and adopts the segment read-only. A process holding no region of its
  // own (no list, or a child that adopted its parent's) passes plain
  // switches instead: "force-fieldtrials" and the feature switches.
  //
  //   // Parent:
  //   FieldTrialList::CopyFieldTrialStateToFlags(
  //       "field-trial-handle", switches::kEnableFeatures,
  //       switches::kDisableFeatures, &child_command_line);
  //   FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&options);
  //   // Child, with its list in place:
  //   FieldTrialList::CreateTrialsFromCommandLine(command_line,
  //                                               "field-trial-handle");
  //   FieldTrialList::CreateFeaturesFromCommandLine(
  //       command_line, switches::kEnableFeatures,
  //       switches::kDisableFeatures, feature_list.get());

  // Makes the segment and its read-only region unless the list holds an
  // allocator already. Failing to make or map it ends the process as out
  // of memory.
  static void InstantiateFieldTrialAllocatorIfNeeded();
  // Adds the region's send right, copied so that this process keeps its
  // own, under kFieldTrialPortKey unless the key is taken. Nothing for a
  // process holding no region of its own.
  static void PopulateLaunchOptionsWithFieldTrialState(LaunchOptions* options);
  // Appends to `command_line` the hand-off text under `handle_switch` and
  // the command-line feature overrides (the others travel in the region),
  // or, for a process holding no region of its own, every override and
  // "force-fieldtrials" with every trial. Each switch only when its value
  // is not empty.
  static void CopyFieldTrialStateToFlags(StringPiece handle_switch,
                                         StringPiece enable_features_switch,
                                         StringPiece disable_features_switch,
                                         CommandLine* command_line);

  // Adopts the region named under `handle_switch` and forces the trials of
  // "force-fieldtrials", each when present, recording the outcomes in
  // "ChildProcess.FieldTrials.CreateFromShmemSuccess" and
  // "ChildProcess.FieldTrials.CreateFromSwitchSuccess". Neither failure
  // stops the process.
  static void CreateTrialsFromCommandLine(const CommandLine& command_line,
                                          StringPiece handle_switch);
  // Adopts the region a hand-off text names.
  [[nodiscard]] static bool CreateTrialsFromSwitchValue(
      const std::string& switch_value);
  // Maps the first kFieldTrialRegionSize bytes of `region` read-only and
  // adopts them; false for a smaller region or one that cannot be mapped.
  [[nodiscard]] static bool CreateTrialsFromSharedMemoryRegion(
      const ReadOnlySharedMemoryRegion& region);
  // Makes the segment in `mapping` the list's read-only allocator and
  // forces every trial recorded in it, activating the ones marked. False
  // at the first record that cannot be read or names a trial that exists
  // with another group; the trials forced before it stay.
  [[nodiscard]] static bool CreateTrialsFromSharedMemoryMapping(
      ReadOnlySharedMemoryMapping mapping);

  // Fills `feature_list` from the adopted segment's override records, or,
  // without one, from the two switches (missing ones read as empty).
  static void CreateFeaturesFromCommandLine(const CommandLine& command_line,
                                            StringPiece enable_features_switch,
                                            StringPiece disable_features_switch,
                                            FeatureList* feature_list);
  // Appends the trials that were active in the parent when this process
  // asked: from the segment's activated words (read now), or, without a
  // segment, the "*" elements of "force-fieldtrials".
  static void GetInitiallyActiveFieldTrials(
      const CommandLine& command_line,
      FieldTrial::ActiveGroups* active_groups);

  // A second read-only region over the list's segment; invalid without a
  // list or a region of its own.
  static ReadOnlySharedMemoryRegion DuplicateFieldTrialSharedMemoryForTesting();
  // Every trial record of `allocator` (with at least its header), in the
  // order they were made iterable.
  static std::vector<const FieldTrialEntry*>
  GetAllFieldTrialsFromPersistentAllocator(
      const PersistentMemoryAllocator& allocator);

 private:
  // Adds the list's reference to the trial. Both factories look the name
  // up and register in one hold of the lock, so that two threads creating
  // one trial get the same object.
  void RegisterWhileLocked(FieldTrial* trial) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  FieldTrial* PreLockedFind(const std::string& name)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  friend class FieldTrial;

  // Guards the registry and, for every trial, its choice. Taken before the
  // parameter associator's lock; never held while observers run or while
  // a trial's activating accessors are called.
  Lock lock_;
  std::map<std::string, FieldTrial*> registered_ GUARDED_BY(lock_);
  const std::unique_ptr<const FieldTrial::EntropyProvider> entropy_provider_;
  const scoped_refptr<ObserverListThreadSafe<Observer>> observer_list_;
  std::atomic<Observer*> synchronous_observer_{nullptr};
  // The hand-off segment's allocator; null until the hand-off is prepared
  // or adopted.
  std::unique_ptr<PersistentMemoryAllocator> field_trial_allocator_
      GUARDED_BY(lock_);
  // The read-only region over that segment that children receive; invalid
  // unless this process made the segment. Destroyed before the allocator.
  ReadOnlySharedMemoryRegion readonly_allocator_region_ GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_METRICS_FIELD_TRIAL_H_
