/*
 * Checks that feature overrides reach the queries that ask for them, whether they arrive as
 * comma-separated text, by direct registration or as records in a memory segment. A typical test
 * fills a FeatureList, installs it as the process-wide instance, then asks for a feature's state
 * or trial, or writes the overrides back out and compares the text. That instance is global state,
 * so the fixture sets it aside before a test and puts it back afterwards. Tests that tie trials
 * create a FieldTrialList first, because a trial is found there by its name. Damaged records are
 * built word by word, so that fields can hold sizes and states that contradict their contents.
 */
#include "base/feature_list.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_pump_features.h"
#include "base/metrics/field_trial.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/pickle.h"
#include "base/process/process.h"
#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"
#include "base/task/task_features.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace {

// One feature for each default. An override shows only when it goes against the default, so tests
// enable the second and disable the first.
const Feature kFeatureOnByDefault{"OnByDefault",
                                  FeatureState::ENABLED_BY_DEFAULT};
const Feature kFeatureOffByDefault{"OffByDefault",
                                   FeatureState::DISABLED_BY_DEFAULT};

// Starts every test with no list installed and nothing asked before, and
// puts back whatever was installed before.
class FeatureListTest : public testing::Test {
 protected:
  // Ownership of the installed list passes to saved_ for the length of the test.
  FeatureListTest() : saved_(FeatureList::ClearInstanceForTesting()) {}
  ~FeatureListTest() override {
    // Drops the list the test installed and the mark left by its queries, before the saved list
    // takes the place.
    FeatureList::ClearInstanceForTesting();
    if (saved_)
      FeatureList::RestoreInstanceForTesting(std::move(saved_));
  }

  // InitializeInstance() returns false when a list is already installed, so a caller that installs
  // repeatedly must clear the instance in between. A failed assertion leaves only this helper; the
  // calling test runs on.
  static void Install(const std::string& enable, const std::string& disable) {
    ASSERT_TRUE(FeatureList::InitializeInstance(enable, disable));
  }

  // Returns the enable text and the disable text of the installed list, which must exist. The
  // command-line form is narrower: it leaves out default overrides and those tied to a trial.
  static std::pair<std::string, std::string> Overrides(bool command_line) {
    std::string enable;
    std::string disable;
    if (command_line) {
      FeatureList::GetInstance()->GetCommandLineFeatureOverrides(&enable,
                                                                 &disable);
    } else {
      FeatureList::GetInstance()->GetFeatureOverrides(&enable, &disable);
    }
    return {enable, disable};
  }

 private:
  std::unique_ptr<FeatureList> saved_;
};

// Every feature the system asks, where its subsystem declares it.
TEST_F(FeatureListTest, TheSystemsFeaturesHaveTheirDefaults) {
  const struct {
    const Feature& feature;
    const char* name;
    bool enabled;
  } kFeatures[] = {
      {kAllTasksUserBlocking, "AllTasksUserBlocking", false},
      {kMayBlockWithoutDelay, "MayBlockWithoutDelay", false},
      {kFixedMaxBestEffortTasks, "FixedMaxBestEffortTasks", false},
      {kNoDetachBelowInitialCapacity, "NoDetachBelowInitialCapacity", false},
      {kUseNativeThreadPool, "UseNativeThreadPool", false},
      {kUseFiveMinutesThreadReclaimTime, "UseFiveMinutesThreadReclaimTime",
       false},
      {kThreadPriorities, "ThreadPriorities", true},
      {kMessagePumpMacTimerInvalidation, "MessagePumpMacTimerInvalidation",
       true},
      {kMacAllowBackgroundingProcesses, "MacAllowBackgroundingProcesses",
       false},
      {sequence_manager::internal::kUsePowerMonitorWithThreadController,
       "UsePowerMonitorWithThreadController", false},
  };
  for (const auto& f : kFeatures) {
    SCOPED_TRACE(f.name);
    // Overrides match by name, so a changed spelling would silently detach a feature from the
    // lists that mention it.
    EXPECT_STREQ(f.feature.name, f.name);
    // No list is installed here, so the answer can only be the feature's own default.
    EXPECT_EQ(FeatureList::IsEnabled(f.feature), f.enabled);
  }
}

