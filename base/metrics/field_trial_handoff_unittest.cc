// Handing the field-trial state to child processes: the hand-off text, the
// parent's segment and switches, the child's adoption, and real children
// spawned with what the parent wrote.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/base_switches.h"
#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/files/file_path.h"
#include "base/mac/mach_port_rendezvous.h"
#include "base/mac/scoped_mach_port.h"
#include "base/memory/read_only_shared_memory_region.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/metrics/field_trial.h"
#include "base/metrics/field_trial_param_associator.h"
#include "base/metrics/field_trial_test_child_util.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"

extern char** environ;

namespace base {
namespace {

using namespace base::test;

constexpr char kShmemHistogram[] =
    "ChildProcess.FieldTrials.CreateFromShmemSuccess";
constexpr char kSwitchHistogram[] =
    "ChildProcess.FieldTrials.CreateFromSwitchSuccess";

// The count of `sample` in the histogram `name` so far; the two child
// histograms live as long as the process, so tests compare counts.
HistogramBase::Count CountOf(const char* name, HistogramBase::Sample sample) {
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  return histogram ? histogram->SnapshotSamples()->GetCount(sample) : 0;
}

// Stands in for the rendezvous client: hands out `g_right` once, and
// counts the calls.
mac::ScopedMachSendRight g_right;
int g_takes = 0;
uint32_t g_taken_key = 0;

mac::ScopedMachSendRight TakeTestRight(uint32_t key) {
  ++g_takes;
  g_taken_key = key;
  return std::move(g_right);
}

ReadOnlySharedMemoryRegion DeserializeWithRight(
    const std::string& text,
    mac::ScopedMachSendRight right) {
  g_right = std::move(right);
  g_takes = 0;
  ReadOnlySharedMemoryRegion region =
      internal::DeserializeSharedMemoryRegionMetadata(text, &TakeTestRight);
  g_right.reset();
  return region;
}

// A send right to the memory of `region`, as the parent hands it over.
mac::ScopedMachSendRight RightOf(const ReadOnlySharedMemoryRegion& region) {
  ReadOnlySharedMemoryRegion copy = region.Duplicate();
  subtle::PlatformSharedMemoryRegion platform = copy.TakePlatformRegion();
  return mac::RetainMachSendRight(platform.GetPlatformHandle());
}

std::string TextFor(uint64_t high, uint64_t low, int64_t size) {
  return "1718379636," + NumberToString(high) + "," + NumberToString(low) +
         "," + NumberToString(size);
}

// "Trial/Group" of every record, "*" before the activated ones.
std::vector<std::string> RecordsIn(const PersistentMemoryAllocator& allocator) {
  std::vector<std::string> records;
  for (const FieldTrialEntry* entry :
       FieldTrialList::GetAllFieldTrialsFromPersistentAllocator(allocator)) {
    StringPiece trial;
    StringPiece group;
    if (!entry->GetTrialAndGroupName(&trial, &group)) {
      records.push_back("unreadable");
      continue;
    }
    records.push_back(std::string(entry->activated.load() ? "*" : "") +
                      std::string(trial) + "/" + std::string(group));
  }
  return records;
}

size_t FeatureRecordsIn(const PersistentMemoryAllocator& allocator) {
  PersistentMemoryAllocator::Iterator iter(&allocator);
  size_t count = 0;
  while (iter.GetNextOfType(FeatureEntry::kPersistentTypeId))
    ++count;
  return count;
}

// A read-only view of the list's segment, as a child maps it.
struct SegmentView {
  SegmentView()
      : allocator(FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting()
                      .MapAt(0, kFieldTrialRegionSize),
                  0,
                  "") {}
  ReadOnlySharedPersistentMemoryAllocator allocator;
};

std::string AllStates() {
  std::string states;
  FieldTrialList::AllStatesToString(&states, /*include_disabled=*/false);
  return states;
}

class FieldTrialHandOffTest : public testing::Test {
 protected:
  FieldTrialHandOffTest()
      : saved_features_(FeatureList::ClearInstanceForTesting()),
        list_(std::make_unique<FieldTrialList>(nullptr)) {}
  ~FieldTrialHandOffTest() override {
    list_.reset();
    FeatureList::ClearInstanceForTesting();
    FeatureList::RestoreInstanceForTesting(std::move(saved_features_));
    FieldTrialParamAssociator::GetInstance()->ClearAllParams();
  }

  static void InstallFeatures(const std::string& enable,
                              const std::string& disable) {
    auto feature_list = std::make_unique<FeatureList>();
    feature_list->InitializeFromCommandLine(enable, disable);
    FeatureList::SetInstance(std::move(feature_list));
  }

