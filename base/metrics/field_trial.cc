/*
 * Assigns trials to groups by a weighted draw, keeps the trials in one process-wide list and
 * carries their state to child processes. A trial draws its number when built; groups appended in
 * order use up the range until one passes the number, and otherwise the default group is taken.
 * Reading the group activates the trial: that is marked once, copied to the shared segment and
 * told to observers. A parent writes trials as records into shared memory and names the segment on
 * the command line; a child reads them back as forced trials. The list's lock guards trials and
 * segment alike.
 */
#include "base/metrics/field_trial.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/base_switches.h"
#include "base/check.h"
#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/mac/mach_port_rendezvous.h"
#include "base/metrics/boolean_histogram.h"
#include "base/metrics/field_trial_param_associator.h"
#include "base/metrics/internal/persistent_record_copy.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/observer_list_threadsafe.h"
#include "base/pickle.h"
#include "base/process/launch.h"
#include "base/process/memory.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace base {

namespace {

// The release store of the pointer pairs with the acquire load in GetInstance, so a thread that
// sees the list also sees its constructed members.
constinit std::atomic<FieldTrialList*> g_field_trial_list{nullptr};
// Read at each AppendGroup call, so switching it on affects groups appended afterwards and leaves
// choices already made alone.
constinit std::atomic<bool> g_benchmarking{false};

// The divisor of trials forced by name.
constexpr FieldTrial::Probability kForcedTotalProbability = 100;

// The trial's draw: its entropy scaled to the divisor. The small addend
// moves products that fall a hair below a whole number onto it (100 x 0.57
// is 56.99999...); the clamp keeps an entropy of 1.0 inside the last unit.
int RandomValueFor(FieldTrial::Probability divisor, double entropy_value) {
  // With divisor 100 and entropy 0.57 the sum is just above 57 and truncates to 57 instead of 56.
  double product = static_cast<double>(divisor) * entropy_value + 1e-8;
  // A provider answering more than 1 must not overflow the conversion.
  product = std::min(product, static_cast<double>(divisor));
  // Entropy 1.0 with divisor 100 gives 100 after the first clamp and 99 here. A draw of 100 could
  // not be passed by groups that add up to exactly 100.
  return std::min(static_cast<int>(product), divisor - 1);
}

// Holds the list lock when a list exists. A trial built while there is none
// is reachable by its creator alone, so its fields need no lock. The
// analysis cannot follow a lock that may be absent, so it is told nothing.
class ScopedListLock {
 public:
  // A null `lock` turns both constructor and destructor into no-ops. The pointer is read once and
  // kept, so the destructor releases the same lock that was acquired, even if the process-wide
  // list changes in between.
  explicit ScopedListLock(Lock* lock) NO_THREAD_SAFETY_ANALYSIS : lock_(lock) {
    if (lock_)
      lock_->Acquire();
  }
  ScopedListLock(const ScopedListLock&) = delete;
  ScopedListLock& operator=(const ScopedListLock&) = delete;
  ~ScopedListLock() NO_THREAD_SAFETY_ANALYSIS {
    if (lock_)
      lock_->Release();
  }

 private:
  Lock* const lock_;
};

double DrawEntropy(const std::string& trial_name,
                   FieldTrial::RandomizationType randomization_type,
                   uint32_t randomization_seed,
                   const FieldTrial::EntropyProvider* entropy_provider) {
  // A per-run trial draws anew in each process run and uses neither the seed nor the provider.
  // Other kinds need a provider, and having none is fatal.
  if (randomization_type == FieldTrial::PER_RUN)
    return RandDouble();
  CHECK(entropy_provider);
  return entropy_provider->GetEntropyForTrial(trial_name, randomization_seed);
}

using Reference = PersistentMemoryAllocator::Reference;

// A new record holding `pickle`, not yet iterable; 0 when the segment
// cannot hold it.
Reference WriteEntry(PersistentMemoryAllocator* allocator,
                     const Pickle& pickle,
                     uint32_t activated) {
  // The pickled bytes follow the fixed header without a gap; GetPickleIterator looks for them at
  // the same place.
  const size_t entry_size = sizeof(FieldTrialEntry) + pickle.size();
  const Reference ref =
      allocator->Allocate(entry_size, FieldTrialEntry::kPersistentTypeId);
  // `ref` is not tested by itself: the null test on the block covers a failed allocation too.
  auto* entry = static_cast<FieldTrialEntry*>(allocator->GetBlockData(
      ref, FieldTrialEntry::kPersistentTypeId, entry_size));
  if (!entry)
    return PersistentMemoryAllocator::kNullReference;
  // Relaxed order is enough, because iteration cannot find the record until the caller passes it
  // to MakeIterable.
  entry->activated.store(activated, std::memory_order_relaxed);
  // The allocator refuses anything near 4 GiB, so the size fits.
  entry->pickle_size = static_cast<uint32_t>(pickle.size());
  memcpy(reinterpret_cast<char*>(entry) + sizeof(*entry), pickle.data(),
         pickle.size());
  return ref;
}

// The segment's name, also that of its tracking histograms.
constexpr char kAllocatorName[] = "FieldTrialAllocator";

// Handed as a function to the parser of the switch text, which calls it once the text has proved
// well formed. A process without a rendezvous client gets an invalid right, which the parser turns
// into an invalid region.
mac::ScopedMachSendRight TakeSendRightFromParent(uint32_t key) {
  MachPortRendezvousClient* client = MachPortRendezvousClient::GetInstance();
  if (!client)
    return mac::ScopedMachSendRight();
  return client->TakeSendRight(key);
}

}  // namespace

FieldTrial::EntropyProvider::~EntropyProvider() = default;

// The draw is fixed here: total 100 and entropy 0.3 give 30. From then on the result depends just
// on the order and size of the groups appended, and on whether the trial is disabled or
// benchmarking is on.
FieldTrial::FieldTrial(const std::string& trial_name,
                       Probability total_probability,
                       const std::string& default_group_name,
                       double entropy_value)
    : trial_name_(trial_name),
      divisor_(total_probability),
      default_group_name_(default_group_name),
      random_(RandomValueFor(total_probability, entropy_value)) {}

FieldTrial::~FieldTrial() = default;

// static
void FieldTrial::EnableBenchmarking() {
  g_benchmarking.store(true, std::memory_order_relaxed);
}

// Groups take consecutive slices of the range 0 to divisor - 1. With a draw of 30, a first group
// of 20 brings the sum to 20 and loses; a second group of 20 brings it to 40 and wins. Reordering
// the calls therefore changes who gets which group, even with equal weights.
int FieldTrial::AppendGroup(const std::string& name,
                            Probability group_probability) {
  ScopedListLock lock(GetListLock());
  if (forced_) {
    // Every other name still gets a number of its own, so that callers
    // comparing numbers never mistake it for the forced group.
    if (name == group_name_)
      return group_.load(std::memory_order_relaxed);
    return next_group_number_++;
  }
  // While nothing is chosen the sum is at most the draw, so adding 0 cannot make a group win. The
  // trial then ends in the default group, unless a group had won before.
  if (g_benchmarking.load(std::memory_order_relaxed) || !enable_field_trial_)
    group_probability = 0;
  accumulated_group_probability_ += group_probability;
  // The comparison is strict because draws start at 0: a first group of 20 wins for draws 0 to 19,
  // exactly 20 of them, and a group of 0 wins for none.
  if (group_.load(std::memory_order_relaxed) == kNotFinalized &&
      accumulated_group_probability_ > random_) {
    // The name is written before the number is released, and both under the lock. No shared record
    // is written at this point; that happens at activation or when the trials are copied to the
    // segment.
    group_name_ = GroupNameOrNumber(name, next_group_number_);
    group_.store(next_group_number_, std::memory_order_release);
  }
  return next_group_number_++;
}