TEST_F(FeatureListTest, AQueryBeforeAnyListMakesInstallingOneFatal) {
  EXPECT_TRUE(FeatureList::IsEnabled(kThreadPriorities));
  EXPECT_FALSE(FeatureList::IsEnabled(kUseNativeThreadPool));
  EXPECT_EQ(FeatureList::GetFieldTrial(kFeatureOnByDefault), nullptr);
  // The queries above were answered from defaults, and a list installed now could contradict them.
  // EXPECT_DEATH() runs the statement in a child process, so the fatal check does not end the test
  // program.
  EXPECT_DEATH(FeatureList::InitializeInstance("", ""),
               "Check failed: !g_initialized_from_accessor");
}

TEST_F(FeatureListTest, TheCommandLineListsOverrideDefaults) {
  // A result pair of true, false means that both features kept their defaults; false, true means
  // that both were overridden. In the fourth row OffByDefault is in both lists and stays off,
  // since disabling wins, while OnByDefault is not named at all.
  const struct {
    const char* enable;
    const char* disable;
    bool on_by_default;
    bool off_by_default;
  } kCases[] = {
      {"", "", true, false},
      {"OffByDefault", "OnByDefault", false, true},
      // In both lists: disabled.
      {"OffByDefault,OnByDefault", "OnByDefault", false, true},
      {"OffByDefault", "OffByDefault", true, false},
      // "*" keeps the default whichever list holds it.
      {"*OnByDefault", "*OffByDefault", true, false},
      // Elements are trimmed; empty ones vanish.
      {" , OffByDefault\t,,", " OnByDefault ", false, true},
      // Nothing is trimmed around "<": the name is "OffByDefault ".
      {"OffByDefault <Trial", "", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.enable) + " | " + c.disable);
    // Each row needs an empty slot: the fixture clears the instance once per test, not once per
    // row, and Install() fails while the previous row's list is present.
    FeatureList::ClearInstanceForTesting();
    Install(c.enable, c.disable);
    EXPECT_EQ(FeatureList::IsEnabled(kFeatureOnByDefault), c.on_by_default);
    EXPECT_EQ(FeatureList::IsEnabled(kFeatureOffByDefault), c.off_by_default);
  }
}

TEST_F(FeatureListTest, ATrialTiedOverrideActivatesItsTrialWhenAsked) {
  FieldTrialList trials(nullptr);
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("T", "G");
  const Feature kC{"C", FeatureState::ENABLED_BY_DEFAULT};
  const Feature kD{"D", FeatureState::DISABLED_BY_DEFAULT};
  // Yields two elements, "*C" and "D<T": the blank one between the commas is dropped and the outer
  // spaces are trimmed. C is left at its default, D is enabled and tied to T.
  Install(" *C , ,D<T ", "");

  EXPECT_EQ(FeatureList::GetFieldTrial(kD), trial);
  // Looking up the trial does not activate it. This check has to come before D's state is asked,
  // because that query is what activates T.
  EXPECT_FALSE(FieldTrialList::IsTrialActive("T"));
  EXPECT_TRUE(FeatureList::IsEnabled(kC));
  EXPECT_TRUE(FeatureList::IsEnabled(kD));
  EXPECT_TRUE(FieldTrialList::IsTrialActive("T"));

  // Neither override counts as a plain command-line one: C only uses its default and D carries a
  // trial.
  EXPECT_EQ(Overrides(/*command_line=*/true),
            std::make_pair(std::string(), std::string()));
  EXPECT_EQ(Overrides(/*command_line=*/false),
            std::make_pair(std::string("*C,D<T"), std::string()));
}

