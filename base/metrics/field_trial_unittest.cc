/*
 * Checks how field trials draw, force, disable and report their groups, how they turn into text
 * and back, and how they are written as records in a memory segment. The static FieldTrialList
 * calls work on whichever list is current, so most tests run in a fixture that owns one and
 * listens to it. Groups are appended first, then a read settles the choice, and an activating read
 * also reports it. The segment tests add an allocator to the list and read its records back
 * through RecordsOf and Summary, as another process would.
 */
#include "base/metrics/field_trial.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/metrics/field_trial_param_associator.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/pickle.h"
#include "base/synchronization/lock.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"

namespace base {
namespace {

// Gives the same entropy whatever the trial's name or seed, so a test fixes the draw by the number
// it passes: 0.2 with a total of 100 draws 20.
class FixedEntropyProvider : public FieldTrial::EntropyProvider {
 public:
  explicit FixedEntropyProvider(double entropy) : entropy_(entropy) {}
  double GetEntropyForTrial(const std::string& trial_name,
                            uint32_t randomization_seed) const override {
    return entropy_;
  }

 private:
  const double entropy_;
};

// Records every activation it is told of, as "Trial/Group".
class ActivationRecorder : public FieldTrialList::Observer {
 public:
  // May run on any thread that activates a trial, or on the observer's own sequence, hence the
  // lock.
  void OnFieldTrialGroupFinalized(const std::string& trial_name,
                                  const std::string& group_name) override {
    AutoLock auto_lock(lock_);
    seen_.push_back(trial_name + "/" + group_name);
  }

  // Returns a copy made under the lock, so a test can compare it while other threads may still be
  // recording.
  std::vector<std::string> seen() const {
    AutoLock auto_lock(lock_);
    return seen_;
  }

 private:
  // Mutable so that the const seen() can take it.
  mutable Lock lock_;
  std::vector<std::string> seen_;
};

// Gives each test a fresh list without an entropy provider, and a recorder that is told of
// activations synchronously. The list must exist before the observer is set, since without a
// current list the call registers nothing.
class FieldTrialTest : public testing::Test {
 protected:
  FieldTrialTest() : list_(std::make_unique<FieldTrialList>(nullptr)) {
    FieldTrialList::SetSynchronousObserver(&activations_);
  }
  // The associator is one object for the whole process, so parameters left in it would reach the
  // next test. The list is still alive here, because members are destroyed after this body has
  // run.
  ~FieldTrialTest() override {
    FieldTrialParamAssociator::GetInstance()->ClearAllCachedParams();
  }

  // A registered trial whose draw is `entropy` scaled to `total`.
  static FieldTrial* MakeTrial(const std::string& name,
                               FieldTrial::Probability total,
                               const std::string& default_group,
                               double entropy) {
    // The provider lives only until this function returns, so the draw has to be taken inside the
    // factory call. Groups appended later are measured against that stored draw.
    FixedEntropyProvider provider(entropy);
    return FieldTrialList::FactoryGetFieldTrial(name, total, default_group,
                                                FieldTrial::ONE_TIME, 0,
                                                nullptr, &provider);
  }

  // Only a current list adds to the text; include_disabled decides whether disabled trials are
  // listed too.
  static std::string AllStates(bool include_disabled) {
    std::string states;
    FieldTrialList::AllStatesToString(&states, include_disabled);
    return states;
  }