// Reading the number ends the choice: if no group has won yet, the default group does, and groups
// appended later can't win. The choice must come before the notification, which copies the group
// name for the observers. A trial that was built without a list is not registered and so activates
// nothing.
int FieldTrial::group() {
  FinalizeGroupChoice(false);
  if (trial_registered_)
    FieldTrialList::NotifyFieldTrialGroupSelection(this);
  return group_.load(std::memory_order_acquire);
}

std::string FieldTrial::group_name() {
  // Called for its effects, settling and activating the trial; the number is not needed.
  group();
  // Disable may still move the choice to the default group.
  ScopedListLock lock(GetListLock());
  return group_name_;
}

// Settles the choice like group_name() but neither marks the trial active nor tells observers.
// Groups still have to be appended before this call to take part.
std::string FieldTrial::GetGroupNameWithoutActivation() {
  FinalizeGroupChoice(false);
  ScopedListLock lock(GetListLock());
  return group_name_;
}

void FieldTrial::FinalizeGroupChoice() {
  FinalizeGroupChoice(false);
}

void FieldTrial::FinalizeGroupChoice(bool is_locked) {
  // A choice, once made, only ever moves to the default group (Disable), so
  // a chosen trial needs no lock here.
  if (group_.load(std::memory_order_acquire) != kNotFinalized)
    return;
  // The lock is not recursive, so a caller that already holds it must pass true; acquiring it a
  // second time would deadlock.
  ScopedListLock lock(is_locked ? nullptr : GetListLock());
  FinalizeGroupChoiceWhileLocked();
}

void FieldTrial::FinalizeGroupChoiceWhileLocked() {
  // Tested again under the lock, since another thread may have settled the choice after the
  // unlocked test in the caller.
  if (group_.load(std::memory_order_relaxed) != kNotFinalized)
    return;
  accumulated_group_probability_ = divisor_;
  group_name_ = GroupNameOrNumber(default_group_name_, kDefaultGroupNumber);
  // Must be stored before OnGroupFinalized runs. That call asks for the trial's state, which comes
  // back into this method; the test at the top then ends the recursion.
  group_.store(kDefaultGroupNumber, std::memory_order_release);
  if (trial_registered_)
    FieldTrialList::OnGroupFinalized(/*is_locked=*/true, this);
}

void FieldTrial::Disable() {
  ScopedListLock lock(GetListLock());
  // Also takes effect on a trial without a choice yet: AppendGroup now counts further groups as 0,
  // so the default group gets it. The activation mark is left alone, and the queries for active
  // groups test this flag in addition to it.
  enable_field_trial_ = false;
  // A choice already named like the default keeps its number: a forced
  // default group may carry another number than 0.
  if (group_.load(std::memory_order_relaxed) != kNotFinalized &&
      group_name_ != default_group_name_) {
    group_name_ = GroupNameOrNumber(default_group_name_, kDefaultGroupNumber);
    group_.store(kDefaultGroupNumber, std::memory_order_release);
  }
}

void FieldTrial::SetForced() {
  ScopedListLock lock(GetListLock());
  if (forced_)
    return;
  // Freezes the result of the groups appended so far, or the default group if none has won.
  // Afterwards AppendGroup just returns numbers, so the groups that should compete must be added
  // before this call.
  FinalizeGroupChoiceWhileLocked();
  forced_ = true;
}

bool FieldTrial::GetActiveGroup(ActiveGroup* active_group) const {
  ScopedListLock lock(GetListLock());
  return GetActiveGroupWhileLocked(active_group);
}

// Fills `active_group` with copies, so the result may be used after the lock is released. On false
// it is left untouched, which is the case for trials that are not activated or have been disabled.
bool FieldTrial::GetActiveGroupWhileLocked(ActiveGroup* active_group) const {
  if (!group_reported_.load(std::memory_order_relaxed) || !enable_field_trial_)
    return false;
  active_group->trial_name = trial_name_;
  active_group->group_name = group_name_;
  return true;
}

bool FieldTrial::GetStateWhileLocked(State* field_trial_state,
                                     bool include_disabled) {
  if (!include_disabled && !enable_field_trial_)
    return false;
  // Asking for the state settles a trial that has not chosen yet, but does not activate it. This
  // is why listing all trials must wait until their groups are appended.
  FinalizeGroupChoiceWhileLocked();
  // The state points at the trial's own strings. Disable can rewrite the group name, so the
  // pointers must be used, or the strings copied, before the lock is released.
  field_trial_state->trial_name = &trial_name_;
  field_trial_state->group_name = &group_name_;
  field_trial_state->activated =
      group_reported_.load(std::memory_order_relaxed);
  return true;
}

// Set by RegisterWhileLocked. From then on settling the choice writes a shared record if there is
// a segment, and group() notifies observers.
void FieldTrial::SetTrialRegistered() {
  trial_registered_ = true;
}

// static
Lock* FieldTrial::GetListLock() {
  FieldTrialList* list = FieldTrialList::GetInstance();
  return list ? &list->lock_ : nullptr;
}

// static
std::string FieldTrial::GroupNameOrNumber(const std::string& name, int number) {
  // An empty name with number 2 becomes "2". A settled trial thus has a group name that is not
  // empty, and CreateFieldTrial can treat an empty one as not chosen yet.
  return name.empty() ? NumberToString(number) : name;
}

// Turns "*A/x/B/y" into A in x, activated, and B in y, not activated. The entries are views into
// `trials_string`, which must outlive them. On a malformed text it returns false, and entries
// parsed before the bad element stay in the vector. An empty text succeeds with no entries.
bool ParseFieldTrialsString(StringPiece trials_string,
                            std::vector<FieldTrialStringEntry>* entries) {
  const size_t length = trials_string.length();
  size_t next_item = 0;
  while (next_item < length) {
    const size_t name_end = trials_string.find('/', next_item);
    // Every element needs a name and a "/" after it: "A" alone and "/x/" are both refused.
    if (name_end == StringPiece::npos || name_end == next_item)
      return false;
    size_t group_name_end = trials_string.find('/', name_end + 1);
    if (group_name_end == name_end + 1)
      return false;
    // The closing "/" of the last element is optional.
    if (group_name_end == StringPiece::npos)
      group_name_end = length;

    FieldTrialStringEntry entry;
    if (trials_string[next_item] == '*') {
      if (name_end == next_item + 1)
        return false;
      entry.activated = true;
      ++next_item;
    }
    entry.trial_name = trials_string.substr(next_item, name_end - next_item);
    entry.group_name =
        trials_string.substr(name_end + 1, group_name_end - name_end - 1);
    entries->push_back(entry);
    // Steps over the "/". Where the closing "/" was left out this lands one past the length, and
    // the loop ends.
    next_item = group_name_end + 1;
  }
  return true;
}