  // The parent's state most tests start from: an activated trial, one with
  // parameters, and overrides from the command line and tied to a trial.
  static void MakeParentState() {
    ASSERT_TRUE(
        FieldTrialParamAssociator::GetInstance()->AssociateFieldTrialParams(
            "Params", "P", {{"k", "v"}}));
    FieldTrialList::CreateFieldTrial("Active", "A")->group();
    FieldTrialList::CreateFieldTrial("Idle", "I");
    FieldTrialList::CreateFieldTrial("Params", "P");
    InstallFeatures("HandOffOn,HandOffTied<Idle", "HandOffOff");
  }

  std::unique_ptr<FeatureList> saved_features_;
  std::unique_ptr<FieldTrialList> list_;
};

// ---------------------------------------------------------------------------
// The hand-off text.

TEST_F(FieldTrialHandOffTest, TheTextNamesTheKeyTheGuidAndTheSize) {
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  ASSERT_TRUE(region.IsValid());
  const UnguessableToken& guid = region.GetGUID();
  const std::string text = SerializeSharedMemoryRegionMetadata(region);
  EXPECT_EQ(text, TextFor(guid.GetHighForSerialization(),
                          guid.GetLowForSerialization(), 131072));

  ReadOnlySharedMemoryRegion read = DeserializeWithRight(text, RightOf(region));
  ASSERT_TRUE(read.IsValid());
  EXPECT_EQ(g_takes, 1);
  EXPECT_EQ(g_taken_key, 0x666C6474u);
  EXPECT_EQ(read.GetGUID(), guid);
  EXPECT_EQ(read.GetSize(), kFieldTrialRegionSize);
  // It maps the parent's segment.
  ReadOnlySharedPersistentMemoryAllocator child(
      read.MapAt(0, kFieldTrialRegionSize), 0, "");
  EXPECT_STREQ(child.Name(), "FieldTrialAllocator");
}

TEST_F(FieldTrialHandOffTest, BadTextsGiveAnInvalidRegionAndTakeNoRight) {
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  const std::string good = SerializeSharedMemoryRegionMetadata(region);
  const std::string guid =
      NumberToString(region.GetGUID().GetHighForSerialization()) + "," +
      NumberToString(region.GetGUID().GetLowForSerialization());
  const char* const kBad[] = {
      "",
      "1718379636,1,2",             // three pieces
      "1718379636,1,2,131072,5",    // five
      "fldt,1,2,131072",            // not a number
      "1718379636,,2,131072",       // a blank piece
      " 1718379636,1,2,131072",     // white space is kept, and refused
      "1718379636,1,2,131072 ",     //
      "1718379636,1,-2,131072",     // a negative guid half
      "1718379636,0,0,131072",      // the null guid
      "1718379636,1,2,-131072",     // a negative size
      "1718379636,1,2,0",           // an empty one
      "1718379636,1,2,4294967296",  // more than 32 bits
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DeserializeWithRight(text, RightOf(region)).IsValid());
    EXPECT_EQ(g_takes, 0);
  }
  // Another key: the right registered under it stays where it is.
  const std::string other_key = "1," + guid + ",131072";
  EXPECT_FALSE(DeserializeWithRight(other_key, RightOf(region)).IsValid());
  EXPECT_EQ(g_takes, 0);
  // The text itself is sound once the key is the segment's.
  EXPECT_TRUE(DeserializeWithRight(good, RightOf(region)).IsValid());
}

TEST_F(FieldTrialHandOffTest, WithoutASoundRightTheRegionIsInvalid) {
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  const std::string text = SerializeSharedMemoryRegionMetadata(region);

  // No right under the key.
  EXPECT_FALSE(
      DeserializeWithRight(text, mac::ScopedMachSendRight()).IsValid());
  EXPECT_EQ(g_takes, 1);

  // A writable entry passed off as the read-only region is refused, and its
  // right released.
  subtle::PlatformSharedMemoryRegion writable =
      subtle::PlatformSharedMemoryRegion::CreateWritable(kFieldTrialRegionSize);
  mac::ScopedMachSendRight right =
      mac::RetainMachSendRight(writable.GetPlatformHandle());
  const mach_port_t name = right.get();
  EXPECT_FALSE(DeserializeWithRight(text, std::move(right)).IsValid());
  mach_port_urefs_t refs = 0;
  ASSERT_EQ(
      mach_port_get_refs(mach_task_self(), name, MACH_PORT_RIGHT_SEND, &refs),
      KERN_SUCCESS);
  EXPECT_EQ(refs, 1u);  // The region's own.

  // This process has no parent serving the rendezvous.
  EXPECT_FALSE(DeserializeSharedMemoryRegionMetadata(text).IsValid());
  EXPECT_FALSE(FieldTrialList::CreateTrialsFromSwitchValue(text));
}

// ---------------------------------------------------------------------------
// The parent's segment.

TEST_F(FieldTrialHandOffTest, TheSegmentHoldsEveryTrialAndOverride) {
  MakeParentState();
  // Never chosen: written with its default group, which it then has here
  // too.
  FieldTrial* unchosen = FieldTrialList::FactoryGetFieldTrial(
      "Unchosen", 100, "d", FieldTrial::PER_RUN, 0, nullptr, nullptr);
  FieldTrial* disabled = FieldTrialList::CreateFieldTrial("Off", "o");
  disabled->Disable();

  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  ASSERT_TRUE(region.IsValid());
  EXPECT_EQ(region.GetSize(), 131072u);
  EXPECT_EQ(unchosen->GetGroupNameWithoutActivation(), "d");
  unchosen->AppendGroup("late", 100);
  EXPECT_EQ(unchosen->GetGroupNameWithoutActivation(), "d");

  SegmentView view;
  EXPECT_EQ(view.allocator.Id(), 0u);
  EXPECT_STREQ(view.allocator.Name(), "FieldTrialAllocator");
  EXPECT_EQ(RecordsIn(view.allocator),
            (std::vector<std::string>{"*Active/A", "Idle/I", "Params/P",
                                      "Unchosen/d"}));
  EXPECT_EQ(FeatureRecordsIn(view.allocator), 3u);
  FieldTrialParams params;
  ASSERT_TRUE(FieldTrialList::GetParamsFromSharedMemory(
      FieldTrialList::Find("Params"), &params));
  EXPECT_EQ(params, (FieldTrialParams{{"k", "v"}}));
  // Its tracking histogram exists.
  EXPECT_TRUE(StatisticsRecorder::FindHistogram(
      "ZID.PersistentAllocator.FieldTrialAllocator.UsedPct"));

  // Made once.
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  EXPECT_EQ(
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting().GetGUID(),
      region.GetGUID());
}

TEST_F(FieldTrialHandOffTest, TheSegmentFollowsLaterTrialsAndActivations) {
  FieldTrialList::CreateFieldTrial("Early", "e");
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  SegmentView view;

  // Activation sets the word the children read.
  FieldTrialList::Find("Early")->group();
  // A trial registered later gets its record when its group is settled:
  // at once when forced or falling back to its default group, ...
  FieldTrialList::CreateFieldTrial("Forced", "f");
  FieldTrial* fallback = FieldTrialList::FactoryGetFieldTrial(
      "Fallback", 100, "d", FieldTrial::PER_RUN, 0, nullptr, nullptr);
  fallback->AppendGroup("none", 0);
  EXPECT_EQ(fallback->GetGroupNameWithoutActivation(), "d");
  // ... and only on activation when one of its groups was drawn.
  FieldTrial* drawn = FieldTrialList::FactoryGetFieldTrial(
      "Drawn", 100, "d", FieldTrial::PER_RUN, 0, nullptr, nullptr);
  drawn->AppendGroup("g", 100);
  EXPECT_EQ(drawn->GetGroupNameWithoutActivation(), "g");
  EXPECT_EQ(RecordsIn(view.allocator),
            (std::vector<std::string>{"*Early/e", "Forced/f", "Fallback/d"}));
  drawn->group();
  EXPECT_EQ(RecordsIn(view.allocator),
            (std::vector<std::string>{"*Early/e", "Forced/f", "Fallback/d",
                                      "*Drawn/g"}));
}

TEST_F(FieldTrialHandOffTest, AFullSegmentLeavesLaterTrialsOutSilently) {
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  SegmentView view;
  const std::string big(16 << 10, 'v');
  int written = 0;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "Big" + NumberToString(i);
    ASSERT_TRUE(
        FieldTrialParamAssociator::GetInstance()->AssociateFieldTrialParams(
            name, "g", {{"k", big}}));
    ASSERT_TRUE(FieldTrialList::CreateFieldTrial(name, "g"));
    written = static_cast<int>(RecordsIn(view.allocator).size());
  }
  // Records of 16 KiB soon fill the 128 KiB; the trials after them exist
  // here, without records, and the segment is not damaged.
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 12);
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 12u);
  EXPECT_FALSE(view.allocator.IsCorrupt());
  // A small one still fits in what is left.
  FieldTrialList::CreateFieldTrial("Small", "s");
  EXPECT_EQ(RecordsIn(view.allocator).back(), "Small/s");
}