  // Held by pointer so that a test can replace it with a list that has its own provider.
  std::unique_ptr<FieldTrialList> list_;
  ActivationRecorder activations_;
};

// The draw is trunc(total x entropy + 1e-8), at most total - 1. A trial
// with groups of `draw` units and then 1 unit picks the second exactly
// when the draw is `draw`.
TEST_F(FieldTrialTest, TheDrawIsTheEntropyScaledToTheTotal) {
  // In doubles 100 x 0.57 is slightly below 57, so truncating alone would give 56; the added 1e-8
  // lifts it to 57. An entropy of 1.0 would give 100 and is capped at 99. With a total of 0 the
  // cap is -1, so that even an empty share lies above the draw.
  const struct {
    FieldTrial::Probability total;
    double entropy;
    int draw;
  } kCases[] = {
      {100, 0.57, 57}, {100, 0.56, 56},    {100, 0.59, 59}, {100, 1.0, 99},
      {100, 0.0, 0},   {1000, 0.123, 123}, {0, 0.5, -1},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entropy);
    // The running index keeps the names apart: asking the factory again for a trial that exists
    // and is not forced is fatal.
    FieldTrial* trial =
        MakeTrial("Draw" + std::to_string(index++), c.total, "d", c.entropy);
    // Group numbers follow the order of the calls, not the shares: this one is 1 even when its
    // share is 0 or -1. A group is chosen when the running total of shares first exceeds the draw,
    // so "below" just misses and "at" just hits.
    EXPECT_EQ(trial->AppendGroup("below", c.draw), 1);
    EXPECT_EQ(trial->AppendGroup("at", 1), 2);
    EXPECT_EQ(trial->GetGroupNameWithoutActivation(), "at");
  }
}

TEST_F(FieldTrialTest, EachGroupOwnsTheNextRangeOfTheDraw) {
  // Draws 49, the last unit of "a", which owns 0 to 49.
  FieldTrial* low = MakeTrial("Low", 100, "d", 0.49);
  EXPECT_EQ(low->AppendGroup("a", 50), 1);
  EXPECT_EQ(low->AppendGroup("b", 50), 2);
  EXPECT_EQ(low->group(), 1);
  EXPECT_EQ(low->group_name(), "a");

  // Draws 50, the first unit of "b", which owns 50 to 99.
  FieldTrial* high = MakeTrial("High", 100, "d", 0.50);
  EXPECT_EQ(high->AppendGroup("a", 50), 1);
  EXPECT_EQ(high->AppendGroup("b", 50), 2);
  EXPECT_EQ(high->group(), 2);
  EXPECT_EQ(high->group_name(), "b");
}

TEST_F(FieldTrialTest, UnnamedGroupsAreNamedByTheirNumber) {
  // Draws 0, which falls in the first appended group; it has number 1 and so the name "1".
  FieldTrial* appended = MakeTrial("Appended", 100, "d", 0.0);
  appended->AppendGroup("", 10);
  EXPECT_EQ(appended->group_name(), "1");

  // With no group appended the default is taken, and its number 0 becomes its name.
  FieldTrial* by_default = MakeTrial("ByDefault", 100, "", 0.5);
  EXPECT_EQ(by_default->group(), 0);
  EXPECT_EQ(by_default->group_name(), "0");
}

TEST_F(FieldTrialTest, ADrawNoGroupCoversTakesTheDefaultGroup) {
  // Draws 90, while the two groups cover only 0 to 19.
  FieldTrial* trial = MakeTrial("Uncovered", 100, "default", 0.9);
  trial->AppendGroup("a", 10);
  trial->AppendGroup("b", 10);
  EXPECT_EQ(trial->GetGroupNameWithoutActivation(), "default");
  EXPECT_EQ(trial->group(), 0);
}

TEST_F(FieldTrialTest, ATotalOfZeroChoosesTheFirstGroupEvenWithNoShare) {
  // The draw is -1 here, so a running total of 0 already exceeds it.
  FieldTrial* trial = MakeTrial("Zero", 0, "d", 0.3);
  EXPECT_EQ(trial->AppendGroup("first", 0), 1);
  EXPECT_EQ(trial->group_name(), "first");
}

TEST_F(FieldTrialTest, AForcedTrialKeepsItsGroupAndNumbersTheOthers) {
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("Forced", "b");
  ASSERT_TRUE(trial);
  // A forced trial ignores the shares. The appended group whose name matches the forced one gets
  // the default number 0, and the others count on without a gap, so "c" is 2 and not 3.
  EXPECT_EQ(trial->AppendGroup("a", 10), 1);
  EXPECT_EQ(trial->AppendGroup("b", 10), 0);
  EXPECT_EQ(trial->AppendGroup("c", 10), 2);
  EXPECT_EQ(trial->group(), 0);
  EXPECT_EQ(trial->group_name(), "b");
}

TEST_F(FieldTrialTest, SetForcedFixesTheChoiceAgainstLaterGroups) {
  FieldTrial* trial = MakeTrial("Fixed", 100, "d", 0.5);
  // No group has been appended yet, so the choice settles on the default. "all" still gets its
  // number, but its 100 units can no longer win the draw of 50.
  trial->SetForced();
  EXPECT_EQ(trial->AppendGroup("all", 100), 1);
  EXPECT_EQ(trial->group_name(), "d");
}

TEST_F(FieldTrialTest, DisableMovesTheChoiceToTheDefaultGroup) {
  FieldTrial* chosen = MakeTrial("Chosen", 100, "d", 0.7);
  chosen->AppendGroup("a", 50);
  chosen->AppendGroup("b", 50);
  // The draw of 70 lies in the 50 to 99 of "b". This read settles the choice without activating,
  // so Disable has a real choice to undo.
  ASSERT_EQ(chosen->GetGroupNameWithoutActivation(), "b");
  chosen->Disable();
  EXPECT_EQ(chosen->group(), 0);
  EXPECT_EQ(chosen->group_name(), "d");

  // Disabled before any group: later shares count as 0.
  FieldTrial* early = MakeTrial("Early", 100, "d", 0.0);
  // A draw of 0 would pick "a" if its 100 units counted. With shares of 0 the running total stays
  // at 0 and never exceeds the draw.
  early->Disable();
  EXPECT_EQ(early->AppendGroup("a", 100), 1);
  EXPECT_EQ(early->AppendGroup("b", 100), 2);
  EXPECT_EQ(early->group_name(), "d");

  // A forced default group keeps its number.
  FieldTrial* forced = FieldTrialList::CreateFieldTrial("ForcedDefault", "x");
  // The forced group is itself the default, so moving to the default changes nothing a reader can
  // see.
  forced->Disable();
  EXPECT_EQ(forced->group_name(), "x");
}

// Benchmarking is process-wide and never undone: checked in a child.
TEST_F(FieldTrialTest, BenchmarkingMakesEveryShareZero) {
  // The child hands its verdict back through its exit status, since a failed expectation inside it
  // would not reach this process. The draw is 0, so any share that still counted would choose a
  // group other than "d".
  EXPECT_EXIT(
      {
        FieldTrial::EnableBenchmarking();
        FieldTrial* trial = MakeTrial("Bench", 100, "d", 0.0);
        const bool numbered = trial->AppendGroup("a", 100) == 1 &&
                              trial->AppendGroup("b", 100) == 2 &&
                              trial->AppendGroup("c", 100) == 3;
        _exit(numbered && trial->group_name() == "d" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FieldTrialTest, TheFirstActivatingReadReportsTheGroupOnce) {
  FieldTrial* trial = MakeTrial("Study", 100, "d", 0.2);
  trial->AppendGroup("g", 50);
  // The draw of 20 falls in the 50 units of "g". Peeking settles the choice but neither marks the
  // trial active nor tells the observer.
  EXPECT_EQ(trial->GetGroupNameWithoutActivation(), "g");
  EXPECT_FALSE(FieldTrialList::IsTrialActive("Study"));
  EXPECT_TRUE(activations_.seen().empty());

  // The first activating read; the reads after it return the same group and add no second entry to
  // the recorder.
  EXPECT_EQ(trial->group(), 1);
  EXPECT_TRUE(FieldTrialList::IsTrialActive("Study"));
  EXPECT_EQ(trial->group_name(), "g");
  EXPECT_EQ(FieldTrialList::FindValue("Study"), 1);
  EXPECT_EQ(activations_.seen(), std::vector<std::string>{"Study/g"});

  FieldTrial::ActiveGroup active;
  ASSERT_TRUE(trial->GetActiveGroup(&active));
  EXPECT_EQ(active.trial_name, "Study");
  EXPECT_EQ(active.group_name, "g");
}

TEST_F(FieldTrialTest, LookupsByNameActivate) {
  MakeTrial("ByValue", 100, "d", 0.5);
  MakeTrial("ByName", 100, "d", 0.5);
  // No group was appended, so the default answers with number 0. A missing trial answers -1, which
  // is the only way to tell the two apart by value.
  EXPECT_EQ(FieldTrialList::FindValue("ByValue"), 0);
  EXPECT_EQ(FieldTrialList::FindFullName("ByName"), "d");
  EXPECT_EQ(FieldTrialList::FindValue("Missing"), -1);
  EXPECT_EQ(FieldTrialList::FindFullName("Missing"), "");
  // Reported in the order of the lookups. The lookups of "Missing" add nothing here, and nothing
  // to the count of trials below either.
  EXPECT_EQ(activations_.seen(),
            (std::vector<std::string>{"ByValue/d", "ByName/d"}));
  EXPECT_TRUE(FieldTrialList::TrialExists("ByValue"));
  EXPECT_FALSE(FieldTrialList::TrialExists("Missing"));
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 2u);
  EXPECT_EQ(FieldTrialList::CopyRegisteredTrials().size(), 2u);
}

TEST_F(FieldTrialTest, AnUnregisteredTrialNeverActivates) {
  // Detaching the list leaves the factory nowhere to register the trial, so the test keeps it
  // alive through its own reference.
  FieldTrialList* list = FieldTrialList::BackupInstanceForTesting();
  scoped_refptr<FieldTrial> loose =
      FieldTrialList::FactoryGetFieldTrialDefaultSeed(
          "Loose", 100, "d", FieldTrial::PER_RUN, nullptr);
  // Put back before the group is read: a list and its observer are then in place, and the silence
  // that follows is due to the trial being unregistered.
  FieldTrialList::RestoreInstanceForTesting(list);
  EXPECT_EQ(loose->group_name(), "d");
  FieldTrial::ActiveGroup active;
  EXPECT_FALSE(loose->GetActiveGroup(&active));
  EXPECT_TRUE(activations_.seen().empty());
  EXPECT_FALSE(FieldTrialList::TrialExists("Loose"));
}

TEST_F(FieldTrialTest, ADisabledTrialIsMarkedButNeverReported) {
  FieldTrial* trial = MakeTrial("Off", 100, "d", 0.5);
  FieldTrial* on = MakeTrial("On", 100, "d", 0.5);
  trial->Disable();
  trial->group();
  on->group();
  EXPECT_EQ(activations_.seen(), std::vector<std::string>{"On/d"});
  // Reading the group sets the mark, which shows as the star in the full listing, yet a disabled
  // trial does not count as active.
  EXPECT_FALSE(FieldTrialList::IsTrialActive("Off"));
  FieldTrial::ActiveGroups groups;
  FieldTrialList::GetActiveFieldTrialGroups(&groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].trial_name, "On");
  EXPECT_EQ(AllStates(false), "*On/d/");
  // Trials are listed by name, so "Off" comes before "On" whichever was read first.
  EXPECT_EQ(AllStates(true), "*Off/d/*On/d/");
}

TEST(FieldTrialStringTest, ParsesTheTrialsText) {
  struct Element {
    std::string trial;
    std::string group;
    bool activated;
    // Lets the vectors of expected and parsed elements be compared as a whole.
    bool operator==(const Element&) const = default;
  };
  // Names and groups alternate, and the last slash may be missing. Just one leading star is taken
  // as the mark, so "**A/B/" names the trial "*A". "A/" parses with an empty group, while "A//"
  // fails. Entries read before a fault stay in the output: "A/B//C/D/" fails but still yields A/B.
  const struct {
    const char* text;
    bool ok;
    std::vector<Element> elements;
  } kCases[] = {
      {"", true, {}},
      {"A/B/C/D/", true, {{"A", "B", false}, {"C", "D", false}}},
      {"A/B", true, {{"A", "B", false}}},
      {"*A/B/", true, {{"A", "B", true}}},
      {"**A/B/", true, {{"*A", "B", true}}},
      {"A/", true, {{"A", "", false}}},
      {"A/B/C", false, {{"A", "B", false}}},
      {"/B/", false, {}},
      {"A//", false, {}},
      {"*/B/", false, {}},
      {"A/B//C/D/", false, {{"A", "B", false}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<FieldTrialStringEntry> entries;
    // The result and the entries are checked separately, because a failed parse may still have
    // filled in some entries.
    EXPECT_EQ(ParseFieldTrialsString(c.text, &entries), c.ok);
    std::vector<Element> elements;
    for (const FieldTrialStringEntry& entry : entries) {
      elements.push_back({std::string(entry.trial_name),
                          std::string(entry.group_name), entry.activated});
    }
    EXPECT_EQ(elements, c.elements);
  }
}

TEST_F(FieldTrialTest, TheTextForcesAndActivatesTrials) {
  // The star activates A as it is forced; C is forced only, so the recorder sees A alone.
  ASSERT_TRUE(FieldTrialList::CreateTrialsFromString("*A/B/C/D/", {}));
  EXPECT_EQ(AllStates(false), "*A/B/C/D/");
  std::string active;
  // Lists active trials only, and therefore without stars.
  FieldTrialList::StatesToString(&active);
  EXPECT_EQ(active, "A/B/");
  EXPECT_EQ(activations_.seen(), std::vector<std::string>{"A/B"});

  // The text is appended to.
  std::string states = "x";
  FieldTrialList::AllStatesToString(&states, false);
  EXPECT_EQ(states, "x*A/B/C/D/");

  // Forcing the same groups again changes nothing; another group stops the
  // text, keeping what came before the conflict.
  EXPECT_TRUE(FieldTrialList::CreateTrialsFromString("A/B/", {}));
  // E is new and gets forced, C already holds D and so refuses X, and G is not reached.
  EXPECT_FALSE(FieldTrialList::CreateTrialsFromString("E/F/C/X/G/H/", {}));
  EXPECT_TRUE(FieldTrialList::TrialExists("E"));
  EXPECT_FALSE(FieldTrialList::TrialExists("G"));
  EXPECT_EQ(FieldTrialList::FindFullName("C"), "D");
}

TEST_F(FieldTrialTest, BadTextsAreRefusedWithoutForcingAnything) {
  for (const char* text : {"A/B/C", "/B/", "A//", "*/B/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FieldTrialList::CreateTrialsFromString(text, {}));
    // The parser yields A/B from the first text before it fails, so a count of 0 shows that
    // nothing is forced until the whole text has parsed.
    EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 0u);
  }
  // Parses, but a forced trial needs a group.
  EXPECT_FALSE(FieldTrialList::CreateTrialsFromString("A/", {}));
  EXPECT_FALSE(FieldTrialList::TrialExists("A"));
  EXPECT_TRUE(FieldTrialList::CreateTrialsFromString("", {}));
}

// The log handler is a plain function and carries no state, so it finds its list here. Null
// outside the one test that records, which makes the handler ignore what it gets.
std::vector<std::string>* g_warnings = nullptr;

// Returning true tells the logger that the message is dealt with and need not be printed; anything
// but a warning goes on its usual way. The text before message_start is the logger's own prefix,
// which varies with place and time, so it is cut off.
bool RecordWarnings(int severity,
                    const char* file,
                    int line,
                    size_t message_start,
                    const std::string& str) {
  if (severity != logging::LOG_WARNING || !g_warnings)
    return false;
  g_warnings->push_back(str.substr(message_start));
  return true;
}

TEST_F(FieldTrialTest, IgnoredTrialsAreSkippedWithAWarning) {
  std::vector<std::string> warnings;
  g_warnings = &warnings;
  logging::LogMessageHandler saved = logging::GetLogMessageHandler();
  logging::SetLogMessageHandler(&RecordWarnings);
  // An ignored trial counts as passed over, not as an error: C, which follows it, is still created
  // and the call succeeds.
  const bool created =
      FieldTrialList::CreateTrialsFromString("A/B/*Skip/X/C/D/", {"Skip"});
  // Both globals are reset before the first check, since an ASSERT may leave the test early and
  // `warnings` dies with it.
  logging::SetLogMessageHandler(saved);
  g_warnings = nullptr;

  EXPECT_TRUE(created);
  EXPECT_FALSE(FieldTrialList::TrialExists("Skip"));
  EXPECT_TRUE(FieldTrialList::TrialExists("C"));
  ASSERT_EQ(warnings.size(), 1u);
  // The logger ends each message with a newline, so the expected text has one too.
  EXPECT_EQ(warnings[0], "Field trial: Skip cannot be forced.\n");
}

TEST_F(FieldTrialTest, CreateFieldTrialReturnsTheSameTrialForTheSameGroup) {
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("A", "B");
  ASSERT_TRUE(trial);
  // The very same object comes back, so pointers to a trial can be compared to tell whether two
  // callers share it.
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("A", "B"), trial);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("A", "E"), nullptr);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("", "B"), nullptr);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("N", ""), nullptr);
  // A trial that has not chosen yet matches no group.
  MakeTrial("Open", 100, "x", 0.5);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("Open", "x"), nullptr);
}