bool FieldTrialEntry::FitsIn(size_t block_size) const {
  // Added in 64 bits: `pickle_size` is read from the record and may be close to the 32-bit limit,
  // where a 32-bit sum would wrap to a small number and pass.
  return uint64_t{sizeof(FieldTrialEntry)} + pickle_size <= block_size;
}

// The names are views into the record's bytes, not copies. When the record was copied to a buffer,
// they last until that buffer is changed or reused.
bool FieldTrialEntry::GetTrialAndGroupName(StringPiece* trial_name,
                                           StringPiece* group_name) const {
  PickleIterator iter = GetPickleIterator();
  return ReadStringPair(&iter, trial_name, group_name);
}

bool FieldTrialEntry::GetParams(FieldTrialParams* params) const {
  // The payload is trial name, group name, then key and value in turn. There is no separate way to
  // the parameters, so the two names are read first and dropped.
  PickleIterator iter = GetPickleIterator();
  StringPiece trial_name;
  StringPiece group_name;
  if (!ReadStringPair(&iter, &trial_name, &group_name))
    return false;
  while (true) {
    StringPiece key;
    StringPiece value;
    // Running out of data where a key would start is the normal end of the record, also for one
    // with no parameters. On a false result further down, pairs read before the break are already
    // in `params`.
    if (!iter.ReadStringPiece(&key))
      return true;
    // An empty key at the end is what a writer's padding reads as; a named
    // key without its value means the record was cut short.
    if (!iter.ReadStringPiece(&value))
      return key.empty();
    (*params)[std::string(key)] = std::string(value);
  }
}

PickleIterator FieldTrialEntry::GetPickleIterator() const {
  // The iterator keeps only the payload's place and size, not the view.
  const Pickle pickle(reinterpret_cast<const char*>(this) + sizeof(*this),
                      pickle_size);
  return PickleIterator(pickle);
}

// static
bool FieldTrialEntry::ReadStringPair(PickleIterator* iter,
                                     StringPiece* trial_name,
                                     StringPiece* group_name) {
  return iter->ReadStringPiece(trial_name) && iter->ReadStringPiece(group_name);
}

FieldTrialList::Observer::~Observer() = default;

FieldTrialList::FieldTrialList(
    std::unique_ptr<const FieldTrial::EntropyProvider> entropy_provider)
    : entropy_provider_(std::move(entropy_provider)),
      observer_list_(MakeRefCounted<ObserverListThreadSafe<Observer>>(
          ObserverListPolicy::EXISTING_ONLY)) {
  // Done last, after the members are built, because other threads may use the list as soon as the
  // pointer is visible.
  g_field_trial_list.store(this, std::memory_order_release);
}

// Gives back the reference that RegisterWhileLocked took for each trial. A trial lives on if
// someone else holds a reference; otherwise pointers from Find or the factory end here.
FieldTrialList::~FieldTrialList() {
  AutoLock auto_lock(lock_);
  for (auto& [name, trial] : registered_)
    trial->Release();
  registered_.clear();
  // A newer list may have replaced this one; it stays the process-wide
  // list.
  FieldTrialList* self = this;
  g_field_trial_list.compare_exchange_strong(self, nullptr,
                                             std::memory_order_acq_rel);
}

// static
FieldTrialList* FieldTrialList::GetInstance() {
  return g_field_trial_list.load(std::memory_order_acquire);
}

// static
FieldTrialList* FieldTrialList::BackupInstanceForTesting() {
  // Hides the list without destroying it. Until RestoreInstanceForTesting puts it back, code
  // behaves as in a process that has no list.
  return g_field_trial_list.exchange(nullptr, std::memory_order_acq_rel);
}

// static
void FieldTrialList::RestoreInstanceForTesting(FieldTrialList* instance) {
  g_field_trial_list.store(instance, std::memory_order_release);
}

// static
const FieldTrial::EntropyProvider*
FieldTrialList::GetEntropyProviderForOneTimeRandomization() {
  // The provider belongs to the list, so the returned pointer must not be used after the list is
  // gone.
  FieldTrialList* list = GetInstance();
  return list ? list->entropy_provider_.get() : nullptr;
}

// static
FieldTrial* FieldTrialList::FactoryGetFieldTrial(
    const std::string& trial_name,
    FieldTrial::Probability total_probability,
    const std::string& default_group_name,
    FieldTrial::RandomizationType randomization_type,
    uint32_t randomization_seed,
    int* default_group_number,
    const FieldTrial::EntropyProvider* override_entropy_provider) {
  // Set before anything else, so the paths that build a new trial leave the default number in
  // place. Just an existing forced trial can change it.
  if (default_group_number)
    *default_group_number = FieldTrial::kDefaultGroupNumber;

  FieldTrialList* list = GetInstance();
  if (!list) {
    // Nobody else can find the trial: it belongs to the caller alone.
    return new FieldTrial(
        trial_name, total_probability, default_group_name,
        DrawEntropy(trial_name, randomization_type, randomization_seed,
                    override_entropy_provider));
  }

  // Held from the lookup to the registration, so two threads asking for the same name cannot both
  // build a trial.
  AutoLock auto_lock(list->lock_);
  if (FieldTrial* existing_trial = list->PreLockedFind(trial_name)) {
    // Asking twice for a name is allowed just for a trial that has been forced. For any other
    // trial the second call is fatal, since its groups would be appended to a trial that is
    // already in use.
    CHECK(existing_trial->forced_);
    // Tells the caller which number stands for its own default group. Take a trial forced to "B"
    // from outside: a caller whose default is "B" keeps the default number, while one whose
    // default is "A" gets the non-conflicting number, which must not be taken for the active
    // group. If the trial had default "A" and was then forced in "B", a caller with default "B"
    // gets the number of that group.
    if (default_group_number &&
        default_group_name != existing_trial->default_group_name_) {
      *default_group_number =
          default_group_name == existing_trial->group_name_
              ? existing_trial->group_.load(std::memory_order_relaxed)
              : FieldTrial::kNonConflictingGroupNumber;
    }
    return existing_trial;
  }
  // The draw is made while the list's lock is held, so an entropy provider must not call back into
  // list methods that take the lock.
  auto* trial = new FieldTrial(
      trial_name, total_probability, default_group_name,
      DrawEntropy(trial_name, randomization_type, randomization_seed,
                  override_entropy_provider ? override_entropy_provider
                                            : list->entropy_provider_.get()));
  list->RegisterWhileLocked(trial);
  return trial;
}

// static
FieldTrial* FieldTrialList::FactoryGetFieldTrialDefaultSeed(
    const std::string& trial_name,
    FieldTrial::Probability total_probability,
    const std::string& default_group_name,
    FieldTrial::RandomizationType randomization_type,
    int* default_group_number) {
  // Seed 0 and no override, so a trial that isn't per-run draws from the list's own provider when
  // there is a list.
  return FactoryGetFieldTrial(trial_name, total_probability, default_group_name,
                              randomization_type, 0, default_group_number,
                              nullptr);
}