TEST_F(FieldTrialHandOffTest, TheLaunchGetsACopyOfTheRegionsRightOnce) {
  MakeParentState();
  LaunchOptions options;
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&options);
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&options);
  ASSERT_EQ(options.mach_ports_for_rendezvous.size(), 1u);
  const MachRendezvousPort& port =
      options.mach_ports_for_rendezvous.at(kFieldTrialPortKey);
  EXPECT_EQ(port.disposition(), 19u);  // MACH_MSG_TYPE_COPY_SEND
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  ASSERT_TRUE(region.IsValid());
  subtle::PlatformSharedMemoryRegion platform = region.TakePlatformRegion();
  EXPECT_EQ(port.name(), platform.GetPlatformHandle());

  // A key already taken keeps what it holds.
  LaunchOptions taken;
  taken.mach_ports_for_rendezvous.emplace(
      kFieldTrialPortKey, MachRendezvousPort(0x1234, MACH_MSG_TYPE_COPY_SEND));
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&taken);
  EXPECT_EQ(taken.mach_ports_for_rendezvous.at(kFieldTrialPortKey).name(),
            0x1234u);

  // Without a list there is nothing to hand over.
  FieldTrialList* list = FieldTrialList::BackupInstanceForTesting();
  LaunchOptions without_list;
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&without_list);
  EXPECT_TRUE(without_list.mach_ports_for_rendezvous.empty());
  FieldTrialList::RestoreInstanceForTesting(list);
}

