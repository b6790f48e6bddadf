/*
 * Holds the one definition of each switch name; the header only declares them extern, so a new
 * switch needs an entry in both.
 */
#include "base/base_switches.h"

namespace switches {

const char kForceFieldTrials[] = "force-fieldtrials";
const char kEnableFeatures[] = "enable-features";
const char kDisableFeatures[] = "disable-features";
const char kV[] = "v";
const char kVModule[] = "vmodule";
const char kDisableBestEffortTasks[] = "disable-best-effort-tasks";
const char kLogBestEffortTasks[] = "log-best-effort-tasks";
const char kEnableLoomWorker[] = "enable-loom-worker";

}  // namespace switches