// static
FieldTrial* FieldTrialList::CreateFieldTrial(const std::string& name,
                                             const std::string& group_name) {
  // An empty group name would be replaced by a number when the choice is settled, so the trial
  // would not carry the name that was asked for.
  if (name.empty() || group_name.empty())
    return nullptr;
  FieldTrialList* list = GetInstance();
  if (!list)
    return nullptr;

  AutoLock auto_lock(list->lock_);
  // Repeating the call with the same group gives the same trial, while another group gives null
  // and leaves the trial as it is. This lets the same state arrive twice, say from shared memory
  // and from a switch.
  if (FieldTrial* existing = list->PreLockedFind(name)) {
    // A trial that has not chosen yet has an empty group name, which never
    // matches.
    return existing->group_name_ == group_name ? existing : nullptr;
  }
  // The wanted group is made the default group and no other is appended, so settling must pick it
  // whatever the draw. Its number is therefore the default group number.
  auto* trial = new FieldTrial(name, kForcedTotalProbability, group_name, 0);
  // Registered before it is settled: settling writes the shared record just for registered trials.
  // The forced mark comes afterwards, and from then on code that appends its own groups cannot
  // change the result.
  list->RegisterWhileLocked(trial);
  trial->FinalizeGroupChoiceWhileLocked();
  trial->forced_ = true;
  return trial;
}

// The list takes a reference of its own, held until its destructor. This is what keeps the plain
// pointers handed out by the lookups valid as long as the list lives. A duplicate name is fatal.
void FieldTrialList::RegisterWhileLocked(FieldTrial* trial) {
  CHECK(!PreLockedFind(trial->trial_name())) << trial->trial_name();
  trial->AddRef();
  trial->SetTrialRegistered();
  registered_[trial->trial_name()] = trial;
}

FieldTrial* FieldTrialList::PreLockedFind(const std::string& name) {
  auto it = registered_.find(name);
  return it == registered_.end() ? nullptr : it->second;
}

// static
FieldTrial* FieldTrialList::Find(const std::string& trial_name) {
  // Does not activate the trial or settle its group, so TrialExists has no side effect either. The
  // pointer is used after the lock is released; the list's reference keeps the trial alive.
  FieldTrialList* list = GetInstance();
  if (!list)
    return nullptr;
  AutoLock auto_lock(list->lock_);
  return list->PreLockedFind(trial_name);
}

// static
int FieldTrialList::FindValue(const std::string& trial_name) {
  // Looks up first and reads the group after the lock is released, because group() takes the lock
  // itself. The read activates the trial.
  FieldTrial* trial = Find(trial_name);
  return trial ? trial->group() : FieldTrial::kNotFinalized;
}

// static
std::string FieldTrialList::FindFullName(const std::string& trial_name) {
  // An unknown trial gives an empty string, which no settled trial returns. Like FindValue, this
  // activates the trial it finds.
  FieldTrial* trial = Find(trial_name);
  return trial ? trial->group_name() : std::string();
}

// static
bool FieldTrialList::TrialExists(const std::string& trial_name) {
  return Find(trial_name) != nullptr;
}

// static
bool FieldTrialList::IsTrialActive(const std::string& trial_name) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return false;
  AutoLock auto_lock(list->lock_);
  FieldTrial* trial = list->PreLockedFind(trial_name);
  // A disabled trial can carry the reported mark, so the mark alone does not make it active.
  return trial && trial->group_reported_.load(std::memory_order_relaxed) &&
         trial->enable_field_trial_;
}

// static
size_t FieldTrialList::GetFieldTrialCount() {
  FieldTrialList* list = GetInstance();
  if (!list)
    return 0;
  AutoLock auto_lock(list->lock_);
  return list->registered_.size();
}

// static
std::map<std::string, FieldTrial*> FieldTrialList::CopyRegisteredTrials() {
  FieldTrialList* list = GetInstance();
  if (!list)
    return {};
  AutoLock auto_lock(list->lock_);
  // Copies the map, so the caller can walk it without the lock while trials are being registered.
  // The pointers in it stay valid as long as the list does.
  return list->registered_;
}

// static
void FieldTrialList::GetActiveFieldTrialGroups(
    FieldTrial::ActiveGroups* active_groups) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  AutoLock auto_lock(list->lock_);
  // Appends in name order to whatever the vector already holds. Trials that are not activated are
  // passed over without being settled.
  for (const auto& [name, trial] : list->registered_) {
    FieldTrial::ActiveGroup active_group;
    if (trial->GetActiveGroupWhileLocked(&active_group))
      active_groups->push_back(std::move(active_group));
  }
}

// static
void FieldTrialList::StatesToString(std::string* output) {
  FieldTrial::ActiveGroups active_groups;
  GetActiveFieldTrialGroups(&active_groups);
  // Writes, for example, "T1/A/T2/B/". No star is used, since all trials listed here are active.
  for (const FieldTrial::ActiveGroup& group : active_groups) {
    output->append(group.trial_name);
    output->append("/");
    output->append(group.group_name);
    output->append("/");
  }
}

// static
void FieldTrialList::AllStatesToString(std::string* output,
                                       bool include_disabled) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  AutoLock auto_lock(list->lock_);
  // An active T1 in A and an inactive T2 in B give "*T1/A/T2/B/", the form ParseFieldTrialsString
  // reads. The lock is held for the whole loop because the state points into the trials. Trials
  // without a choice are settled on the way, so their groups must have been appended.
  for (const auto& [name, trial] : list->registered_) {
    FieldTrial::State state;
    if (!trial->GetStateWhileLocked(&state, include_disabled))
      continue;
    if (state.activated)
      output->append("*");
    output->append(*state.trial_name);
    output->append("/");
    output->append(*state.group_name);
    output->append("/");
  }
}

// static
std::string FieldTrialList::AllParamsToString(bool include_disabled,
                                              EscapeDataFunc encode_data_func) {
  std::string output;
  FieldTrialList* list = GetInstance();
  if (!list)
    return output;
  // Walks a copy, because the lock is given up within each round. The text looks like
  // "T1.A:k1/v1/k2/v2,T2.B:k/v"; trials without parameters leave no trace in it, not even a comma.
  for (const auto& [trial_name, trial] : CopyRegisteredTrials()) {
    std::string group_name;
    {
      AutoLock auto_lock(list->lock_);
      FieldTrial::State state;
      if (!trial->GetStateWhileLocked(&state, include_disabled))
        continue;
      // Copied before the lock goes, since the state merely points at the trial's string.
      group_name = *state.group_name;
    }
    // Asked after the list lock is released: the associator's lock is only
    // ever taken after it, never around it.
    FieldTrialParams params;
    if (!FieldTrialParamAssociator::GetInstance()
             ->GetFieldTrialParamsWithoutFallback(trial_name, group_name,
                                                  &params) ||
        params.empty()) {
      continue;
    }
    if (!output.empty())
      output.append(",");
    // Names, keys and values pass through the caller's function while the separators are added as
    // they are. A reader can split the text again if the function escapes ".", ":", "/" and ",".
    output.append(encode_data_func(trial_name));
    output.append(".");
    output.append(encode_data_func(group_name));
    output.append(":");
    bool first_pair = true;
    for (const auto& [key, value] : params) {
      if (!first_pair)
        output.append("/");
      first_pair = false;
      output.append(encode_data_func(key));
      output.append("/");
      output.append(encode_data_func(value));
    }
  }
  return output;
}