// ---------------------------------------------------------------------------
// The switches a parent writes.

std::map<std::string, std::string> SwitchesOf(const CommandLine& command_line) {
  std::map<std::string, std::string> switches;
  for (const auto& [name, value] : command_line.GetSwitches())
    switches[name] = value;
  return switches;
}

TEST_F(FieldTrialHandOffTest, AParentWritesTheTextAndItsCommandLineFeatures) {
  MakeParentState();
  CommandLine command_line(CommandLine::NO_PROGRAM);
  FieldTrialList::CopyFieldTrialStateToFlags(kHandleSwitch, "enable", "disable",
                                             &command_line);
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  ASSERT_TRUE(region.IsValid());
  // The tied override travels in the region alone.
  EXPECT_EQ(SwitchesOf(command_line),
            (std::map<std::string, std::string>{
                {"disable", "HandOffOff"},
                {"enable", "HandOffOn"},
                {kHandleSwitch, SerializeSharedMemoryRegionMetadata(region)}}));
  HistogramBase* used = StatisticsRecorder::FindHistogram(
      "ZID.PersistentAllocator.FieldTrialAllocator.UsedPct");
  ASSERT_TRUE(used);
  EXPECT_GE(used->SnapshotSamples()->TotalCount(), 1);

  // Nothing to say about features leaves their switches out.
  FeatureList::ClearInstanceForTesting();
  InstallFeatures("", "");
  CommandLine bare(CommandLine::NO_PROGRAM);
  FieldTrialList::CopyFieldTrialStateToFlags(kHandleSwitch, "enable", "disable",
                                             &bare);
  EXPECT_EQ(SwitchesOf(bare).size(), 1u);
}

TEST_F(FieldTrialHandOffTest, WithoutAListOnlyTheFeaturesArePassed) {
  MakeParentState();
  FieldTrialList* list = FieldTrialList::BackupInstanceForTesting();
  CommandLine command_line(CommandLine::NO_PROGRAM);
  FieldTrialList::CopyFieldTrialStateToFlags(kHandleSwitch, "enable", "disable",
                                             &command_line);
  FieldTrialList::RestoreInstanceForTesting(list);
  EXPECT_EQ(SwitchesOf(command_line),
            (std::map<std::string, std::string>{
                {"disable", "HandOffOff"},
                {"enable", "HandOffOn,HandOffTied<Idle"}}));
}

// A child that adopted its parent's region holds none of its own: it hands
// its state on as plain switches, and no right.
TEST_F(FieldTrialHandOffTest, AnAdoptingChildPassesPlainSwitchesOn) {
  MakeParentState();
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();

  // The child's list and features, from the parent's region.
  FieldTrialList child_list(nullptr);
  ASSERT_TRUE(FieldTrialList::CreateTrialsFromSharedMemoryRegion(region));
  FeatureList::ClearInstanceForTesting();
  auto features = std::make_unique<FeatureList>();
  FieldTrialList::CreateFeaturesFromCommandLine(
      CommandLine(CommandLine::NO_PROGRAM), "enable", "disable",
      features.get());
  FeatureList::SetInstance(std::move(features));
  FieldTrialList::CreateFieldTrial("ChildOwn", "c");

  CommandLine command_line(CommandLine::NO_PROGRAM);
  FieldTrialList::CopyFieldTrialStateToFlags(kHandleSwitch, "enable", "disable",
                                             &command_line);
  EXPECT_EQ(
      SwitchesOf(command_line),
      (std::map<std::string, std::string>{
          {"disable", "HandOffOff"},
          {"enable", "HandOffOn,HandOffTied<Idle"},
          {"force-fieldtrials", "*Active/A/ChildOwn/c/Idle/I/Params/P/"}}));
  LaunchOptions options;
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&options);
  EXPECT_TRUE(options.mach_ports_for_rendezvous.empty());
  EXPECT_FALSE(
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting().IsValid());
}