// When the trial already exists and is forced, the factory returns it and uses the number argument
// to say how the caller's default group relates to the forced choice.
TEST_F(FieldTrialTest, TheFactoryReportsHowAForcedTrialMeetsItsDefault) {
  FieldTrial* forced = FieldTrialList::CreateFieldTrial("Forced", "x");
  const struct {
    const char* default_group;
    int number;
  } kForced[] = {{"x", 0}, {"y", -2}};
  for (const auto& c : kForced) {
    SCOPED_TRACE(c.default_group);
    // 99 is none of the expected numbers, so a number left unwritten would show.
    int number = 99;
    EXPECT_EQ(FieldTrialList::FactoryGetFieldTrialDefaultSeed(
                  "Forced", 100, c.default_group, FieldTrial::PER_RUN, &number),
              forced);
    // 0 means that the caller's default is the forced group, and -2 that it is another one. The
    // trial returned is the same in both cases.
    EXPECT_EQ(number, c.number);
  }

  // Default d, chosen g with number 2, then forced.
  FieldTrial* chosen = MakeTrial("Chosen", 100, "d", 0.6);
  chosen->AppendGroup("a", 50);
  ASSERT_EQ(chosen->AppendGroup("g", 50), 2);
  chosen->SetForced();
  int number = 99;
  EXPECT_EQ(FieldTrialList::FactoryGetFieldTrialDefaultSeed(
                "Chosen", 100, "g", FieldTrial::PER_RUN, &number),
            chosen);
  EXPECT_EQ(number, 2);
}