// static
void FieldTrialList::GetActiveFieldTrialGroupsFromString(
    const std::string& trials_string,
    FieldTrial::ActiveGroups* active_groups) {
  std::vector<FieldTrialStringEntry> entries;
  // A malformed text adds nothing at all, even if its first elements could be read, because
  // entries are copied just after the whole parse succeeds.
  if (!ParseFieldTrialsString(trials_string, &entries))
    return;
  for (const FieldTrialStringEntry& entry : entries) {
    if (entry.activated) {
      active_groups->push_back(
          {std::string(entry.trial_name), std::string(entry.group_name)});
    }
  }
}

// static
bool FieldTrialList::CreateTrialsFromString(
    const std::string& trials_string,
    const std::set<std::string>& ignored_trial_names) {
  // Nothing to do counts as success, and so does having no list.
  if (!GetInstance() || trials_string.empty())
    return true;
  std::vector<FieldTrialStringEntry> entries;
  // The text is parsed to its end before the first trial is made, so a malformed one creates none.
  // A conflict further down is different: trials created before it stay in the list.
  if (!ParseFieldTrialsString(trials_string, &entries))
    return false;
  for (const FieldTrialStringEntry& entry : entries) {
    const std::string trial_name(entry.trial_name);
    if (ignored_trial_names.count(trial_name)) {
      LOG(WARNING) << "Field trial: " << trial_name << " cannot be forced.";
      continue;
    }
    FieldTrial* trial =
        CreateFieldTrial(trial_name, std::string(entry.group_name));
    if (!trial)
      return false;
    // Reading the group is what activates a trial, so the star also reaches observers in this
    // process.
    if (entry.activated)
      trial->group();
  }
  return true;
}

// static
bool FieldTrialList::AddObserver(Observer* observer) {
  FieldTrialList* list = GetInstance();
  return list && list->observer_list_->AddObserver(observer);
}

// static
void FieldTrialList::RemoveObserver(Observer* observer) {
  FieldTrialList* list = GetInstance();
  if (list)
    list->observer_list_->RemoveObserver(observer);
}

// static
void FieldTrialList::SetSynchronousObserver(Observer* observer) {
  FieldTrialList* list = GetInstance();
  // There is a single slot, so a second observer replaces the first. It is called on the thread
  // that activates the trial, before the other observers are notified.
  if (list)
    list->synchronous_observer_.store(observer, std::memory_order_release);
}

// static
void FieldTrialList::RemoveSynchronousObserver(Observer* observer) {
  FieldTrialList* list = GetInstance();
  if (list)
    list->synchronous_observer_.store(nullptr, std::memory_order_release);
}

// static
void FieldTrialList::NotifyFieldTrialGroupSelection(FieldTrial* field_trial) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  // Activation happens once; later reads skip the lock.
  if (field_trial->group_reported_.load(std::memory_order_acquire))
    return;
  std::string group_name;
  {
    AutoLock auto_lock(list->lock_);
    if (field_trial->group_reported_.load(std::memory_order_relaxed))
      return;
    // Set before the shared record is touched: a record written for the first time takes its
    // activated flag from this mark.
    field_trial->group_reported_.store(true, std::memory_order_release);
    // Marked, so that it is activated only once, but never announced.
    if (!field_trial->enable_field_trial_)
      return;
    // Copied under the lock: Disable may still change the choice.
    group_name = field_trial->group_name_;
    ActivateFieldTrialEntryWhileLocked(field_trial);
  }
  // The lock is released by now, so a synchronous observer may call back into the list. The
  // trial's name needs no copy, as it does not change after construction.
  const std::string& trial_name = field_trial->trial_name();
  if (Observer* observer =
          list->synchronous_observer_.load(std::memory_order_acquire)) {
    observer->OnFieldTrialGroupFinalized(trial_name, group_name);
  }
  // Goes through the thread-safe observer list, which delivers the call on the sequence where each
  // observer was added. Observers get copies of the strings and may run after this method has
  // returned.
  list->observer_list_->Notify(FROM_HERE, &Observer::OnFieldTrialGroupFinalized,
                               trial_name, group_name);
}

// static
void FieldTrialList::OnGroupFinalized(bool is_locked, FieldTrial* field_trial) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  // FinalizeGroupChoiceWhileLocked comes in with the lock held, so taking it again would deadlock;
  // the assertion checks the claim in debug builds.
  if (is_locked) {
    list->lock_.AssertAcquired();
    AddToAllocatorWhileLocked(list->field_trial_allocator_.get(), field_trial);
    return;
  }
  AutoLock auto_lock(list->lock_);
  AddToAllocatorWhileLocked(list->field_trial_allocator_.get(), field_trial);
}

// static
void FieldTrialList::AddToAllocatorWhileLocked(
    PersistentMemoryAllocator* allocator,
    FieldTrial* field_trial) {
  // Without a segment nothing is written, and the trial is picked up when the segment is created.
  // A child that adopted its parent's segment has a read-only one and leaves it alone.
  if (!allocator || allocator->IsReadonly())
    return;
  FieldTrial::State state;
  // Disabled trials never reach another process.
  if (!field_trial->GetStateWhileLocked(&state, /*include_disabled=*/false))
    return;
  // Settling the group just now may have written the record already.
  if (field_trial->ref_ != PersistentMemoryAllocator::kNullReference)
    return;

  // The order, trial, group, then key and value in turn, is the one GetTrialAndGroupName and
  // GetParams read.
  Pickle pickle;
  pickle.WriteString(*state.trial_name);
  pickle.WriteString(*state.group_name);
  // The list lock is held: the associator's lock is taken inside it, never
  // the other way round.
  FieldTrialParams params;
  if (FieldTrialParamAssociator::GetInstance()
          ->GetFieldTrialParamsWithoutFallback(*state.trial_name,
                                               *state.group_name, &params)) {
    for (const auto& [key, value] : params) {
      pickle.WriteString(key);
      pickle.WriteString(value);
    }
  }
  const Reference ref = WriteEntry(allocator, pickle, state.activated ? 1 : 0);
  // A full segment: the trial stays without a record, and a later write
  // tries again.
  if (ref == PersistentMemoryAllocator::kNullReference)
    return;
  // The last step on the record: once it is iterable, other processes may read it, so names,
  // parameters and flag must all be in place.
  allocator->MakeIterable(ref);
  field_trial->ref_ = ref;
}