TEST_F(FeatureListTest, AnUnknownTrialLeavesTheOverrideWithoutOne) {
  FieldTrialList trials(nullptr);
  const Feature kD{"D", FeatureState::DISABLED_BY_DEFAULT};
  // No trial T exists, so the tie is dropped but the enabling stays. From then on the override is
  // like a plain "D", which is why the command-line form includes it.
  Install("D<T", "");
  EXPECT_TRUE(FeatureList::IsEnabled(kD));
  EXPECT_EQ(FeatureList::GetFieldTrial(kD), nullptr);
  EXPECT_EQ(Overrides(/*command_line=*/true),
            std::make_pair(std::string("D"), std::string()));
}

TEST_F(FeatureListTest, ADefaultOverrideWithATrialStillActivatesIt) {
  FieldTrialList trials(nullptr);
  FieldTrialList::CreateFieldTrial("T", "G");
  // Registers directly on a list the test still owns, which allows a default override and a trial
  // to be combined without going through text.
  auto list = std::make_unique<FeatureList>();
  list->RegisterFieldTrialOverride("OffByDefault",
                                   FeatureList::OVERRIDE_USE_DEFAULT,
                                   FieldTrialList::Find("T"));
  FeatureList::SetInstance(std::move(list));
  // The answer is the feature's own default, yet the query activates the trial just as an enabling
  // override would.
  EXPECT_FALSE(FeatureList::IsEnabled(kFeatureOffByDefault));
  EXPECT_TRUE(FieldTrialList::IsTrialActive("T"));
}

TEST_F(FeatureListTest, ACommandLineListStaysInstalled) {
  Install("OffByDefault", "");
  FeatureList* first = FeatureList::GetInstance();
  // The refused call would have disabled the feature. The same pointer and the enabled state below
  // show that nothing of it was applied.
  EXPECT_FALSE(FeatureList::InitializeInstance("", "OffByDefault"));
  EXPECT_EQ(FeatureList::GetInstance(), first);
  EXPECT_TRUE(FeatureList::IsEnabled(kFeatureOffByDefault));
}

TEST_F(FeatureListTest, AReplacedListStaysAliveForItsReaders) {
  auto from_code = std::make_unique<FeatureList>();
  from_code->RegisterOverride("OffByDefault",
                              FeatureList::OVERRIDE_ENABLE_FEATURE, nullptr);
  FeatureList::SetInstance(std::move(from_code));
  // A reader that fetched the list just before the replacement.
  FeatureList* old_list = FeatureList::GetInstance();

  // Returns false here too, although this time the list is replaced, because it was installed by
  // SetInstance() and not from the command line. The result therefore does not tell whether the
  // new lists took effect.
  EXPECT_FALSE(FeatureList::InitializeInstance("", "OffByDefault"));
  // Comparing addresses is meaningful because the old list is still alive, so its memory cannot
  // have been reused for the new one.
  EXPECT_NE(FeatureList::GetInstance(), old_list);
  EXPECT_FALSE(FeatureList::IsEnabled(kFeatureOffByDefault));
  // Reads through the old pointer. If the replacement destroyed the old list, a thread still
  // holding it would read freed memory.
  EXPECT_TRUE(old_list->IsFeatureEnabled(kFeatureOffByDefault));
}

TEST_F(FeatureListTest, ExtraOverridesComeAfterTheCommandLine) {
  ASSERT_TRUE(FeatureList::InitializeInstance(
      "", "OnByDefault",
      {{kFeatureOnByDefault, FeatureList::OVERRIDE_ENABLE_FEATURE},
       {kFeatureOffByDefault, FeatureList::OVERRIDE_ENABLE_FEATURE}}));
  // The first registration of a name wins. The command line has already disabled OnByDefault, so
  // the extra enabling is ignored; OffByDefault was not named there, so its extra override
  // applies.
  EXPECT_FALSE(FeatureList::IsEnabled(kFeatureOnByDefault));
  EXPECT_TRUE(FeatureList::IsEnabled(kFeatureOffByDefault));
  EXPECT_TRUE(FeatureList::GetInstance()->IsFeatureOverriddenFromCommandLine(
      "OnByDefault", FeatureList::OVERRIDE_DISABLE_FEATURE));
}