TEST_F(FieldTrialTest, FactoryMisuseIsFatal) {
  MakeTrial("Unforced", 100, "d", 0.5);
  EXPECT_DEATH(MakeTrial("Unforced", 100, "d", 0.5),
               "Check failed: existing_trial->forced_");
  // Neither this call nor the fixture's list supplies a provider, which a one-time trial cannot do
  // without.
  EXPECT_DEATH(FieldTrialList::FactoryGetFieldTrialDefaultSeed(
                   "NoEntropy", 100, "d", FieldTrial::ONE_TIME, nullptr),
               "Check failed: entropy_provider");
}

TEST_F(FieldTrialTest, TheListsProviderDrawsOneTimeTrials) {
  // Destroyed before the next one is made, so the two lists never exist side by side.
  list_.reset();
  list_ = std::make_unique<FieldTrialList>(
      std::make_unique<FixedEntropyProvider>(0.25));
  EXPECT_TRUE(FieldTrialList::GetEntropyProviderForOneTimeRandomization());
  FieldTrial* trial = FieldTrialList::FactoryGetFieldTrialDefaultSeed(
      "Provided", 100, "d", FieldTrial::ONE_TIME, nullptr);
  // The provider's 0.25 draws 25; "low" owns 0 to 24, so the first unit of "high" wins.
  trial->AppendGroup("low", 25);
  trial->AppendGroup("high", 75);
  EXPECT_EQ(trial->group_name(), "high");
}

// An encoding that leaves its mark on each piece it is given, so the result shows which parts were
// encoded and which separators were added afterwards.
std::string Bracket(const std::string& text) {
  return "[" + text + "]";
}

// The encoding that changes nothing, for tests where only the listing matters.
std::string Same(const std::string& text) {
  return text;
}

TEST_F(FieldTrialTest, TheParameterTextListsTheChosenGroupsParameters) {
  auto* associator = FieldTrialParamAssociator::GetInstance();
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("T", "G"));
  ASSERT_TRUE(associator->AssociateFieldTrialParams("T", "G",
                                                    {{"b", "2"}, {"a", "1"}}));
  // The parameters were given with b first but come out in key order, after "trial.group:" and
  // with slashes between keys and values.
  EXPECT_EQ(FieldTrialList::AllParamsToString(false, &Same), "T.G:a/1/b/2");

  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("U", "H"));
  ASSERT_TRUE(associator->AssociateFieldTrialParams("U", "H", {{"k", "v"}}));
  // Trials without parameters, or whose other group has them, are left out.
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("V", "I"));
  // V is forced to I, and only its group "other" has parameters.
  ASSERT_TRUE(
      associator->AssociateFieldTrialParams("V", "other", {{"k", "v"}}));
  // Names, groups, keys and values are encoded one by one; the dots, colons, slashes and commas
  // between them are not.
  EXPECT_EQ(FieldTrialList::AllParamsToString(false, &Bracket),
            "[T].[G]:[a]/[1]/[b]/[2],[U].[H]:[k]/[v]");

  // From here U shows up only when disabled trials are asked for; its parameters stay associated.
  FieldTrialList::Find("U")->Disable();
  EXPECT_EQ(FieldTrialList::AllParamsToString(false, &Same), "T.G:a/1/b/2");
  EXPECT_EQ(FieldTrialList::AllParamsToString(true, &Same),
            "T.G:a/1/b/2,U.H:k/v");
}

TEST_F(FieldTrialTest, ActiveGroupsAreReadBackFromTheText) {
  FieldTrial::ActiveGroups groups;
  // C has no star and is skipped.
  FieldTrialList::GetActiveFieldTrialGroupsFromString("*A/B/C/D/*E/F/",
                                                      &groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].trial_name, "A");
  EXPECT_EQ(groups[1].group_name, "F");
  // The text breaks off after C, so not even the well-formed A/B is added, and the two groups from
  // before stay.
  FieldTrialList::GetActiveFieldTrialGroupsFromString("*A/B/C", &groups);
  EXPECT_EQ(groups.size(), 2u);
}

