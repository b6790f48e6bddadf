#include "base/metrics/field_trial.h"

#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/metrics/field_trial_param_associator.h"
#include "base/synchronization/lock.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"

namespace base {
namespace {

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
  void OnFieldTrialGroupFinalized(const std::string& trial_name,
                                  const std::string& group_name) override {
    AutoLock auto_lock(lock_);
    seen_.push_back(trial_name + "/" + group_name);
  }

  std::vector<std::string> seen() const {
    AutoLock auto_lock(lock_);
    return seen_;
  }

 private:
  mutable Lock lock_;
  std::vector<std::string> seen_;
};

class FieldTrialTest : public testing::Test {
 protected:
  FieldTrialTest() : list_(std::make_unique<FieldTrialList>(nullptr)) {
    FieldTrialList::SetSynchronousObserver(&activations_);
  }
  ~FieldTrialTest() override {
    FieldTrialParamAssociator::GetInstance()->ClearAllCachedParams();
  }

  // A registered trial whose draw is `entropy` scaled to `total`.
  static FieldTrial* MakeTrial(const std::string& name,
                               FieldTrial::Probability total,
                               const std::string& default_group,
                               double entropy) {
    FixedEntropyProvider provider(entropy);
    return FieldTrialList::FactoryGetFieldTrial(name, total, default_group,
                                                FieldTrial::ONE_TIME, 0,
                                                nullptr, &provider);
  }

  static std::string AllStates(bool include_disabled) {
    std::string states;
    FieldTrialList::AllStatesToString(&states, include_disabled);
    return states;
  }

  std::unique_ptr<FieldTrialList> list_;
  ActivationRecorder activations_;
};

// The draw is trunc(total x entropy + 1e-8), at most total - 1. A trial
// with groups of `draw` units and then 1 unit picks the second exactly
// when the draw is `draw`.
TEST_F(FieldTrialTest, TheDrawIsTheEntropyScaledToTheTotal) {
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
    FieldTrial* trial =
        MakeTrial("Draw" + std::to_string(index++), c.total, "d", c.entropy);
    EXPECT_EQ(trial->AppendGroup("below", c.draw), 1);
    EXPECT_EQ(trial->AppendGroup("at", 1), 2);
    EXPECT_EQ(trial->GetGroupNameWithoutActivation(), "at");
  }
}

TEST_F(FieldTrialTest, EachGroupOwnsTheNextRangeOfTheDraw) {
  FieldTrial* low = MakeTrial("Low", 100, "d", 0.49);
  EXPECT_EQ(low->AppendGroup("a", 50), 1);
  EXPECT_EQ(low->AppendGroup("b", 50), 2);
  EXPECT_EQ(low->group(), 1);
  EXPECT_EQ(low->group_name(), "a");

  FieldTrial* high = MakeTrial("High", 100, "d", 0.50);
  EXPECT_EQ(high->AppendGroup("a", 50), 1);
  EXPECT_EQ(high->AppendGroup("b", 50), 2);
  EXPECT_EQ(high->group(), 2);
  EXPECT_EQ(high->group_name(), "b");
}

TEST_F(FieldTrialTest, UnnamedGroupsAreNamedByTheirNumber) {
  FieldTrial* appended = MakeTrial("Appended", 100, "d", 0.0);
  appended->AppendGroup("", 10);
  EXPECT_EQ(appended->group_name(), "1");

  FieldTrial* by_default = MakeTrial("ByDefault", 100, "", 0.5);
  EXPECT_EQ(by_default->group(), 0);
  EXPECT_EQ(by_default->group_name(), "0");
}

TEST_F(FieldTrialTest, ADrawNoGroupCoversTakesTheDefaultGroup) {
  FieldTrial* trial = MakeTrial("Uncovered", 100, "default", 0.9);
  trial->AppendGroup("a", 10);
  trial->AppendGroup("b", 10);
  EXPECT_EQ(trial->GetGroupNameWithoutActivation(), "default");
  EXPECT_EQ(trial->group(), 0);
}

TEST_F(FieldTrialTest, ATotalOfZeroChoosesTheFirstGroupEvenWithNoShare) {
  FieldTrial* trial = MakeTrial("Zero", 0, "d", 0.3);
  EXPECT_EQ(trial->AppendGroup("first", 0), 1);
  EXPECT_EQ(trial->group_name(), "first");
}