TEST_F(FeatureListTest, AReportingTrialIsTiedWithoutChangingTheOrigin) {
  FieldTrialList trials(nullptr);
  FieldTrial* reporting = FieldTrialList::CreateFieldTrial("Report", "G");
  FieldTrial* other = FieldTrialList::CreateFieldTrial("Other", "G");
  auto list = std::make_unique<FeatureList>();
  // The ties are added while the test still owns the list, before it is installed and queried.
  list->InitializeFromCommandLine("OffByDefault", "");
  list->AssociateReportingFieldTrial(
      "OffByDefault", FeatureList::OVERRIDE_ENABLE_FEATURE, reporting);
  // Only the first trial is tied; unknown names are left alone.
  list->AssociateReportingFieldTrial(
      "OffByDefault", FeatureList::OVERRIDE_ENABLE_FEATURE, other);
  list->AssociateReportingFieldTrial(
      "Unknown", FeatureList::OVERRIDE_ENABLE_FEATURE, other);
  // The override still counts as coming from the command line after the tie, and the query also
  // compares the state, so asking for the disabling one gives false.
  EXPECT_TRUE(list->IsFeatureOverriddenFromCommandLine(
      "OffByDefault", FeatureList::OVERRIDE_ENABLE_FEATURE));
  EXPECT_FALSE(list->IsFeatureOverriddenFromCommandLine(
      "OffByDefault", FeatureList::OVERRIDE_DISABLE_FEATURE));
  FeatureList::SetInstance(std::move(list));

  EXPECT_EQ(FeatureList::GetFieldTrial(kFeatureOffByDefault), reporting);
  EXPECT_TRUE(FeatureList::IsEnabled(kFeatureOffByDefault));
  EXPECT_TRUE(FieldTrialList::IsTrialActive("Report"));
  // "Other" was offered twice, once for a feature that already had a trial and once for an unknown
  // name, and neither call tied it.
  EXPECT_FALSE(FieldTrialList::IsTrialActive("Other"));
}

TEST_F(FeatureListTest, AnOverrideFromATrialIsNotFromTheCommandLine) {
  FieldTrialList trials(nullptr);
  auto list = std::make_unique<FeatureList>();
  list->RegisterFieldTrialOverride("OffByDefault",
                                   FeatureList::OVERRIDE_ENABLE_FEATURE,
                                   FieldTrialList::CreateFieldTrial("T", "G"));
  // The state asked for matches the registered one, so the false result comes from the override's
  // origin alone.
  EXPECT_FALSE(list->IsFeatureOverriddenFromCommandLine(
      "OffByDefault", FeatureList::OVERRIDE_ENABLE_FEATURE));
}

TEST_F(FeatureListTest, TheWrittenListsRecreateTheOverrides) {
  FieldTrialList trials(nullptr);
  FieldTrialList::CreateFieldTrial("T", "G");
  Install("B,*A,C<T,E", "D,*F,E");
  // Output is sorted by name, not by input order. F came from the disable text, but "*" makes it a
  // default override, and those are written to the enable text. E stood in both texts and is
  // written as disabled only.
  EXPECT_EQ(Overrides(false),
            std::make_pair(std::string("*A,B,C<T,*F"), std::string("D,E")));
  // "*A" and "*F" are default overrides and C has a trial, which leaves B, D and E.
  EXPECT_EQ(Overrides(true),
            std::make_pair(std::string("B"), std::string("D,E")));
}