// static
void FieldTrialList::ActivateFieldTrialEntryWhileLocked(
    FieldTrial* field_trial) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  list->lock_.AssertAcquired();
  PersistentMemoryAllocator* allocator = list->field_trial_allocator_.get();
  if (!allocator || allocator->IsReadonly())
    return;
  // Happens when a group won in AppendGroup, which writes no record, or when the segment had no
  // room earlier.
  if (field_trial->ref_ == PersistentMemoryAllocator::kNullReference) {
    // The record is written with the trial's activated flag, already set.
    AddToAllocatorWhileLocked(allocator, field_trial);
    return;
  }
  // Looked up again by reference and type, which fails if the block is no longer a trial record.
  // The flag is the one field changed after publication, and it is atomic because children may be
  // reading it.
  auto* entry = static_cast<FieldTrialEntry*>(allocator->GetBlockData(
      field_trial->ref_, FieldTrialEntry::kPersistentTypeId,
      sizeof(FieldTrialEntry)));
  if (entry)
    entry->activated.store(1, std::memory_order_relaxed);
}

// static
void FieldTrialList::AddTrialsToAllocator(
    PersistentMemoryAllocator* allocator) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  AutoLock auto_lock(list->lock_);
  // A trial that already refers to a record is skipped, and one without a choice is settled.
  for (const auto& [name, trial] : list->registered_)
    AddToAllocatorWhileLocked(allocator, trial);
}

// static
bool FieldTrialList::GetParamsFromSharedMemory(FieldTrial* field_trial,
                                               FieldTrialParams* params) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return false;
  AutoLock auto_lock(list->lock_);
  const PersistentMemoryAllocator* allocator =
      list->field_trial_allocator_.get();
  // A trial has no reference if it was never written or adopted, for instance because it came from
  // a switch in a child process.
  if (!allocator ||
      field_trial->ref_ == PersistentMemoryAllocator::kNullReference)
    return false;
  std::vector<uint64_t> buffer;
  // The entry returned points into `buffer`, a private copy, so another process changing the
  // segment cannot affect the parsing. The pairs are copied to strings before the buffer goes.
  const FieldTrialEntry* entry =
      internal::CopyPersistentRecord<FieldTrialEntry>(
          allocator, field_trial->ref_, &buffer);
  return entry && entry->GetParams(params);
}

// static
void FieldTrialList::ClearParamsFromSharedMemoryForTesting() {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  AutoLock auto_lock(list->lock_);
  PersistentMemoryAllocator* allocator = list->field_trial_allocator_.get();
  if (!allocator || allocator->IsReadonly())
    return;

  // The new records join the queue only after the walk, so that it never
  // meets them.
  std::vector<Reference> new_refs;
  // Rebuilds each record without its parameters: the names and the activated flag are written to a
  // new record, the trial is pointed at it, and the old one is taken out of iteration.
  PersistentMemoryAllocator::Iterator iter(allocator);
  // Reused in each round, so the entry and the names read from it are good until the next copy.
  std::vector<uint64_t> buffer;
  while (const Reference old_ref =
             iter.GetNextOfType(FieldTrialEntry::kPersistentTypeId)) {
    const FieldTrialEntry* old_entry =
        internal::CopyPersistentRecord<FieldTrialEntry>(allocator, old_ref,
                                                        &buffer);
    StringPiece trial_name;
    StringPiece group_name;
    if (!old_entry ||
        !old_entry->GetTrialAndGroupName(&trial_name, &group_name)) {
      continue;
    }
    Pickle pickle;
    pickle.WriteString(trial_name);
    pickle.WriteString(group_name);
    const Reference new_ref =
        WriteEntry(allocator, pickle,
                   old_entry->activated.load(std::memory_order_relaxed));
    // A full segment keeps the old record: a trial without any record
    // would be lost to child processes altogether.
    if (new_ref == PersistentMemoryAllocator::kNullReference)
      continue;
    // The segment may hold a record whose trial is not in this list; it is still replaced.
    if (FieldTrial* trial = list->PreLockedFind(std::string(trial_name)))
      trial->ref_ = new_ref;
    new_refs.push_back(new_ref);
    // Untyped, so that iteration no longer finds it; not cleared, since a
    // child may be copying it at this moment.
    (void)allocator->ChangeType(old_ref, /*to_type_id=*/0,
                                FieldTrialEntry::kPersistentTypeId,
                                /*clear=*/false);
  }
  for (const Reference ref : new_refs)
    allocator->MakeIterable(ref);
}

// static
void FieldTrialList::SetFieldTrialAllocatorForTesting(
    std::unique_ptr<PersistentMemoryAllocator> allocator) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  AutoLock auto_lock(list->lock_);
  list->field_trial_allocator_ = std::move(allocator);
}

std::string SerializeSharedMemoryRegionMetadata(
    const ReadOnlySharedMemoryRegion& region) {
  const UnguessableToken& guid = region.GetGUID();
  // Four decimal numbers split by commas: key, high and low half of the guid, size. A region with
  // halves 5 and 7 and size 65536 gives the key followed by ",5,7,65536". The memory right itself
  // is not in the text; it travels separately, under the key, through the Mach port rendezvous.
  std::string text = NumberToString(kFieldTrialPortKey);
  text.append(",");
  text.append(NumberToString(guid.GetHighForSerialization()));
  text.append(",");
  text.append(NumberToString(guid.GetLowForSerialization()));
  text.append(",");
  text.append(NumberToString(region.GetSize()));
  return text;
}

ReadOnlySharedMemoryRegion DeserializeSharedMemoryRegionMetadata(
    const std::string& switch_value) {
  // Supplies the real rendezvous client; the inner function does the parsing and takes the source
  // of the right as a parameter.
  return internal::DeserializeSharedMemoryRegionMetadata(
      switch_value, &TakeSendRightFromParent);
}