TEST(FieldTrialNoListTest, EveryStaticOperationAnswersEmpty) {
  // This test uses no fixture; a list left behind by an earlier test would make the checks below
  // meaningless.
  ASSERT_EQ(FieldTrialList::GetInstance(), nullptr);
  ActivationRecorder observer;
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("A", "B"), nullptr);
  EXPECT_EQ(FieldTrialList::Find("A"), nullptr);
  EXPECT_EQ(FieldTrialList::FindValue("A"), -1);
  EXPECT_EQ(FieldTrialList::FindFullName("A"), "");
  EXPECT_FALSE(FieldTrialList::TrialExists("A"));
  EXPECT_FALSE(FieldTrialList::IsTrialActive("A"));
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 0u);
  EXPECT_TRUE(FieldTrialList::CopyRegisteredTrials().empty());
  EXPECT_EQ(FieldTrialList::GetEntropyProviderForOneTimeRandomization(),
            nullptr);
  FieldTrial::ActiveGroups groups;
  FieldTrialList::GetActiveFieldTrialGroups(&groups);
  EXPECT_TRUE(groups.empty());
  std::string text;
  FieldTrialList::StatesToString(&text);
  FieldTrialList::AllStatesToString(&text, true);
  EXPECT_EQ(text, "");
  EXPECT_EQ(FieldTrialList::AllParamsToString(true, &Same), "");
  // The text is well formed, so the call succeeds although there is no list to hold the trial.
  EXPECT_TRUE(FieldTrialList::CreateTrialsFromString("A/B/", {}));
  EXPECT_FALSE(FieldTrialList::AddObserver(&observer));
  FieldTrialList::RemoveObserver(&observer);
  FieldTrialList::SetSynchronousObserver(&observer);
  // Without a list, one-time randomisation needs the caller's provider.
  FixedEntropyProvider provider(0.5);
  // Nothing registers the trial, so the reference held here keeps it alive.
  scoped_refptr<FieldTrial> loose = FieldTrialList::FactoryGetFieldTrial(
      "A", 100, "d", FieldTrial::ONE_TIME, 0, nullptr, &provider);
  EXPECT_EQ(loose->group_name(), "d");
  EXPECT_TRUE(observer.seen().empty());
}

TEST(FieldTrialListTest, BackupAndRestoreDetachAndReattachTheList) {
  FieldTrialList list(nullptr);
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("A", "B"));
  // Hands back the current list and leaves none current; the list keeps its trials, as the lookup
  // after the restore shows.
  EXPECT_EQ(FieldTrialList::BackupInstanceForTesting(), &list);
  EXPECT_EQ(FieldTrialList::GetInstance(), nullptr);
  EXPECT_FALSE(FieldTrialList::TrialExists("A"));
  FieldTrialList::RestoreInstanceForTesting(&list);
  EXPECT_TRUE(FieldTrialList::TrialExists("A"));
}

TEST(FieldTrialListTest, DestroyingAReplacedListKeepsTheNewerOne) {
  auto older = std::make_unique<FieldTrialList>(nullptr);
  FieldTrialList newer(nullptr);
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("Newer", "G"));
  // A list that is no longer the current one must leave the current pointer alone when it goes, or
  // the newer list would become unreachable.
  older.reset();
  EXPECT_EQ(FieldTrialList::GetInstance(), &newer);
  EXPECT_TRUE(FieldTrialList::TrialExists("Newer"));
}

TEST_F(FieldTrialTest, ObserversAreToldOnTheirOwnSequences) {
  Thread thread("observer");
  ASSERT_TRUE(thread.Start());
  ActivationRecorder posted;
  // An observer is bound to the sequence that adds it, so the call has to run on the other thread.
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](ActivationRecorder* posted) {
                       // Succeeds because a Thread gives its tasks a current sequence.
                       EXPECT_TRUE(FieldTrialList::AddObserver(posted));
                     },
                     Unretained(&posted)));
  // Waits for the registration; an activation that came first would miss this observer.
  thread.FlushForTesting();

  // On this thread's own sequence: told before the activating call
  // returns.
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  ActivationRecorder here;
  size_t told_when_group_returned = 0;
  {
    // Makes `runner` this thread's current sequence, but only while the observer is being added.
    SequencedTaskRunnerHandle handle(runner);
    ASSERT_TRUE(FieldTrialList::AddObserver(&here));
  }
  // The trial is activated inside a task of `runner`, the sequence `here` belongs to, so the
  // observer can be called directly rather than through a posted task.
  runner->PostTask(
      FROM_HERE, BindOnce(
                     [](ActivationRecorder* here, size_t* told) {
                       FieldTrialList::CreateFieldTrial("S", "G")->group();
                       *told = here->seen().size();
                     },
                     Unretained(&here), Unretained(&told_when_group_returned)));
  runner->RunUntilIdle();
  EXPECT_EQ(told_when_group_returned, 1u);
  // The other observer is told by a task posted to its thread, so its record is complete only
  // after this.
  thread.FlushForTesting();
  EXPECT_EQ(posted.seen(), std::vector<std::string>{"S/G"});
  EXPECT_EQ(activations_.seen(), std::vector<std::string>{"S/G"});

  // Both are removed from this thread, although each was added under another sequence.
  FieldTrialList::RemoveObserver(&here);
  FieldTrialList::RemoveObserver(&posted);
  FieldTrialList::CreateFieldTrial("T", "G")->group();
  thread.FlushForTesting();
  EXPECT_EQ(posted.seen().size(), 1u);
  EXPECT_EQ(here.seen().size(), 1u);
  // The synchronous recorder was not removed and hears of T as well.
  EXPECT_EQ(activations_.seen().size(), 2u);
}

TEST_F(FieldTrialTest, AddObserverWithoutASequenceRegistersNothing) {
  ActivationRecorder observer;
  // The test's main thread has no current sequence, so there would be nowhere to deliver the
  // notice.
  EXPECT_FALSE(FieldTrialList::AddObserver(&observer));
  FieldTrialList::CreateFieldTrial("A", "B")->group();
  EXPECT_TRUE(observer.seen().empty());
}