// Elements the lists cannot carry are left out rather than written as
// something another process would read differently.
TEST_F(FeatureListTest, OverridesTheTextCannotCarryAreNotWritten) {
  auto list = std::make_unique<FeatureList>();
  // Read back as text, "Com,ma" would split into two elements, "Less<Than" would become feature
  // "Less" with trial "Than", and the outer spaces of the padded names would be trimmed away.
  for (const char* name :
       {"", "Trailing ", " Leading", "Com,ma", "Less<Than", "Kept"}) {
    list->RegisterOverride(name, FeatureList::OVERRIDE_ENABLE_FEATURE, nullptr);
  }
  // After "*" white space is no longer at the element's start.
  list->RegisterOverride("* Star", FeatureList::OVERRIDE_ENABLE_FEATURE,
                         nullptr);
  FeatureList::SetInstance(std::move(list));
  // The star turned the requested enabling into a default override for the name " Star". It comes
  // first because a space sorts before "K".
  EXPECT_EQ(Overrides(false),
            std::make_pair(std::string("* Star,Kept"), std::string()));

  // The empty name has an element only as "*".
  auto with_star = std::make_unique<FeatureList>();
  // The star again outranks the state passed in, so this disabling request ends up in the enable
  // text.
  with_star->RegisterOverride("*", FeatureList::OVERRIDE_DISABLE_FEATURE,
                              nullptr);
  FeatureList::SetInstance(std::move(with_star));
  EXPECT_EQ(Overrides(false), std::make_pair(std::string("*"), std::string()));
}

using Reference = PersistentMemoryAllocator::Reference;

// The override records of a segment, in queue order, as
// "<state>:feature<trial".
std::vector<std::string> FeatureRecords(
    const PersistentMemoryAllocator& allocator) {
  std::vector<std::string> records;
  PersistentMemoryAllocator::Iterator iter(&allocator);
  // The iterator returns 0 when the queue is used up, which ends the loop.
  while (Reference ref = iter.GetNextOfType(FeatureEntry::kPersistentTypeId)) {
    const auto* entry = static_cast<const FeatureEntry*>(allocator.GetBlockData(
        ref, FeatureEntry::kPersistentTypeId, sizeof(FeatureEntry)));
    StringPiece feature_name;
    StringPiece trial_name;
    // The order of these tests matters: the recorded size can be read only if the fixed part
    // exists, and the names only once that size is known to fit the block. A bad record leaves a
    // marker, so it still shows in a comparison.
    if (!entry || !entry->FitsIn(allocator.GetAllocSize(ref)) ||
        !entry->GetFeatureAndTrialName(&feature_name, &trial_name)) {
      records.push_back("unreadable");
      continue;
    }
    std::string record =
        std::to_string(entry->override_state) + ":" + std::string(feature_name);
    if (!trial_name.empty())
      record += "<" + std::string(trial_name);
    records.push_back(record);
  }
  return records;
}

// A record as another process may write it: `words` as they stand.
void AddRawRecord(PersistentMemoryAllocator* allocator,
                  const std::vector<uint32_t>& words) {
  // The words are not checked here, so a test can store a record whose sizes or state are wrong.
  const size_t size = words.size() * sizeof(uint32_t);
  const Reference ref =
      allocator->Allocate(size, FeatureEntry::kPersistentTypeId);
  void* data =
      allocator->GetBlockData(ref, FeatureEntry::kPersistentTypeId, size);
  ASSERT_TRUE(data);
  // The contents are copied before MakeIterable() queues the record, because from then on a reader
  // can find it.
  memcpy(data, words.data(), size);
  allocator->MakeIterable(ref);
}

// The header and pickle words of a record holding `strings`.
std::vector<uint32_t> RecordWords(uint32_t state,
                                  const std::vector<std::string>& strings) {
  Pickle pickle;
  for (const std::string& text : strings)
    pickle.WriteString(text);
  // Two header words come before the pickle. Pickle sizes are multiples of 4, so the division
  // loses nothing: for "First" the pickle is 4 bytes of payload size, 4 of length and 8 of padded
  // text, 16 in all, giving 6 words.
  std::vector<uint32_t> words(2 + pickle.size() / 4);
  words[0] = state;
  words[1] = static_cast<uint32_t>(pickle.size());
  memcpy(&words[2], pickle.data(), pickle.size());
  return words;
}