// ---------------------------------------------------------------------------
// The child's side.

// A segment written by hand, as a parent (sound or not) might leave it.
class HandWrittenSegment {
 public:
  HandWrittenSegment()
      : mapped_(ReadOnlySharedMemoryRegion::Create(kFieldTrialRegionSize)),
        region_(std::move(mapped_.region)),
        allocator_(std::move(mapped_.mapping), 0, "FieldTrialAllocator") {}

  void Add(const std::string& trial,
           const std::string& group,
           uint32_t activated,
           uint32_t claimed_extra = 0) {
    Pickle pickle;
    pickle.WriteString(trial);
    pickle.WriteString(group);
    const size_t size = sizeof(FieldTrialEntry) + pickle.size();
    const auto ref =
        allocator_.Allocate(size, FieldTrialEntry::kPersistentTypeId);
    auto* entry = static_cast<FieldTrialEntry*>(
        allocator_.GetBlockData(ref, FieldTrialEntry::kPersistentTypeId, size));
    ASSERT_TRUE(entry);
    entry->activated.store(activated);
    // A size beyond the block makes the record unreadable.
    entry->pickle_size =
        static_cast<uint32_t>(pickle.size()) + claimed_extra * 4096;
    memcpy(reinterpret_cast<char*>(entry) + sizeof(*entry), pickle.data(),
           pickle.size());
    allocator_.MakeIterable(ref);
  }

  ReadOnlySharedMemoryMapping Map() const {
    return region_.MapAt(0, kFieldTrialRegionSize);
  }
  const ReadOnlySharedMemoryRegion& region() const { return region_; }

 private:
  MappedReadOnlyRegion mapped_;
  ReadOnlySharedMemoryRegion region_;
  WritableSharedPersistentMemoryAllocator allocator_;
};

TEST_F(FieldTrialHandOffTest, AChildForcesTheRecordedTrials) {
  HandWrittenSegment segment;
  segment.Add("A", "a", 1);
  segment.Add("B", "b", 0);
  ASSERT_TRUE(
      FieldTrialList::CreateTrialsFromSharedMemoryRegion(segment.region()));
  EXPECT_EQ(AllStates(), "*A/a/B/b/");
  EXPECT_TRUE(FieldTrialList::IsTrialActive("A"));
  // The child never writes the segment: its own activation stays its own.
  FieldTrialList::Find("B")->group();
  FieldTrialList::CreateFieldTrial("Own", "o");
  ReadOnlySharedPersistentMemoryAllocator view(segment.Map(), 0, "");
  EXPECT_EQ(RecordsIn(view), (std::vector<std::string>{"*A/a", "B/b"}));

  FieldTrial::ActiveGroups active;
  FieldTrialList::GetInitiallyActiveFieldTrials(
      CommandLine(CommandLine::NO_PROGRAM), &active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].trial_name, "A");
  EXPECT_EQ(active[0].group_name, "a");
}

TEST_F(FieldTrialHandOffTest, AdoptionStopsAtABadRecordKeepingWhatCameFirst) {
  {
    // A record too short for the pickle it announces.
    HandWrittenSegment segment;
    segment.Add("A", "a", 0);
    segment.Add("Short", "s", 1, /*claimed_extra=*/1);
    segment.Add("C", "c", 0);
    EXPECT_FALSE(
        FieldTrialList::CreateTrialsFromSharedMemoryRegion(segment.region()));
    EXPECT_EQ(AllStates(), "A/a/");
    // The initially-active list passes over it.
    FieldTrial::ActiveGroups active;
    FieldTrialList::GetInitiallyActiveFieldTrials(
        CommandLine(CommandLine::NO_PROGRAM), &active);
    EXPECT_TRUE(active.empty());
  }
  {
    // A trial that exists here with another group.
    FieldTrialList list(nullptr);
    FieldTrialList::CreateFieldTrial("B", "mine");
    HandWrittenSegment segment;
    segment.Add("A", "a", 0);
    segment.Add("B", "b", 0);
    segment.Add("C", "c", 0);
    EXPECT_FALSE(
        FieldTrialList::CreateTrialsFromSharedMemoryRegion(segment.region()));
    EXPECT_EQ(AllStates(), "A/a/B/mine/");
  }
  {
    // A record with no names in it.
    FieldTrialList list(nullptr);
    HandWrittenSegment segment;
    segment.Add("", "", 0);
    EXPECT_FALSE(
        FieldTrialList::CreateTrialsFromSharedMemoryRegion(segment.region()));
    EXPECT_EQ(AllStates(), "");
  }
}