TEST_F(FieldTrialTest, AForcedTrialKeepsItsGroupAndNumbersTheOthers) {
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("Forced", "b");
  ASSERT_TRUE(trial);
  EXPECT_EQ(trial->AppendGroup("a", 10), 1);
  EXPECT_EQ(trial->AppendGroup("b", 10), 0);
  EXPECT_EQ(trial->AppendGroup("c", 10), 2);
  EXPECT_EQ(trial->group(), 0);
  EXPECT_EQ(trial->group_name(), "b");
}

TEST_F(FieldTrialTest, SetForcedFixesTheChoiceAgainstLaterGroups) {
  FieldTrial* trial = MakeTrial("Fixed", 100, "d", 0.5);
  trial->SetForced();
  EXPECT_EQ(trial->AppendGroup("all", 100), 1);
  EXPECT_EQ(trial->group_name(), "d");
}

TEST_F(FieldTrialTest, DisableMovesTheChoiceToTheDefaultGroup) {
  FieldTrial* chosen = MakeTrial("Chosen", 100, "d", 0.7);
  chosen->AppendGroup("a", 50);
  chosen->AppendGroup("b", 50);
  ASSERT_EQ(chosen->GetGroupNameWithoutActivation(), "b");
  chosen->Disable();
  EXPECT_EQ(chosen->group(), 0);
  EXPECT_EQ(chosen->group_name(), "d");

  // Disabled before any group: later shares count as 0.
  FieldTrial* early = MakeTrial("Early", 100, "d", 0.0);
  early->Disable();
  EXPECT_EQ(early->AppendGroup("a", 100), 1);
  EXPECT_EQ(early->AppendGroup("b", 100), 2);
  EXPECT_EQ(early->group_name(), "d");

  // A forced default group keeps its number.
  FieldTrial* forced = FieldTrialList::CreateFieldTrial("ForcedDefault", "x");
  forced->Disable();
  EXPECT_EQ(forced->group_name(), "x");
}

// Benchmarking is process-wide and never undone: checked in a child.
TEST_F(FieldTrialTest, BenchmarkingMakesEveryShareZero) {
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
  EXPECT_EQ(trial->GetGroupNameWithoutActivation(), "g");
  EXPECT_FALSE(FieldTrialList::IsTrialActive("Study"));
  EXPECT_TRUE(activations_.seen().empty());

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
  EXPECT_EQ(FieldTrialList::FindValue("ByValue"), 0);
  EXPECT_EQ(FieldTrialList::FindFullName("ByName"), "d");
  EXPECT_EQ(FieldTrialList::FindValue("Missing"), -1);
  EXPECT_EQ(FieldTrialList::FindFullName("Missing"), "");
  EXPECT_EQ(activations_.seen(),
            (std::vector<std::string>{"ByValue/d", "ByName/d"}));
  EXPECT_TRUE(FieldTrialList::TrialExists("ByValue"));
  EXPECT_FALSE(FieldTrialList::TrialExists("Missing"));
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 2u);
  EXPECT_EQ(FieldTrialList::CopyRegisteredTrials().size(), 2u);
}

TEST_F(FieldTrialTest, AnUnregisteredTrialNeverActivates) {
  FieldTrialList* list = FieldTrialList::BackupInstanceForTesting();
  scoped_refptr<FieldTrial> loose =
      FieldTrialList::FactoryGetFieldTrialDefaultSeed(
          "Loose", 100, "d", FieldTrial::PER_RUN, nullptr);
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
  EXPECT_FALSE(FieldTrialList::IsTrialActive("Off"));
  FieldTrial::ActiveGroups groups;
  FieldTrialList::GetActiveFieldTrialGroups(&groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].trial_name, "On");
  EXPECT_EQ(AllStates(false), "*On/d/");
  EXPECT_EQ(AllStates(true), "*Off/d/*On/d/");
}

TEST(FieldTrialStringTest, ParsesTheTrialsText) {
  struct Element {
    std::string trial;
    std::string group;
    bool activated;
    bool operator==(const Element&) const = default;
  };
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
  ASSERT_TRUE(FieldTrialList::CreateTrialsFromString("*A/B/C/D/", {}));
  EXPECT_EQ(AllStates(false), "*A/B/C/D/");
  std::string active;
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
  EXPECT_FALSE(FieldTrialList::CreateTrialsFromString("E/F/C/X/G/H/", {}));
  EXPECT_TRUE(FieldTrialList::TrialExists("E"));
  EXPECT_FALSE(FieldTrialList::TrialExists("G"));
  EXPECT_EQ(FieldTrialList::FindFullName("C"), "D");
}