namespace internal {

ReadOnlySharedMemoryRegion DeserializeSharedMemoryRegionMetadata(
    const std::string& switch_value,
    TakeSendRightFunction take_send_right) {
  // Empty pieces are kept, so "1,,3,4" still counts as four and then fails at the number that
  // isn't there, instead of shifting the others.
  const std::vector<StringPiece> pieces =
      SplitStringPiece(switch_value, ",", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  if (pieces.size() != 4)
    return ReadOnlySharedMemoryRegion();
  // The whole text is read before any right is taken: a text that fails
  // leaves the right with the rendezvous client. Only the segment's own key
  // is honoured, so that a text cannot take another right the parent
  // handed over.
  int key = 0;
  uint64_t high = 0;
  uint64_t low = 0;
  int size = 0;
  // The size is read as a signed number and must be above 0, so the later cast to size_t cannot
  // turn a negative one into a huge one.
  if (!StringToInt(pieces[0], &key) ||
      key != static_cast<int>(kFieldTrialPortKey) ||
      !StringToUint64(pieces[1], &high) || !StringToUint64(pieces[2], &low) ||
      !StringToInt(pieces[3], &size) || size <= 0) {
    return ReadOnlySharedMemoryRegion();
  }
  const UnguessableToken guid = UnguessableToken::Deserialize(high, low);
  // Nobody hands out the null guid.
  if (guid.is_empty())
    return ReadOnlySharedMemoryRegion();
  // Taken last, when nothing in the text can fail any more. From here on `right` owns it, so
  // returning early releases it.
  mac::ScopedMachSendRight right = take_send_right(kFieldTrialPortKey);
  if (!right.is_valid())
    return ReadOnlySharedMemoryRegion();
  // Take releases the right when it is no read-only entry of that size.
  subtle::PlatformSharedMemoryRegion platform_region =
      subtle::PlatformSharedMemoryRegion::Take(
          std::move(right), subtle::PlatformSharedMemoryRegion::Mode::kReadOnly,
          static_cast<size_t>(size), guid);
  if (!platform_region.IsValid())
    return ReadOnlySharedMemoryRegion();
  return ReadOnlySharedMemoryRegion::Deserialize(std::move(platform_region));
}

}  // namespace internal

// static
void FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded() {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  // Held until the region is stored, so that two launches at once create a single segment, and no
  // trial can be registered between the copying below and the end.
  AutoLock auto_lock(list->lock_);
  if (list->field_trial_allocator_)
    return;

  // Creates a writable mapping for this process and a region that others can map just for reading.
  // The mapping goes to the allocator, the region to the list.
  MappedReadOnlyRegion shm =
      ReadOnlySharedMemoryRegion::Create(kFieldTrialRegionSize);
  // Ends the process when the memory cannot be had.
  if (!shm.IsValid())
    TerminateBecauseOutOfMemory(kFieldTrialRegionSize);

  list->field_trial_allocator_ =
      std::make_unique<WritableSharedPersistentMemoryAllocator>(
          std::move(shm.mapping), 0, kAllocatorName);
  list->field_trial_allocator_->CreateTrackingHistograms(kAllocatorName);

  // Writes the trials that exist by now; later ones are written when they settle or activate. A
  // trial without a choice is settled here, so launching the first child ends the time for
  // appending groups.
  for (const auto& [name, trial] : list->registered_)
    AddToAllocatorWhileLocked(list->field_trial_allocator_.get(), trial);
  // A process without a feature list has no overrides to hand on.
  if (FeatureList* feature_list = FeatureList::GetInstance())
    feature_list->AddFeaturesToAllocator(list->field_trial_allocator_.get());

  // Other methods take a valid region as the sign that there is a segment to hand to children, and
  // CopyFieldTrialStateToFlags then uses the allocator without a null test.
  list->readonly_allocator_region_ = std::move(shm.region);
}

// static
void FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(
    LaunchOptions* options) {
  FieldTrialList* list = GetInstance();
  if (!list)
    return;
  // Called before taking the lock, since it takes the lock itself.
  InstantiateFieldTrialAllocatorIfNeeded();
  AutoLock auto_lock(list->lock_);
  // So it is in a process that adopted its parent's segment: it has an allocator but no region to
  // pass on.
  if (!list->readonly_allocator_region_.IsValid())
    return;
  // The typed region does not show its right; it is taken out for its name
  // and put back unchanged.
  subtle::PlatformSharedMemoryRegion platform_region =
      list->readonly_allocator_region_.TakePlatformRegion();
  const mach_port_t right = platform_region.GetPlatformHandle();
  list->readonly_allocator_region_ =
      ReadOnlySharedMemoryRegion::Deserialize(std::move(platform_region));
  // COPY_SEND gives the child a right of its own and leaves the list's in place. The options hold
  // just the port's name, so the list must keep its region until the launch is done.
  options->mach_ports_for_rendezvous.emplace(
      kFieldTrialPortKey, MachRendezvousPort(right, MACH_MSG_TYPE_COPY_SEND));
}

// static
void FieldTrialList::CopyFieldTrialStateToFlags(
    StringPiece handle_switch,
    StringPiece enable_features_switch,
    StringPiece disable_features_switch,
    CommandLine* command_line) {
  InstantiateFieldTrialAllocatorIfNeeded();

  // With true it writes just the overrides that came from this process's own command line, with
  // false all of them. An empty list adds no switch.
  auto append_features = [&](bool command_line_only) {
    FeatureList* feature_list = FeatureList::GetInstance();
    if (!feature_list)
      return;
    std::string enabled;
    std::string disabled;
    if (command_line_only)
      feature_list->GetCommandLineFeatureOverrides(&enabled, &disabled);
    else
      feature_list->GetFeatureOverrides(&enabled, &disabled);
    if (!enabled.empty())
      command_line->AppendSwitchASCII(std::string(enable_features_switch),
                                      enabled);
    if (!disabled.empty())
      command_line->AppendSwitchASCII(std::string(disable_features_switch),
                                      disabled);
  };

  if (FieldTrialList* list = GetInstance()) {
    std::string handle;
    {
      AutoLock auto_lock(list->lock_);
      if (list->readonly_allocator_region_.IsValid()) {
        // Brings the segment's usage histograms up to date on each launch that passes it on.
        list->field_trial_allocator_->UpdateTrackingHistograms();
        handle = SerializeSharedMemoryRegionMetadata(
            list->readonly_allocator_region_);
      }
    }
    // The text is built under the lock, but the command line and the feature list are dealt with
    // after it is released.
    if (!handle.empty()) {
      command_line->AppendSwitchASCII(std::string(handle_switch), handle);
      // Trials and the overrides tied to them travel in the region.
      append_features(/*command_line_only=*/true);
      return;
    }
  }

  // Without a region, everything travels as text: all feature overrides, and the trials with a
  // star for active ones. Disabled trials are left out, as they are from shared memory, and
  // parameters are not included.
  append_features(/*command_line_only=*/false);
  std::string trials;
  AllStatesToString(&trials, /*include_disabled=*/false);
  if (!trials.empty())
    command_line->AppendSwitchASCII(switches::kForceFieldTrials, trials);
}

// static
void FieldTrialList::CreateTrialsFromCommandLine(
    const CommandLine& command_line,
    StringPiece handle_switch) {
  // Each histogram is made on first use and kept for the process's life.
  if (command_line.HasSwitch(handle_switch)) {
    // The outcome is just recorded in a histogram. The process goes on after a failure with the
    // trials that could be created.
    const bool result = CreateTrialsFromSwitchValue(
        command_line.GetSwitchValueASCII(handle_switch));
    static HistogramBase* const shmem_histogram = BooleanHistogram::FactoryGet(
        "ChildProcess.FieldTrials.CreateFromShmemSuccess",
        HistogramBase::kZidTargeted);
    shmem_histogram->AddBoolean(result);
  }
  // Forced after the region's trials: one that names a trial of the region
  // with another group fails here.
  if (command_line.HasSwitch(switches::kForceFieldTrials)) {
    // No names are ignored here. A trial that also came from the region with the same group is
    // accepted and counts as success.
    const bool result = CreateTrialsFromString(
        command_line.GetSwitchValueASCII(switches::kForceFieldTrials),
        std::set<std::string>());
    static HistogramBase* const switch_histogram = BooleanHistogram::FactoryGet(
        "ChildProcess.FieldTrials.CreateFromSwitchSuccess",
        HistogramBase::kZidTargeted);
    switch_histogram->AddBoolean(result);
  }
}

// static
bool FieldTrialList::CreateTrialsFromSwitchValue(
    const std::string& switch_value) {
  ReadOnlySharedMemoryRegion region =
      DeserializeSharedMemoryRegionMetadata(switch_value);
  if (!region.IsValid())
    return false;
  return CreateTrialsFromSharedMemoryRegion(region);
}

// static
bool FieldTrialList::CreateTrialsFromSharedMemoryRegion(
    const ReadOnlySharedMemoryRegion& region) {
  // The region and its size come from the parent: one too small to hold
  // the segment, or that cannot be mapped, is refused, not taken for a
  // lack of memory in this process.
  if (region.GetSize() < kFieldTrialRegionSize)
    return false;
  // Maps just the segment's fixed size, also when the region is larger.
  ReadOnlySharedMemoryMapping mapping = region.MapAt(0, kFieldTrialRegionSize);
  if (!mapping.IsValid())
    return false;
  return CreateTrialsFromSharedMemoryMapping(std::move(mapping));
}

// static
bool FieldTrialList::CreateTrialsFromSharedMemoryMapping(
    ReadOnlySharedMemoryMapping mapping) {
  FieldTrialList* list = GetInstance();
  // Tested before the allocator is built over the mapping, so a refused mapping leaves the list's
  // current segment untouched.
  if (!list ||
      !ReadOnlySharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
          mapping)) {
    return false;
  }