TEST_F(FieldTrialHandOffTest, ARegionSmallerThanTheSegmentIsRefused) {
  MappedReadOnlyRegion small = ReadOnlySharedMemoryRegion::Create(4096);
  ASSERT_TRUE(small.IsValid());
  EXPECT_FALSE(
      FieldTrialList::CreateTrialsFromSharedMemoryRegion(small.region));
  EXPECT_FALSE(FieldTrialList::CreateTrialsFromSharedMemoryRegion(
      ReadOnlySharedMemoryRegion()));
  EXPECT_EQ(FieldTrialList::GetFieldTrialCount(), 0u);
}

TEST_F(FieldTrialHandOffTest, EachSwitchRecordsItsOutcome) {
  const struct {
    std::vector<std::pair<std::string, std::string>> switches;
    int shmem_false;
    int switch_true;
    int switch_false;
    const char* states;
  } kCases[] = {
      {{}, 0, 0, 0, ""},
      {{{kHandleSwitch, "1718379636,1,2"}}, 1, 0, 0, ""},
      {{{"force-fieldtrials", "*A/a/B/b/"}}, 0, 1, 0, "*A/a/B/b/"},
      {{{"force-fieldtrials", "A/a/B"}}, 0, 0, 1, ""},
      {{{kHandleSwitch, "junk"}, {"force-fieldtrials", "C/c/"}},
       1,
       1,
       0,
       "C/c/"},
  };
  for (const auto& c : kCases) {
    FieldTrialList list(nullptr);
    CommandLine command_line(CommandLine::NO_PROGRAM);
    for (const auto& [name, value] : c.switches)
      command_line.AppendSwitchASCII(name, value);
    SCOPED_TRACE(command_line.GetArgumentsString());
    const int shmem_false = CountOf(kShmemHistogram, 0);
    const int shmem_true = CountOf(kShmemHistogram, 1);
    const int switch_true = CountOf(kSwitchHistogram, 1);
    const int switch_false = CountOf(kSwitchHistogram, 0);
    FieldTrialList::CreateTrialsFromCommandLine(command_line, kHandleSwitch);
    EXPECT_EQ(CountOf(kShmemHistogram, 0) - shmem_false, c.shmem_false);
    EXPECT_EQ(CountOf(kShmemHistogram, 1) - shmem_true, 0);
    EXPECT_EQ(CountOf(kSwitchHistogram, 1) - switch_true, c.switch_true);
    EXPECT_EQ(CountOf(kSwitchHistogram, 0) - switch_false, c.switch_false);
    EXPECT_EQ(AllStates(), c.states);
  }
  EXPECT_EQ(StatisticsRecorder::FindHistogram(kShmemHistogram)->flags() &
                HistogramBase::kZidTargeted,
            HistogramBase::kZidTargeted);
}

TEST_F(FieldTrialHandOffTest,
       WithoutASegmentFeaturesAndActiveTrialsComeFromSwitches) {
  CommandLine command_line(CommandLine::NO_PROGRAM);
  command_line.AppendSwitchASCII("enable", "HandOffOn,HandOffOff");
  command_line.AppendSwitchASCII("disable", "HandOffOff");
  command_line.AppendSwitchASCII("force-fieldtrials", "*A/a/B/b/*C/c/");
  FeatureList features;
  FieldTrialList::CreateFeaturesFromCommandLine(command_line, "enable",
                                                "disable", &features);
  EXPECT_TRUE(features.IsFeatureEnabled(kOnFeature));
  // Disabled wins over enabled.
  EXPECT_FALSE(features.IsFeatureEnabled(kOffFeature));
  EXPECT_TRUE(features.IsFeatureEnabled(kUntouchedFeature));

  FieldTrial::ActiveGroups active;
  FieldTrialList::GetInitiallyActiveFieldTrials(command_line, &active);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].trial_name, "A");
  EXPECT_EQ(active[1].trial_name, "C");

  // Missing switches read as empty.
  FeatureList empty;
  FieldTrialList::CreateFeaturesFromCommandLine(
      CommandLine(CommandLine::NO_PROGRAM), "enable", "disable", &empty);
  EXPECT_FALSE(empty.IsFeatureEnabled(kOnFeature));
  EXPECT_TRUE(empty.IsFeatureEnabled(kOffFeature));
}