// Threads forcing, activating, disabling and listing the same trials at
// once: forcing one name from several threads yields one trial, and every
// reader sees a whole choice.
void ShareTrialsBetweenThreads() {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<Thread>> threads;
  // One slot per thread and name: thread 2 stores the trial Shared5 at 2 x 20 + 5 = 45. No two
  // threads write the same slot, so the vector needs no lock.
  std::vector<FieldTrial*> seen(kThreads * 20, nullptr);
  // All threads are started before any of them gets work, which makes their tasks more likely to
  // overlap.
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(std::make_unique<Thread>("trials"));
    ASSERT_TRUE(threads.back()->Start());
  }
  for (int i = 0; i < kThreads; ++i) {
    threads[i]->task_runner()->PostTask(
        FROM_HERE,
        BindOnce(
            [](int thread, std::vector<FieldTrial*>* seen) {
              auto* associator = FieldTrialParamAssociator::GetInstance();
              for (int n = 0; n < 20; ++n) {
                const std::string name = "Shared" + std::to_string(n);
                // Whichever thread comes first creates the trial; the others ask for the same
                // group and get the same pointer.
                FieldTrial* trial = FieldTrialList::CreateFieldTrial(name, "G");
                (*seen)[thread * 20 + n] = trial;
                (void)associator->AssociateFieldTrialParams(name, "G",
                                                            {{"k", "v"}});
                // Only one thread disables, so the others may read the trial before or after that.
                // A forced group is also the default, and "G" is the right answer either way.
                if (thread == 0)
                  trial->Disable();
                trial->group();
                const std::string group = trial->group_name();
                EXPECT_EQ(group, "G");
                FieldTrialParams params;
                (void)associator->GetFieldTrialParams(name, &params);
                std::string states;
                FieldTrialList::AllStatesToString(&states, true);
                (void)FieldTrialList::AllParamsToString(true, &Same);
              }
            },
            i, Unretained(&seen)));
  }
  // Stop lets the posted task finish and joins the thread. Only then may `seen` be read here, and
  // only then may it go out of scope.
  for (auto& thread : threads)
    thread->Stop();
  for (int n = 0; n < 20; ++n) {
    // The first 20 slots belong to thread 0 and serve as the reference for the other threads.
    for (int i = 1; i < kThreads; ++i)
      EXPECT_EQ(seen[i * 20 + n], seen[n]);
  }
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 20u);
}

TEST_F(FieldTrialTest, ThreadsShareTrialsSafely) {
  ShareTrialsBetweenThreads();
}

using Reference = PersistentMemoryAllocator::Reference;

// A trial's record as a child reads it.
struct Record {
  // Where the record lies in its segment. A rewritten record gets a new reference, so this also
  // tells an old one from its successor.
  Reference ref;
  uint32_t activated;
  std::string trial_name;
  std::string group_name;
  FieldTrialParams params;
};

// Every readable record of `allocator`, in queue order.
std::vector<Record> RecordsOf(const PersistentMemoryAllocator& allocator) {
  std::vector<Record> records;
  // Walks the queue and passes over blocks of other types, so a record whose type has been cleared
  // no longer turns up.
  PersistentMemoryAllocator::Iterator iter(&allocator);
  while (Reference ref =
             iter.GetNextOfType(FieldTrialEntry::kPersistentTypeId)) {
    const auto* entry =
        static_cast<const FieldTrialEntry*>(allocator.GetBlockData(
            ref, FieldTrialEntry::kPersistentTypeId, sizeof(FieldTrialEntry)));
    StringPiece trial_name;
    StringPiece group_name;
    // The order matters: the entry has to exist, then its pickle has to fit into the block, and
    // only then are the names read from it.
    if (!entry || !entry->FitsIn(allocator.GetAllocSize(ref)) ||
        !entry->GetTrialAndGroupName(&trial_name, &group_name)) {
      // Fails the test but carries on, so the remaining records are still collected.
      ADD_FAILURE() << "unreadable record at " << ref;
      continue;
    }
    Record record{ref,
                  entry->activated.load(),
                  std::string(trial_name),
                  std::string(group_name),
                  {}};
    // Checked without stopping, so that the record is kept with whatever parameters could be read.
    EXPECT_TRUE(entry->GetParams(&record.params));
    records.push_back(std::move(record));
  }
  return records;
}

// "*Trial/Group" for each record, "*" when it is marked activated.
std::vector<std::string> Summary(const std::vector<Record>& records) {
  std::vector<std::string> summary;
  for (const Record& record : records) {
    summary.push_back((record.activated ? "*" : "") + record.trial_name + "/" +
                      record.group_name);
  }
  return summary;
}

// A list holding a writable hand-off segment, as a parent's does once it
// has prepared a child's launch.
class FieldTrialAllocatorTest : public FieldTrialTest {
 protected:
  explicit FieldTrialAllocatorTest(size_t segment_size = 64 << 10) {
    auto allocator =
        std::make_unique<LocalPersistentMemoryAllocator>(segment_size, 0, "");
    // The list takes ownership in the next step; this plain pointer stays usable only while the
    // list keeps the allocator.
    allocator_ = allocator.get();
    FieldTrialList::SetFieldTrialAllocatorForTesting(std::move(allocator));
  }

  std::vector<Record> Records() const { return RecordsOf(*allocator_); }

  // The record's words, header included, as the segment holds them.
  std::vector<uint32_t> Words(const Record& record) const {
    // The size of the whole block, which may be larger than the record in it.
    const size_t size = allocator_->GetAllocSize(record.ref);
    const auto* data = static_cast<const uint32_t*>(allocator_->GetBlockData(
        record.ref, FieldTrialEntry::kPersistentTypeId, size));
    std::vector<uint32_t> words(data, data + size / 4);
    // Block padding after the record.
    words.resize(2 + (words[1] + 3) / 4);
    // Two header words come first, and the second holds the pickle's size in bytes, rounded up
    // here to whole words: 52 bytes make 13 words, 15 with the header.
    return words;
  }

  // Checks only that the block has room for the header; the pickle follows it and can be reached
  // from the returned pointer.
  FieldTrialEntry* MutableEntry(Reference ref) {
    return static_cast<FieldTrialEntry*>(allocator_->GetBlockData(
        ref, FieldTrialEntry::kPersistentTypeId, sizeof(FieldTrialEntry)));
  }

  PersistentMemoryAllocator* allocator_;
};