TEST_F(FieldTrialTest, BadTextsAreRefusedWithoutForcingAnything) {
  for (const char* text : {"A/B/C", "/B/", "A//", "*/B/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FieldTrialList::CreateTrialsFromString(text, {}));
    EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 0u);
  }
  // Parses, but a forced trial needs a group.
  EXPECT_FALSE(FieldTrialList::CreateTrialsFromString("A/", {}));
  EXPECT_FALSE(FieldTrialList::TrialExists("A"));
  EXPECT_TRUE(FieldTrialList::CreateTrialsFromString("", {}));
}

std::vector<std::string>* g_warnings = nullptr;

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
  const bool created =
      FieldTrialList::CreateTrialsFromString("A/B/*Skip/X/C/D/", {"Skip"});
  logging::SetLogMessageHandler(saved);
  g_warnings = nullptr;

  EXPECT_TRUE(created);
  EXPECT_FALSE(FieldTrialList::TrialExists("Skip"));
  EXPECT_TRUE(FieldTrialList::TrialExists("C"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Field trial: Skip cannot be forced.\n");
}

TEST_F(FieldTrialTest, CreateFieldTrialReturnsTheSameTrialForTheSameGroup) {
  FieldTrial* trial = FieldTrialList::CreateFieldTrial("A", "B");
  ASSERT_TRUE(trial);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("A", "B"), trial);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("A", "E"), nullptr);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("", "B"), nullptr);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("N", ""), nullptr);
  // A trial that has not chosen yet matches no group.
  MakeTrial("Open", 100, "x", 0.5);
  EXPECT_EQ(FieldTrialList::CreateFieldTrial("Open", "x"), nullptr);
}

TEST_F(FieldTrialTest, TheFactoryReportsHowAForcedTrialMeetsItsDefault) {
  FieldTrial* forced = FieldTrialList::CreateFieldTrial("Forced", "x");
  const struct {
    const char* default_group;
    int number;
  } kForced[] = {{"x", 0}, {"y", -2}};
  for (const auto& c : kForced) {
    SCOPED_TRACE(c.default_group);
    int number = 99;
    EXPECT_EQ(FieldTrialList::FactoryGetFieldTrialDefaultSeed(
                  "Forced", 100, c.default_group, FieldTrial::PER_RUN, &number),
              forced);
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
  EXPECT_DEATH(FieldTrialList::FactoryGetFieldTrialDefaultSeed(
                   "NoEntropy", 100, "d", FieldTrial::ONE_TIME, nullptr),
               "Check failed: entropy_provider");
}

TEST_F(FieldTrialTest, TheListsProviderDrawsOneTimeTrials) {
  list_.reset();
  list_ = std::make_unique<FieldTrialList>(
      std::make_unique<FixedEntropyProvider>(0.25));
  EXPECT_TRUE(FieldTrialList::GetEntropyProviderForOneTimeRandomization());
  FieldTrial* trial = FieldTrialList::FactoryGetFieldTrialDefaultSeed(
      "Provided", 100, "d", FieldTrial::ONE_TIME, nullptr);
  trial->AppendGroup("low", 25);
  trial->AppendGroup("high", 75);
  EXPECT_EQ(trial->group_name(), "high");
}

std::string Bracket(const std::string& text) {
  return "[" + text + "]";
}

std::string Same(const std::string& text) {
  return text;
}

TEST_F(FieldTrialTest, TheParameterTextListsTheChosenGroupsParameters) {
  auto* associator = FieldTrialParamAssociator::GetInstance();
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("T", "G"));
  ASSERT_TRUE(associator->AssociateFieldTrialParams("T", "G",
                                                    {{"b", "2"}, {"a", "1"}}));
  EXPECT_EQ(FieldTrialList::AllParamsToString(false, &Same), "T.G:a/1/b/2");

  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("U", "H"));
  ASSERT_TRUE(associator->AssociateFieldTrialParams("U", "H", {{"k", "v"}}));
  // Trials without parameters, or whose other group has them, are left out.
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("V", "I"));
  ASSERT_TRUE(
      associator->AssociateFieldTrialParams("V", "other", {{"k", "v"}}));
  EXPECT_EQ(FieldTrialList::AllParamsToString(false, &Bracket),
            "[T].[G]:[a]/[1]/[b]/[2],[U].[H]:[k]/[v]");

  FieldTrialList::Find("U")->Disable();
  EXPECT_EQ(FieldTrialList::AllParamsToString(false, &Same), "T.G:a/1/b/2");
  EXPECT_EQ(FieldTrialList::AllParamsToString(true, &Same),
            "T.G:a/1/b/2,U.H:k/v");
}