// The record other processes read: override state, pickle size, then the
// pickle (payload size; the feature name and the trial name, each a length
// and its bytes padded to 4).
TEST_F(FeatureListTest, OverridesAreWrittenAsRecordsInNameOrder) {
  FieldTrialList trials(nullptr);
  FieldTrialList::CreateFieldTrial("Trial", "G");
  FeatureList list;
  list.InitializeFromCommandLine("Dee<Trial,A,*C", "B");
  LocalPersistentMemoryAllocator allocator(64 << 10, 0, "");
  list.AddFeaturesToAllocator(&allocator);
  // The leading digit is the override state: 0 uses the default, 1 disables, 2 enables.
  EXPECT_EQ(FeatureRecords(allocator),
            (std::vector<std::string>{"2:A", "1:B", "0:C", "2:Dee<Trial"}));

  PersistentMemoryAllocator::Iterator iter(&allocator);
  Reference ref = 0;
  // Keeps the last reference seen, which is the record of "Dee" because it sorts last.
  while (Reference next = iter.GetNextOfType(FeatureEntry::kPersistentTypeId))
    ref = next;
  const auto* words = static_cast<const uint32_t*>(
      allocator.GetBlockData(ref, FeatureEntry::kPersistentTypeId, 32));
  ASSERT_TRUE(words);
  // The 32 bytes are 8 of header and 24 of pickle. The payload of 20 is 4 + 4 for "Dee" and 4 + 8
  // for "Trial", whose fifth letter fills a word with three zero bytes. The shifts expect
  // little-endian byte order.
  EXPECT_EQ(
      std::vector<uint32_t>(words, words + 8),
      (std::vector<uint32_t>{2, 24, 20, 3, 'D' | 'e' << 8 | 'e' << 16, 5,
                             'T' | 'r' << 8 | 'i' << 16 | 'a' << 24, 'l'}));
}

TEST_F(FeatureListTest, AChildTakesItsParentsOverridesFromTheSegment) {
  auto parent_trials = std::make_unique<FieldTrialList>(nullptr);
  FieldTrialList::CreateFieldTrial("T", "G");
  FieldTrialList::CreateFieldTrial("U", "G");
  FeatureList parent;
  parent.InitializeFromCommandLine("A,*C,D<T,E<U", "B,OnByDefault");
  LocalPersistentMemoryAllocator segment(64 << 10, 0, "");
  parent.AddFeaturesToAllocator(&segment);
  // Ends the parent's trials before the child's are created, so the trial names in the segment can
  // only be resolved against the child's own list.
  parent_trials.reset();

  // The child registered T from the parent's trials, but not U.
  FieldTrialList child_trials(nullptr);
  FieldTrial* child_t = FieldTrialList::CreateFieldTrial("T", "G");
  // The last argument makes this view read-only, so loading has to work without writing to the
  // segment. The memory still belongs to `segment`.
  PersistentMemoryAllocator read_only(const_cast<void*>(segment.data()),
                                      segment.size(), 0, 0, "", true);
  auto child = std::make_unique<FeatureList>();
  child->InitializeFromSharedMemory(&read_only);
  FeatureList::SetInstance(std::move(child));

  // E keeps its enabling but loses the tie to U, which the child does not know.
  EXPECT_EQ(Overrides(false), std::make_pair(std::string("A,*C,D<T,E"),
                                             std::string("B,OnByDefault")));
  const Feature kD{"D", FeatureState::DISABLED_BY_DEFAULT};
  const Feature kE{"E", FeatureState::DISABLED_BY_DEFAULT};
  EXPECT_FALSE(FeatureList::IsEnabled(kFeatureOnByDefault));
  // The tie leads to the child's own trial object: the record carries the name, not the parent's
  // pointer.
  EXPECT_EQ(FeatureList::GetFieldTrial(kD), child_t);
  EXPECT_EQ(FeatureList::GetFieldTrial(kE), nullptr);
  EXPECT_TRUE(FeatureList::IsEnabled(kD));
  EXPECT_TRUE(FieldTrialList::IsTrialActive("T"));
  EXPECT_TRUE(FeatureList::IsEnabled(kE));
}