// The record other processes read: activated word, pickle size, then the
// pickle (payload size; trial, group and each key and value as a length
// and its bytes padded to 4).
TEST_F(FieldTrialAllocatorTest, AForcedTrialIsWrittenWithItsParameters) {
  // Associated before the trial is forced, because the record is written at that moment with the
  // parameters known by then.
  ASSERT_TRUE(
      FieldTrialParamAssociator::GetInstance()->AssociateFieldTrialParams(
          "T", "G", {{"b", "2"}, {"a", "1"}}));
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("T", "G"));
  std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), 1u);
  // Six strings of one letter take 4 bytes of length and 4 of padded text each, 48 in all; the
  // payload size in front of them makes 52. The leading 0 says not yet activated.
  EXPECT_EQ(Words(records[0]),
            (std::vector<uint32_t>{0, 52, 48, 1, 'T', 1, 'G', 1, 'a', 1, '1', 1,
                                   'b', 1, '2'}));

  // Activation marks the same record.
  FieldTrialList::Find("T")->group();
  // Still one record, so activation changed the word in place and did not append a second record.
  records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].activated, 1u);
  EXPECT_EQ(records[0].params, (FieldTrialParams{{"a", "1"}, {"b", "2"}}));
}

TEST_F(FieldTrialAllocatorTest, ARecordIsWrittenWhenTheGroupIsSettled) {
  // Chosen by its groups: no record until it activates.
  FieldTrial* drawn = MakeTrial("Drawn", 100, "d", 0.2);
  // The draw of 20 lies in the 50 units of "g".
  drawn->AppendGroup("g", 50);
  EXPECT_EQ(drawn->GetGroupNameWithoutActivation(), "g");
  EXPECT_TRUE(Records().empty());
  drawn->group();
  EXPECT_EQ(Summary(Records()), std::vector<std::string>{"*Drawn/g"});

  // Falling back to the default group writes it at once, unactivated.
  FieldTrial* fallback = MakeTrial("Fallback", 100, "d", 0.9);
  // The draw of 90 lies beyond the 10 units of "g", and the read in the next line settles on "d".
  fallback->AppendGroup("g", 10);
  EXPECT_EQ(fallback->GetGroupNameWithoutActivation(), "d");
  // So does a state listing that settles the group.
  MakeTrial("Listed", 100, "e", 0.5);
  std::string states;
  FieldTrialList::AllStatesToString(&states, false);
  EXPECT_EQ(Summary(Records()),
            (std::vector<std::string>{"*Drawn/g", "Fallback/d", "Listed/e"}));

  // A disabled trial is never written, however it is settled or read.
  FieldTrial* off = MakeTrial("Off", 100, "d", 0.5);
  off->Disable();
  FieldTrialList::AllStatesToString(&states, true);
  off->group();
  // The call that writes all registered trials passes over the disabled one too, so the count
  // stays at 3.
  FieldTrialList::AddTrialsToAllocator(allocator_);
  EXPECT_EQ(Records().size(), 3u);
}

TEST_F(FieldTrialTest, AddTrialsToAllocatorWritesEveryRegisteredTrial) {
  // The fixture's list has no allocator, so nothing is written while the trials are made. The call
  // below has to write B with its mark already set.
  LocalPersistentMemoryAllocator allocator(64 << 10, 0, "");
  FieldTrialList::CreateFieldTrial("B", "x")->group();
  MakeTrial("A", 100, "unchosen", 0.5);
  MakeTrial("C", 100, "d", 0.5)->Disable();
  FieldTrialList::AddTrialsToAllocator(&allocator);
  // In name order; the unchosen trial takes its default group.
  EXPECT_EQ(Summary(RecordsOf(allocator)),
            (std::vector<std::string>{"A/unchosen", "*B/x"}));
  // Trials with records are not written twice.
  FieldTrialList::AddTrialsToAllocator(&allocator);
  EXPECT_EQ(RecordsOf(allocator).size(), 2u);
}

// Room for the segment header and 192 bytes of records.
class SmallFieldTrialAllocatorTest : public FieldTrialAllocatorTest {
 protected:
  // Small enough for a single trial with a long parameter to overflow it.
  SmallFieldTrialAllocatorTest() : FieldTrialAllocatorTest(256) {}
};

TEST_F(SmallFieldTrialAllocatorTest,
       AFullSegmentLeavesATrialUnwrittenUntilItFits) {
  auto* associator = FieldTrialParamAssociator::GetInstance();
  // The 150 bytes are padded to 152. The pickle then takes 4 for its size, 24 for "T", "G" and
  // "k", and 156 for the value: 184, or 192 with the two header words. That uses up all the room,
  // and the block's own header no longer fits.
  ASSERT_TRUE(associator->AssociateFieldTrialParams(
      "T", "G", {{"k", std::string(150, 'v')}}));
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("T", "G");
  ASSERT_TRUE(trial);
  EXPECT_TRUE(Records().empty());
  // Full says that an allocation did not fit, which is no damage: a smaller record can still be
  // written later.
  EXPECT_TRUE(allocator_->IsFull());
  EXPECT_FALSE(allocator_->IsCorrupt());

  // Without the parameters it fits; activation writes it, marked.
  associator->ClearParams("T", "G");
  trial->group();
  EXPECT_EQ(Summary(Records()), std::vector<std::string>{"*T/G"});
}

TEST_F(FieldTrialTest, AReadOnlySegmentIsNeverWritten) {
  LocalPersistentMemoryAllocator parent(64 << 10, 0, "");
  FieldTrialList::CreateFieldTrial("Parent", "G");
  FieldTrialList::AddTrialsToAllocator(&parent);
  // A copy of every byte, so that a change anywhere in the segment shows, allocator bookkeeping
  // included.
  const std::string before(static_cast<const char*>(parent.data()),
                           parent.size());
  // The last argument makes this view read-only. It lies over the parent's memory without copying
  // it, so a stray write would alter what is compared below.
  FieldTrialList::SetFieldTrialAllocatorForTesting(
      std::make_unique<PersistentMemoryAllocator>(
          const_cast<void*>(parent.data()), parent.size(), 0, 0, "", true));

  // These lines try each way a record might be touched: forcing a new trial, marking one that
  // already has a record, settling a drawn one and rewriting the parameters.
  FieldTrialList::CreateFieldTrial("Child", "G")->group();
  FieldTrialList::Find("Parent")->group();
  MakeTrial("Drawn", 100, "d", 0.5)->group();
  FieldTrialList::ClearParamsFromSharedMemoryForTesting();
  EXPECT_EQ(std::string(static_cast<const char*>(parent.data()), parent.size()),
            before);
  // The view must not outlive the segment it reads.
  FieldTrialList::SetFieldTrialAllocatorForTesting(nullptr);
}