TEST_F(FieldTrialTest, ActiveGroupsAreReadBackFromTheText) {
  FieldTrial::ActiveGroups groups;
  FieldTrialList::GetActiveFieldTrialGroupsFromString("*A/B/C/D/*E/F/",
                                                      &groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].trial_name, "A");
  EXPECT_EQ(groups[1].group_name, "F");
  FieldTrialList::GetActiveFieldTrialGroupsFromString("*A/B/C", &groups);
  EXPECT_EQ(groups.size(), 2u);
}

TEST(FieldTrialNoListTest, EveryStaticOperationAnswersEmpty) {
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
  EXPECT_TRUE(FieldTrialList::CreateTrialsFromString("A/B/", {}));
  EXPECT_FALSE(FieldTrialList::AddObserver(&observer));
  FieldTrialList::RemoveObserver(&observer);
  FieldTrialList::SetSynchronousObserver(&observer);
  // Without a list, one-time randomisation needs the caller's provider.
  FixedEntropyProvider provider(0.5);
  scoped_refptr<FieldTrial> loose = FieldTrialList::FactoryGetFieldTrial(
      "A", 100, "d", FieldTrial::ONE_TIME, 0, nullptr, &provider);
  EXPECT_EQ(loose->group_name(), "d");
  EXPECT_TRUE(observer.seen().empty());
}

TEST(FieldTrialListTest, BackupAndRestoreDetachAndReattachTheList) {
  FieldTrialList list(nullptr);
  ASSERT_TRUE(FieldTrialList::CreateFieldTrial("A", "B"));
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
  older.reset();
  EXPECT_EQ(FieldTrialList::GetInstance(), &newer);
  EXPECT_TRUE(FieldTrialList::TrialExists("Newer"));
}

TEST_F(FieldTrialTest, ObserversAreToldOnTheirOwnSequences) {
  Thread thread("observer");
  ASSERT_TRUE(thread.Start());
  ActivationRecorder posted;
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](ActivationRecorder* posted) {
                       EXPECT_TRUE(FieldTrialList::AddObserver(posted));
                     },
                     Unretained(&posted)));
  thread.FlushForTesting();

  // On this thread's own sequence: told before the activating call
  // returns.
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  ActivationRecorder here;
  size_t told_when_group_returned = 0;
  {
    SequencedTaskRunnerHandle handle(runner);
    ASSERT_TRUE(FieldTrialList::AddObserver(&here));
  }
  runner->PostTask(
      FROM_HERE, BindOnce(
                     [](ActivationRecorder* here, size_t* told) {
                       FieldTrialList::CreateFieldTrial("S", "G")->group();
                       *told = here->seen().size();
                     },
                     Unretained(&here), Unretained(&told_when_group_returned)));
  runner->RunUntilIdle();
  EXPECT_EQ(told_when_group_returned, 1u);
  thread.FlushForTesting();
  EXPECT_EQ(posted.seen(), std::vector<std::string>{"S/G"});
  EXPECT_EQ(activations_.seen(), std::vector<std::string>{"S/G"});

  FieldTrialList::RemoveObserver(&here);
  FieldTrialList::RemoveObserver(&posted);
  FieldTrialList::CreateFieldTrial("T", "G")->group();
  thread.FlushForTesting();
  EXPECT_EQ(posted.seen().size(), 1u);
  EXPECT_EQ(here.seen().size(), 1u);
  EXPECT_EQ(activations_.seen().size(), 2u);
}

TEST_F(FieldTrialTest, AddObserverWithoutASequenceRegistersNothing) {
  ActivationRecorder observer;
  EXPECT_FALSE(FieldTrialList::AddObserver(&observer));
  FieldTrialList::CreateFieldTrial("A", "B")->group();
  EXPECT_TRUE(observer.seen().empty());
}

// Threads forcing, activating, disabling and listing the same trials at
// once: forcing one name from several threads yields one trial, and every
// reader sees a whole choice.
TEST_F(FieldTrialTest, ThreadsShareTrialsSafely) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<Thread>> threads;
  std::vector<FieldTrial*> seen(kThreads * 20, nullptr);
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
                FieldTrial* trial = FieldTrialList::CreateFieldTrial(name, "G");
                (*seen)[thread * 20 + n] = trial;
                (void)associator->AssociateFieldTrialParams(name, "G",
                                                            {{"k", "v"}});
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
  for (auto& thread : threads)
    thread->Stop();
  for (int n = 0; n < 20; ++n) {
    for (int i = 1; i < kThreads; ++i)
      EXPECT_EQ(seen[i * 20 + n], seen[n]);
  }
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 20u);
}

}  // namespace
}  // namespace base
