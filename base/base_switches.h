// Names of the switches the foundation reads from the process command line
// (base/command_line.h), without their "--" prefix.
#ifndef BASE_BASE_SWITCHES_H_
#define BASE_BASE_SWITCHES_H_

namespace switches {

// The field trials to force, as "Trial/Group/" pairs.
extern const char kForceFieldTrials[];
// The features to switch on or off, comma-separated.
extern const char kEnableFeatures[];
extern const char kDisableFeatures[];
// The default verbose-logging level, and per-module levels
// ("pattern=level,...").
extern const char kV[];
extern const char kVModule[];
// Best-effort pool tasks wait until shutdown starts.
extern const char kDisableBestEffortTasks[];
// Every best-effort pool task that is queued logs where it was posted.
extern const char kLogBestEffortTasks[];
// Tells the embedding runtime behind a LOOM message pump to run as a
// worker.
extern const char kEnableLoomWorker[];

}  // namespace switches

#endif  // BASE_BASE_SWITCHES_H_