TEST_F(FieldTrialAllocatorTest, ParametersFallBackToTheTrialsRecord) {
  auto* associator = FieldTrialParamAssociator::GetInstance();
  ASSERT_TRUE(associator->AssociateFieldTrialParams("T", "G",
                                                    {{"a", "1"}, {"b", "2"}}));
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("T", "G");
  ASSERT_TRUE(trial);
  // What a child has: the record, no associations.
  associator->ClearAllCachedParams();
  FieldTrialParams params;
  ASSERT_TRUE(associator->GetFieldTrialParams("T", &params));
  EXPECT_EQ(params, (FieldTrialParams{{"a", "1"}, {"b", "2"}}));
  // Asking for parameters by trial name activates the trial, also when they come from the record.
  EXPECT_TRUE(FieldTrialList::IsTrialActive("T"));

  // A trial without a record has nothing to fall back to.
  FieldTrial* drawn = MakeTrial("Drawn", 100, "d", 0.2);
  drawn->AppendGroup("g", 50);
  params.clear();
  // Its group is not settled yet, so no record has been written for it.
  EXPECT_FALSE(FieldTrialList::GetParamsFromSharedMemory(drawn, &params));
}

// Records damaged after they were written, as a child may find them.
TEST_F(FieldTrialAllocatorTest, DamagedRecordsGiveNoParameters) {
  // The pickle's word 0 is its payload size and word 1 the length of the trial's name. A name
  // length of 1000 runs past the payload, so nothing behind it can be read either.
  const struct {
    const char* name;
    // Applied to the record's header and pickle words.
    void (*damage)(FieldTrialEntry* entry, uint32_t* pickle);
    // What GetParamsFromSharedMemory returns. It may be false while some parameters were still
    // delivered.
    bool result;
    FieldTrialParams params;
  } kCases[] = {
      {"intact",
       [](FieldTrialEntry*, uint32_t*) {},
       true,
       {{"a", "1"}, {"b", "2"}}},
      // Cut after the last key: the pairs before it are kept.
      {"dangling key",
       [](FieldTrialEntry* entry, uint32_t* pickle) {
         // Removes the last value, 4 bytes of length and 4 of padded text, and leaves its key "b"
         // without a partner. The size in the header and the payload size have to shrink together
         // to stay consistent.
         entry->pickle_size -= 8;
         pickle[0] -= 8;
       },
       false,
       {{"a", "1"}}},
      // Longer than its block, also when the sum would wrap in 32 bits.
      {"beyond the block",
       [](FieldTrialEntry* entry, uint32_t*) { entry->pickle_size += 64; },
       false,
       {}},
      {"near 2^32",
       [](FieldTrialEntry* entry, uint32_t*) {
         // Adding the 8 header bytes gives 2^32 + 4, which in 32 bits would wrap to 4 and seem to
         // fit any block.
         entry->pickle_size = 0xFFFFFFFC;
       },
       false,
       {}},
      {"trial name cut",
       [](FieldTrialEntry*, uint32_t* pickle) { pickle[1] = 1000; },
       false,
       {}},
  };
  auto* associator = FieldTrialParamAssociator::GetInstance();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a trial of its own, so damage from one case does not reach the next.
    const std::string name = std::string("T ") + c.name;
    ASSERT_TRUE(associator->AssociateFieldTrialParams(
        name, "G", {{"a", "1"}, {"b", "2"}}));
    FieldTrial* trial = FieldTrialList::CreateFieldTrial(name, "G");
    ASSERT_TRUE(trial);
    PersistentMemoryAllocator::Iterator iter(allocator_);
    Reference ref = 0;
    while (Reference next =
               iter.GetNextOfType(FieldTrialEntry::kPersistentTypeId)) {
      // Records are queued in the order they are written, so the last one found belongs to the
      // trial just forced.
      ref = next;
    }
    FieldTrialEntry* entry = MutableEntry(ref);
    // The pickle starts directly behind the header, so one entry further on is its first word.
    c.damage(entry, reinterpret_cast<uint32_t*>(entry + 1));
    FieldTrialParams params;
    EXPECT_EQ(FieldTrialList::GetParamsFromSharedMemory(trial, &params),
              c.result);
    EXPECT_EQ(params, c.params);
  }
  // Damage inside a record is found by the record's own checks and does not mark the whole
  // allocator as corrupt.
  EXPECT_FALSE(allocator_->IsCorrupt());
}

TEST_F(FieldTrialAllocatorTest, ClearingParametersRewritesEveryRecord) {
  auto* associator = FieldTrialParamAssociator::GetInstance();
  ASSERT_TRUE(associator->AssociateFieldTrialParams("A", "G", {{"k", "v"}}));
  ASSERT_TRUE(associator->AssociateFieldTrialParams("B", "H", {{"k", "v"}}));
  // Only A is activated, so the rewrite has to carry over one set mark and one clear one.
  FieldTrialList::CreateFieldTrial("A", "G")->group();
  FieldTrial* b = FieldTrialList::CreateFieldTrial("B", "H");
  const std::vector<Record> before = Records();
  ASSERT_EQ(before.size(), 2u);

  // Drops the associations and has the list write each record again without parameters.
  associator->ClearAllParams();
  const std::vector<Record> after = Records();
  EXPECT_EQ(Summary(after), (std::vector<std::string>{"*A/G", "B/H"}));
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_TRUE(after[i].params.empty());
    // The record moves to a new block and is not edited in place, so a process reading the old one
    // sees no half-changed data.
    EXPECT_NE(after[i].ref, before[i].ref);
    // The old record stays as it was, untyped.
    EXPECT_EQ(allocator_->GetType(before[i].ref), 0u);
  }
  // The trials name their new records: activation marks the new one, and
  // the parameters read back from it are none.
  b->group();
  EXPECT_EQ(Summary(Records()), (std::vector<std::string>{"*A/G", "*B/H"}));
  // A successful read adds the pairs it finds and does not clear the map first. The old pair
  // surviving proves that the new record has none.
  FieldTrialParams params = {{"stale", "x"}};
  EXPECT_TRUE(FieldTrialList::GetParamsFromSharedMemory(b, &params));
  EXPECT_EQ(params, (FieldTrialParams{{"stale", "x"}}));
}

// The segment is written under the list lock, and the associator is asked
// inside it: also run under ThreadSanitizer, which reports a lock taken in
// both orders.
TEST_F(FieldTrialAllocatorTest, ThreadsShareTrialsAndTheirRecordsSafely) {
  // Forcing writes the record before the trial is handed back, so thread 0 disables too late to
  // keep a name out of the segment.
  ShareTrialsBetweenThreads();
  std::set<std::string> names;
  for (const Record& record : Records()) {
    // insert reports false for a name already seen, which would mean that two threads each wrote a
    // record for the same trial.
    EXPECT_TRUE(names.insert(record.trial_name).second) << record.trial_name;
    EXPECT_EQ(record.group_name, "G");
  }
  EXPECT_EQ(names.size(), 20u);
}

}  // namespace
}  // namespace base
