/*
 * Holds the one definition of each feature constant, pairing a name with a default state. There is
 * no logic here: the code that asks for a feature decides what it changes.
 */
#include "base/task/task_features.h"

#include "base/feature_list.h"

namespace base {

// A const at namespace scope is private to its file by default; the extern declarations in the
// included header make these visible elsewhere.
const Feature kAllTasksUserBlocking{"AllTasksUserBlocking",
                                    FeatureState::DISABLED_BY_DEFAULT};
const Feature kMayBlockWithoutDelay{"MayBlockWithoutDelay",
                                    FeatureState::DISABLED_BY_DEFAULT};
const Feature kFixedMaxBestEffortTasks{"FixedMaxBestEffortTasks",
                                       FeatureState::DISABLED_BY_DEFAULT};
const Feature kNoDetachBelowInitialCapacity{"NoDetachBelowInitialCapacity",
                                            FeatureState::DISABLED_BY_DEFAULT};
const Feature kUseNativeThreadPool{"UseNativeThreadPool",
                                   FeatureState::DISABLED_BY_DEFAULT};
const Feature kUseFiveMinutesThreadReclaimTime{
    "UseFiveMinutesThreadReclaimTime", FeatureState::DISABLED_BY_DEFAULT};

}  // namespace base