TEST_F(FieldTrialHandOffTest, WithASegmentFeaturesComeFromItsRecords) {
  MakeParentState();
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion region =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  FieldTrialList child_list(nullptr);
  ASSERT_TRUE(FieldTrialList::CreateTrialsFromSharedMemoryRegion(region));
  // The switches are not read once a segment is adopted.
  CommandLine command_line(CommandLine::NO_PROGRAM);
  command_line.AppendSwitchASCII("disable", "HandOffOn");
  FeatureList features;
  FieldTrialList::CreateFeaturesFromCommandLine(command_line, "enable",
                                                "disable", &features);
  EXPECT_TRUE(features.IsFeatureEnabled(kOnFeature));
  EXPECT_FALSE(features.IsFeatureEnabled(kOffFeature));
  EXPECT_TRUE(features.IsFeatureEnabled(kTiedFeature));
  EXPECT_EQ(features.GetOverrideTrial(kTiedFeature),
            FieldTrialList::Find("Idle"));
}

// ---------------------------------------------------------------------------
// Real children, spawned with what the parent wrote.

struct ChildResult {
  std::map<std::string, std::string> report;
  int status = -1;
};

class FieldTrialChildTest : public FieldTrialHandOffTest {
 protected:
  // A command line for the child in `mode`.
  static CommandLine ChildCommandLine(const char* mode) {
    CommandLine command_line{FilePath(FIELD_TRIAL_TEST_CHILD)};
    command_line.AppendSwitchASCII(kModeSwitch, mode);
    return command_line;
  }

  // Spawns the child with `ports` registered for it (the server's lock held
  // from before the spawn until then, so that it cannot ask too early),
  // reads its report and waits for it. `at_gate` runs once the child has
  // adopted its trials, before it goes on.
  ChildResult Run(const CommandLine& command_line,
                  const MachPortsForRendezvous& ports,
                  const std::function<void()>& at_gate = nullptr) {
    ChildResult result;
    int out[2];
    int gate[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(gate, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return result;
    }
    std::vector<char*> argv;
    for (const std::string& arg : command_line.argv())
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    {
      MachPortRendezvousServer* server =
          MachPortRendezvousServer::GetInstance();
      AutoLock lock(server->GetLock());
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, gate[0], kGateFd);
      EXPECT_EQ(posix_spawn(&pid, FIELD_TRIAL_TEST_CHILD, &actions, nullptr,
                            argv.data(), environ),
                0);
      posix_spawn_file_actions_destroy(&actions);
      if (pid > 0 && !ports.empty())
        server->RegisterPortsForPid(pid, ports);
    }
    close(out[1]);
    close(gate[0]);
    FILE* report = fdopen(out[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, report)) > 0) {
      std::string text(line, static_cast<size_t>(length));
      if (!text.empty() && text.back() == '\n')
        text.pop_back();
      if (text == kAdoptedLine) {
        if (at_gate)
          at_gate();
        (void)!write(gate[1], "g", 1);
        continue;
      }
      const size_t equals = text.find('=');
      if (equals != std::string::npos)
        result.report[text.substr(0, equals)] = text.substr(equals + 1);
    }
    free(line);
    fclose(report);
    close(gate[1]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      result.status =
          WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    return result;
  }

  // The child's command line and rights, as a parent prepares a launch.
  static CommandLine PrepareLaunch(const char* mode, LaunchOptions* options) {
    CommandLine command_line = ChildCommandLine(mode);
    FieldTrialList::CopyFieldTrialStateToFlags(
        kHandleSwitch, switches::kEnableFeatures, switches::kDisableFeatures,
        &command_line);
    FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(options);
    return command_line;
  }
};

TEST_F(FieldTrialChildTest, AChildSeesItsParentsTrialsParametersAndFeatures) {
  MakeParentState();
  FieldTrialList::CreateFieldTrial("Later", "L");
  LaunchOptions options;
  const CommandLine command_line = PrepareLaunch("report", &options);
  ASSERT_TRUE(command_line.HasSwitch(kHandleSwitch));

  const ChildResult child = Run(command_line, options.mach_ports_for_rendezvous,
                                [] { FieldTrialList::Find("Later")->group(); });
  ASSERT_EQ(child.status, 0);
  const std::map<std::string, std::string> expected = {
      {"states", "*Active/A/Idle/I/Later/L/Params/P/"},
      {"shmem", "0,1"},
      {"switch", "none"},
      // Activated here after the launch: in the record, not in the child.
      {"initially-active", "Active/A/Later/L/"},
      {"states-at-gate", "*Active/A/Idle/I/Later/L/Params/P/"},
      {"params", "Params:k=v;"},
      {"features",
       "HandOffOn=1;HandOffOff=0;HandOffTied=1;"
       "HandOffUntouched=1;"},
      // The tied feature activated its trial.
      {"states-after-features", "*Active/A/*Idle/I/Later/L/Params/P/"},
      {"grandchild-switches",
       "disable-features=HandOffOff "
       "enable-features=HandOffOn,HandOffTied<Idle "
       "force-fieldtrials=*Active/A/*Idle/I/Later/L/Params/P/ "},
      {"grandchild-ports", "0"},
  };
  EXPECT_EQ(child.report, expected);
  // The parent keeps its own right: a later child gets the region too.
  LaunchOptions again;
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&again);
  const ChildResult second = Run(command_line, again.mach_ports_for_rendezvous);
  EXPECT_EQ(second.report.at("shmem"), "0,1");
  EXPECT_EQ(second.report.at("initially-active"), "Active/A/Later/L/");
}

