// The child process of the hand-off tests, spawned by
// field_trial_handoff_unittest.cc with the switches its parent wrote.
//
//   field_trial_test_child --child-mode=report ...
//     Adopts what the command line hands over, as a child does at start-up,
//     and writes what it sees to its standard output as "key=value" lines.
//     After the "adopted" line it waits at descriptor 3 (when open), so
//     that its parent can change its own state first.
//   field_trial_test_child --child-mode=read-only ...
//     Tries to write the region its parent handed over; reports through its
//     exit status (0 when every check held, else the number of the first
//     that failed).

#include <fcntl.h>
#include <mach/mach.h>
#include <mach/mach_vm.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/base_switches.h"
#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/metrics/field_trial.h"
#include "base/metrics/field_trial_test_child_util.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/process/launch.h"
#include "base/test/child_process_for_testing.h"
#include "base/test/platform_test_support.h"

namespace {

using namespace base;
using namespace base::test;

void Report(const std::string& key, const std::string& value) {
  printf("%s=%s\n", key.c_str(), value.c_str());
  fflush(stdout);
}

void WaitAtGate() {
  if (fcntl(kGateFd, F_GETFD) == -1)
    return;
  char c;
  (void)!read(kGateFd, &c, 1);
}

// "<false count>,<true count>", or "none" when nothing was recorded.
std::string Outcomes(const char* histogram_name) {
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(histogram_name);
  if (!histogram)
    return "none";
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  return std::to_string(samples->GetCount(0)) + "," +
         std::to_string(samples->GetCount(1));
}

std::string Groups(const FieldTrial::ActiveGroups& groups) {
  std::string text;
  for (const FieldTrial::ActiveGroup& group : groups)
    text += group.trial_name + "/" + group.group_name + "/";
  return text;
}

std::string AllStates() {
  std::string states;
  FieldTrialList::AllStatesToString(&states, /*include_disabled=*/false);
  return states;
}

int ReportWhatWasHandedOver(const CommandLine& command_line) {
  FieldTrialList list(nullptr);
  FieldTrialList::CreateTrialsFromCommandLine(command_line, kHandleSwitch);
  auto feature_list = std::make_unique<FeatureList>();
  FieldTrialList::CreateFeaturesFromCommandLine(
      command_line, switches::kEnableFeatures, switches::kDisableFeatures,
      feature_list.get());
  FeatureList::SetInstance(std::move(feature_list));

  // Before anything here reads a group, which would activate it.
  Report("states", AllStates());
  Report("shmem", Outcomes("ChildProcess.FieldTrials.CreateFromShmemSuccess"));
  Report("switch",
         Outcomes("ChildProcess.FieldTrials.CreateFromSwitchSuccess"));
  printf("%s\n", kAdoptedLine);
  fflush(stdout);
  WaitAtGate();

  FieldTrial::ActiveGroups initially_active;
  FieldTrialList::GetInitiallyActiveFieldTrials(command_line,
                                                &initially_active);
  Report("initially-active", Groups(initially_active));
  Report("states-at-gate", AllStates());

  // Read from the records, which activates nothing.
  std::string params;
  for (const auto& [name, trial] : FieldTrialList::CopyRegisteredTrials()) {
    FieldTrialParams trial_params;
    if (!FieldTrialList::GetParamsFromSharedMemory(trial, &trial_params) ||
        trial_params.empty()) {
      continue;
    }
    params += name + ":";
    for (const auto& [key, value] : trial_params)
      params += key + "=" + value + ";";
  }
  Report("params", params);

  std::string features;
  for (const Feature* feature :
       {&kOnFeature, &kOffFeature, &kTiedFeature, &kUntouchedFeature}) {
    features += std::string(feature->name) + "=" +
                (FeatureList::IsEnabled(*feature) ? "1" : "0") + ";";
  }
  Report("features", features);
  // Asking about a tied feature activated its trial.
  Report("states-after-features", AllStates());

  // What this process would hand to a child of its own.
  CommandLine grandchild(CommandLine::NO_PROGRAM);
  FieldTrialList::CopyFieldTrialStateToFlags(
      kHandleSwitch, switches::kEnableFeatures, switches::kDisableFeatures,
      &grandchild);
  std::string grandchild_switches;
  for (const auto& [name, value] : grandchild.GetSwitches())
    grandchild_switches += name + "=" + value + " ";
  Report("grandchild-switches", grandchild_switches);
  LaunchOptions options;
  FieldTrialList::PopulateLaunchOptionsWithFieldTrialState(&options);
  Report("grandchild-ports",
         std::to_string(options.mach_ports_for_rendezvous.size()));
  return 0;
}

sigjmp_buf g_fault_jump;

void OnFault(int) {
  siglongjmp(g_fault_jump, 1);
}

// Whether writing `address` faults.
bool WriteFaults(volatile char* address) {
  struct sigaction action = {};
  action.sa_handler = &OnFault;
  sigemptyset(&action.sa_mask);
  struct sigaction old_segv;
  struct sigaction old_bus;
  sigaction(SIGSEGV, &action, &old_segv);
  sigaction(SIGBUS, &action, &old_bus);
  // Volatile: a value changed between sigsetjmp and the jump back is
  // otherwise lost.
  volatile bool faulted = true;
  if (sigsetjmp(g_fault_jump, 1) == 0) {
    *address = 'x';
    faulted = false;
  }
  sigaction(SIGSEGV, &old_segv, nullptr);
  sigaction(SIGBUS, &old_bus, nullptr);
  return faulted;
}

int TryToWriteTheRegion(const CommandLine& command_line) {
  ReadOnlySharedMemoryRegion region = DeserializeSharedMemoryRegionMetadata(
      command_line.GetSwitchValueASCII(kHandleSwitch));
  EXPECT_OR_EXIT(region.IsValid(), 1);
  EXPECT_OR_EXIT(region.GetSize() == kFieldTrialRegionSize, 2);

  subtle::PlatformSharedMemoryRegion platform = region.TakePlatformRegion();
  const mach_port_t entry = platform.GetPlatformHandle();
  mach_vm_address_t address = 0;
  EXPECT_OR_EXIT(
      mach_vm_map(mach_task_self(), &address, kFieldTrialRegionSize, 0,
                  VM_FLAGS_ANYWHERE, entry, 0, FALSE,
                  VM_PROT_READ | VM_PROT_WRITE, VM_PROT_READ | VM_PROT_WRITE,
                  VM_INHERIT_NONE) == KERN_INVALID_RIGHT,
      3);

  // Nor through the entry's descriptor, reopened for writing.
  const int fd = MemoryEntryDescriptorForTesting(entry);
  EXPECT_OR_EXIT(fd != -1, 4);
  char path[40];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  const int reopened = open(path, O_RDWR | O_CLOEXEC);
  for (const int descriptor : {fd, reopened}) {
    if (descriptor == -1)
      continue;
    EXPECT_OR_EXIT(mmap(nullptr, kFieldTrialRegionSize, PROT_READ | PROT_WRITE,
                        MAP_SHARED, descriptor, 0) == MAP_FAILED,
                   5);
    EXPECT_OR_EXIT(pwrite(descriptor, "x", 1, 0) == -1, 6);
  }
  if (reopened != -1)
    close(reopened);

  region = ReadOnlySharedMemoryRegion::Deserialize(std::move(platform));
  ReadOnlySharedMemoryMapping mapping = region.Map();
  EXPECT_OR_EXIT(mapping.IsValid(), 7);
  auto* memory =
      static_cast<volatile char*>(const_cast<void*>(mapping.memory()));
  const char before = memory[0];
  EXPECT_OR_EXIT(WriteFaults(memory), 8);
  EXPECT_OR_EXIT(memory[0] == before, 9);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command_line(argc, argv);
  const std::string mode = command_line.GetSwitchValueASCII(kModeSwitch);
  if (mode == "report")
    return ReportWhatWasHandedOver(command_line);
  if (mode == "read-only")
    return TryToWriteTheRegion(command_line);
  return 98;
}