  // Owns its strings, because the names read from a record point into a buffer that the next
  // record overwrites.
  struct AdoptedTrial {
    std::string trial_name;
    std::string group_name;
    bool activated;
    Reference ref;
  };
  std::vector<AdoptedTrial> adopted;
  bool all_read = true;
  {
    AutoLock auto_lock(list->lock_);
    // The region belonged to the segment being replaced.
    list->readonly_allocator_region_ = ReadOnlySharedMemoryRegion();
    list->field_trial_allocator_ =
        std::make_unique<ReadOnlySharedPersistentMemoryAllocator>(
            std::move(mapping), 0, kAllocatorName);
    const PersistentMemoryAllocator* allocator =
        list->field_trial_allocator_.get();
    // Read under the lock; the trials are made after it, since making and
    // activating them takes it.
    PersistentMemoryAllocator::Iterator iter(allocator);
    std::vector<uint64_t> buffer;
    while (const Reference ref =
               iter.GetNextOfType(FieldTrialEntry::kPersistentTypeId)) {
      const FieldTrialEntry* entry =
          internal::CopyPersistentRecord<FieldTrialEntry>(allocator, ref,
                                                          &buffer);
      StringPiece trial_name;
      StringPiece group_name;
      if (!entry || !entry->GetTrialAndGroupName(&trial_name, &group_name)) {
        // Reading stops at the first bad record, as the rest cannot be relied on. The trials read
        // before it are still created, and the result is false.
        all_read = false;
        break;
      }
      adopted.push_back({std::string(trial_name), std::string(group_name),
                         entry->activated.load(std::memory_order_relaxed) != 0,
                         ref});
    }
  }

  for (const AdoptedTrial& record : adopted) {
    FieldTrial* trial = CreateFieldTrial(record.trial_name, record.group_name);
    // Null for an empty name, or for a trial that is already in another group. Trials made in
    // earlier rounds stay.
    if (!trial)
      return false;
    {
      AutoLock auto_lock(list->lock_);
      // Creating the trial wrote no record, since the segment is read-only, so the reference is
      // set here. It comes before activation so that an observer can already fetch the trial's
      // parameters from shared memory.
      trial->ref_ = record.ref;
    }
    // The segment is read-only here: activating writes nothing.
    if (record.activated)
      trial->group();
  }
  return all_read;
}

// static
void FieldTrialList::CreateFeaturesFromCommandLine(
    const CommandLine& command_line,
    StringPiece enable_features_switch,
    StringPiece disable_features_switch,
    FeatureList* feature_list) {
  const PersistentMemoryAllocator* allocator = nullptr;
  if (FieldTrialList* list = GetInstance()) {
    AutoLock auto_lock(list->lock_);
    // Only a segment adopted at start-up replaces the allocator, and nothing
    // destroys it while the list lives, so it outlasts the lock. The lock
    // cannot be held on: reading the records looks trials up.
    allocator = list->field_trial_allocator_.get();
  }
  // An existing segment decides where the overrides come from, whether this process created it or
  // adopted it.
  if (allocator) {
    feature_list->InitializeFromSharedMemory(allocator);
    return;
  }
  feature_list->InitializeFromCommandLine(
      command_line.GetSwitchValueASCII(enable_features_switch),
      command_line.GetSwitchValueASCII(disable_features_switch));
}

// static
void FieldTrialList::GetInitiallyActiveFieldTrials(
    const CommandLine& command_line,
    FieldTrial::ActiveGroups* active_groups) {
  if (FieldTrialList* list = GetInstance()) {
    AutoLock auto_lock(list->lock_);
    if (const PersistentMemoryAllocator* allocator =
            list->field_trial_allocator_.get()) {
      PersistentMemoryAllocator::Iterator iter(allocator);
      std::vector<uint64_t> buffer;
      while (const Reference ref =
                 iter.GetNextOfType(FieldTrialEntry::kPersistentTypeId)) {
        const FieldTrialEntry* entry =
            internal::CopyPersistentRecord<FieldTrialEntry>(allocator, ref,
                                                            &buffer);
        StringPiece trial_name;
        StringPiece group_name;
        // Bad or inactive records are skipped and the walk goes on, unlike at adoption, where a
        // bad record ends it.
        if (entry && entry->activated.load(std::memory_order_relaxed) != 0 &&
            entry->GetTrialAndGroupName(&trial_name, &group_name)) {
          active_groups->push_back(
              {std::string(trial_name), std::string(group_name)});
        }
      }
      // Once there is a segment the switch is not consulted, even if no record in it was active.
      return;
    }
  }
  // The switch text uses the same star form, so just its starred trials are reported.
  GetActiveFieldTrialGroupsFromString(
      command_line.GetSwitchValueASCII(switches::kForceFieldTrials),
      active_groups);
}

// static
ReadOnlySharedMemoryRegion
FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting() {
  FieldTrialList* list = GetInstance();
  if (!list)
    return ReadOnlySharedMemoryRegion();
  AutoLock auto_lock(list->lock_);
  return list->readonly_allocator_region_.Duplicate();
}

// static
std::vector<const FieldTrialEntry*>
FieldTrialList::GetAllFieldTrialsFromPersistentAllocator(
    const PersistentMemoryAllocator& allocator) {
  // The entries point into the segment itself, not into copies, so they are good as long as
  // `allocator` keeps it mapped, and their activated flags can still change.
  std::vector<const FieldTrialEntry*> entries;
  PersistentMemoryAllocator::Iterator iter(&allocator);
  while (const Reference ref =
             iter.GetNextOfType(FieldTrialEntry::kPersistentTypeId)) {
    if (const auto* entry = static_cast<const FieldTrialEntry*>(
            allocator.GetBlockData(ref, FieldTrialEntry::kPersistentTypeId,
                                   sizeof(FieldTrialEntry)))) {
      entries.push_back(entry);
    }
  }
  return entries;
}

}  // namespace base