TEST_F(FeatureListTest, WritingStopsAtTheFirstRecordThatDoesNotFit) {
  FeatureList list;
  // "B..." fits no room left after "A"; "C" would.
  list.InitializeFromCommandLine("A,B" + std::string(150, 'b') + ",C", "");
  // The long name has 151 characters, padded to 152. With its length, the payload size and the
  // 8-byte header, the record needs at least 168 of the 256 bytes, which the allocator's
  // bookkeeping and "A" also share.
  LocalPersistentMemoryAllocator allocator(256, 0, "");
  list.AddFeaturesToAllocator(&allocator);
  // "C" is not written past the gap, so a full segment holds an unbroken beginning of the name
  // order.
  EXPECT_EQ(FeatureRecords(allocator), std::vector<std::string>{"2:A"});
  EXPECT_TRUE(allocator.IsFull());
  EXPECT_FALSE(allocator.IsCorrupt());
}

// Records another process wrote, some of them damaged: each bad one is
// skipped, and the readable ones around it are taken.
TEST_F(FeatureListTest, UnreadableRecordsAreSkipped) {
  LocalPersistentMemoryAllocator allocator(64 << 10, 0, "");
  AddRawRecord(&allocator, RecordWords(2, {"First"}));
  std::vector<uint32_t> too_long = RecordWords(2, {"TooLong"});
  // Claims a 20-byte pickle where 16 bytes follow: 8 + 20 = 28 exceeds the 24-byte record.
  too_long[1] += 4;
  AddRawRecord(&allocator, too_long);
  // A pickle size near 2^32 must not wrap around the check.
  std::vector<uint32_t> wrapping = RecordWords(2, {"Wrapping"});
  // In 32 bits, 8 + 0xFFFFFFFC wraps to 4, which would seem to fit the record.
  wrapping[1] = 0xFFFFFFFC;
  AddRawRecord(&allocator, wrapping);
  // The pickle's own size disagrees with the record's.
  std::vector<uint32_t> disagreeing = RecordWords(2, {"Disagreeing"});
  // Word 2 is the pickle's payload size. Raised from 16 to 20, it implies a 24-byte pickle, while
  // the header says 20.
  disagreeing[2] += 4;
  AddRawRecord(&allocator, disagreeing);
  // The next three records fail in other ways: a pickle without a feature name, a record of 4
  // bytes that is shorter than the 8-byte header, and a state above 2.
  AddRawRecord(&allocator, RecordWords(2, {}));
  AddRawRecord(&allocator, {2});
  AddRawRecord(&allocator, RecordWords(3, {"NoSuchState"}));
  // Taken as it stands: the record says its state, "*" is only the text
  // form's marker.
  AddRawRecord(&allocator, RecordWords(1, {"*Star"}));
  AddRawRecord(&allocator, RecordWords(1, {"Last"}));

  auto list = std::make_unique<FeatureList>();
  list->InitializeFromSharedMemory(&allocator);
  FeatureList::SetInstance(std::move(list));
  // "*Star" was taken as well but is not written, since as text it would read back as a default
  // override of "Star".
  EXPECT_EQ(Overrides(false),
            std::make_pair(std::string("First"), std::string("Last")));
  for (const char* name :
       {"TooLong", "Wrapping", "Disagreeing", "NoSuchState", "Star"}) {
    SCOPED_TRACE(name);
    // Each name is asked with both defaults. Answers that follow the default prove that no
    // override exists, while an override would give the same answer twice.
    EXPECT_TRUE(
        FeatureList::IsEnabled({name, FeatureState::ENABLED_BY_DEFAULT}));
    EXPECT_FALSE(
        FeatureList::IsEnabled({name, FeatureState::DISABLED_BY_DEFAULT}));
  }
  EXPECT_TRUE(
      FeatureList::IsEnabled({"First", FeatureState::DISABLED_BY_DEFAULT}));
  EXPECT_FALSE(
      FeatureList::IsEnabled({"*Star", FeatureState::ENABLED_BY_DEFAULT}));
  EXPECT_FALSE(allocator.IsCorrupt());
}