TEST_F(FieldTrialChildTest, AChildCannotWriteItsParentsRegion) {
  MakeParentState();
  LaunchOptions options;
  const CommandLine command_line = PrepareLaunch("read-only", &options);
  EXPECT_EQ(Run(command_line, options.mach_ports_for_rendezvous).status, 0);
  // The parent's segment is whole.
  SegmentView view;
  EXPECT_EQ(RecordsIn(view.allocator),
            (std::vector<std::string>{"*Active/A", "Idle/I", "Params/P"}));
}

TEST_F(FieldTrialChildTest, AChildTakesThePlainSwitches) {
  CommandLine command_line = ChildCommandLine("report");
  command_line.AppendSwitchASCII("force-fieldtrials", "*Active/A/Idle/I/");
  command_line.AppendSwitchASCII(switches::kEnableFeatures,
                                 "HandOffOn,HandOffTied<Idle");
  command_line.AppendSwitchASCII(switches::kDisableFeatures, "HandOffOff");
  ChildResult child = Run(command_line, {});
  ASSERT_EQ(child.status, 0);
  // Holding no region, the child makes one of its own for its children.
  const std::string grandchild = child.report["grandchild-switches"];
  child.report.erase("grandchild-switches");
  EXPECT_EQ(grandchild.rfind("disable-features=HandOffOff "
                             "enable-features=HandOffOn "
                             "field-trial-handle=1718379636,",
                             0),
            0u)
      << grandchild;
  const std::map<std::string, std::string> expected = {
      {"states", "*Active/A/Idle/I/"},
      {"shmem", "none"},
      {"switch", "0,1"},
      {"initially-active", "Active/A/"},
      {"states-at-gate", "*Active/A/Idle/I/"},
      {"params", ""},
      {"features",
       "HandOffOn=1;HandOffOff=0;HandOffTied=1;"
       "HandOffUntouched=1;"},
      {"states-after-features", "*Active/A/*Idle/I/"},
      {"grandchild-ports", "1"},
  };
  EXPECT_EQ(child.report, expected);
}

// What a child makes of hand-offs that do not hold: each is recorded as a
// failure, and the child carries on.
TEST_F(FieldTrialChildTest, AChildRecordsABadHandOffAndCarriesOn) {
  MakeParentState();
  FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
  ReadOnlySharedMemoryRegion segment =
      FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting();
  const std::string good_text = SerializeSharedMemoryRegionMetadata(segment);
  MappedReadOnlyRegion small = ReadOnlySharedMemoryRegion::Create(4096);
  ASSERT_TRUE(small.IsValid());
  const UnguessableToken& small_guid = small.region.GetGUID();

  const struct {
    const char* name;
    std::string text;
    const ReadOnlySharedMemoryRegion* region;  // registered under the key
    const char* force;
    const char* shmem;
    const char* switch_outcome;
    const char* states;
  } kCases[] = {
      // Smaller than the segment: refused, not taken for a lack of memory.
      {"small",
       TextFor(small_guid.GetHighForSerialization(),
               small_guid.GetLowForSerialization(), 4096),
       &small.region, nullptr, "1,0", "none", ""},
      {"no right", good_text, nullptr, nullptr, "1,0", "none", ""},
      {"malformed", "1718379636,1", &segment, nullptr, "1,0", "none", ""},
      // The switch names a trial of the region with another group.
      {"conflict", good_text, &segment, "Active/Other/New/n/", "0,1", "1,0",
       "*Active/A/Idle/I/Params/P/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandLine command_line = ChildCommandLine("report");
    command_line.AppendSwitchASCII(kHandleSwitch, c.text);
    if (c.force)
      command_line.AppendSwitchASCII("force-fieldtrials", c.force);
    MachPortsForRendezvous ports;
    mac::ScopedMachSendRight right;
    if (c.region) {
      right = RightOf(*c.region);
      ports.emplace(kFieldTrialPortKey, MachRendezvousPort(std::move(right)));
    }
    const ChildResult child = Run(command_line, ports);
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report.at("shmem"), c.shmem);
    EXPECT_EQ(child.report.at("switch"), c.switch_outcome);
    EXPECT_EQ(child.report.at("states"), c.states);
  }
}

}  // namespace
}  // namespace base