TEST_F(FeatureListTest, TheIndexFindsEveryOverrideOfALargeList) {
  auto list = std::make_unique<FeatureList>();
  std::vector<std::string> names;
  // The names are distinct, vary in length and are not registered in sorted order. The largest
  // product, 999 * 7919 = 7911081, fits an int.
  for (int i = 0; i < 1000; ++i)
    names.push_back("Feature" + std::to_string(i * 7919));
  for (size_t i = 0; i < names.size(); ++i) {
    list->RegisterOverride(names[i],
                           i % 2 ? FeatureList::OVERRIDE_ENABLE_FEATURE
                                 : FeatureList::OVERRIDE_DISABLE_FEATURE,
                           nullptr);
  }
  FeatureList::SetInstance(std::move(list));
  for (size_t i = 0; i < names.size(); ++i) {
    // A Feature holds only a pointer to its name, so `names` must stay unchanged while these are
    // in use.
    const Feature on{names[i].c_str(), FeatureState::ENABLED_BY_DEFAULT};
    const Feature off{names[i].c_str(), FeatureState::DISABLED_BY_DEFAULT};
    // Odd entries were enabled and even ones disabled, and the answer must be the same whichever
    // default the feature declares.
    EXPECT_EQ(FeatureList::IsEnabled(on), i % 2 == 1) << names[i];
    EXPECT_EQ(FeatureList::IsEnabled(off), i % 2 == 1) << names[i];
  }
  // Names of every length near the hash's word boundaries, present or not.
  for (size_t length = 0; length < 20; ++length) {
    const std::string missing(length, 'x');
    const Feature absent{missing.c_str(), FeatureState::ENABLED_BY_DEFAULT};
    // None of these names was registered, so a lookup that wrongly hit a disabled entry would
    // return false.
    EXPECT_TRUE(FeatureList::IsEnabled(absent));
  }
}

TEST_F(FeatureListTest, NamesOfEveryLengthAreToldApart) {
  auto list = std::make_unique<FeatureList>();
  std::vector<std::string> names;
  // Each name is the beginning of all the longer ones, so a lookup that compared only part of a
  // name would mix them up.
  for (size_t length = 0; length < 40; ++length)
    names.push_back(std::string(length, 'a'));
  for (const std::string& name : names)
    list->RegisterOverride(name, FeatureList::OVERRIDE_ENABLE_FEATURE, nullptr);
  FeatureList::SetInstance(std::move(list));
  for (const std::string& name : names) {
    const Feature feature{name.c_str(), FeatureState::DISABLED_BY_DEFAULT};
    EXPECT_TRUE(FeatureList::IsEnabled(feature)) << name.size();
    // For "aa" this gives "aab", which has the length of the registered "aaa" and differs in its
    // last character only.
    const std::string other = name + "b";
    const Feature longer{other.c_str(), FeatureState::DISABLED_BY_DEFAULT};
    EXPECT_FALSE(FeatureList::IsEnabled(longer)) << other.size();
  }
}

TEST_F(FeatureListTest, TwoRecordsOfOneNameAreTold) {
  FeatureList list;
  const Feature twin{"OnByDefault", FeatureState::ENABLED_BY_DEFAULT};
  EXPECT_TRUE(list.TrackFeatureIdentity(kFeatureOnByDefault));
  EXPECT_TRUE(list.TrackFeatureIdentity(kFeatureOnByDefault));
  // Identity goes by the object, not its contents: the twin has the same name and default but
  // another address. Repeating the first object is accepted.
  EXPECT_FALSE(list.TrackFeatureIdentity(twin));
}

TEST(SplitFeatureListStringTest, SplitsTrimsAndDropsEmptyElements) {
  // White space is trimmed only at the ends of an element, so "B< U" keeps its inner space, and
  // text made up of white space alone yields no element.
  const struct {
    const char* text;
    std::vector<std::string> elements;
  } kCases[] = {
      {"", {}},
      {"A", {"A"}},
      {" A ,\tB\n, ,", {"A", "B"}},
      {"*A<T , B< U", {"*A<T", "B< U"}},
      {"\v\f\r", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> elements;
    // The elements are views into the text, copied here into strings for the comparison.
    for (StringPiece element : SplitFeatureListString(c.text))
      elements.emplace_back(element);
    EXPECT_EQ(elements, c.elements);
  }
}

}  // namespace
}  // namespace base
