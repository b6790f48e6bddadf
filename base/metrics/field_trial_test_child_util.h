// What the hand-off tests and their child program share: the switch names,
// the features both sides know, and the descriptors they talk through.
#ifndef BASE_METRICS_FIELD_TRIAL_TEST_CHILD_UTIL_H_
#define BASE_METRICS_FIELD_TRIAL_TEST_CHILD_UTIL_H_

#include "base/feature_list.h"

namespace base::test {

// The embedder's name for the hand-off text.
inline constexpr char kHandleSwitch[] = "field-trial-handle";
// What the child does: "report" or "read-only".
inline constexpr char kModeSwitch[] = "child-mode";

inline constexpr Feature kOnFeature{"HandOffOn",
                                    FeatureState::DISABLED_BY_DEFAULT};
inline constexpr Feature kOffFeature{"HandOffOff",
                                     FeatureState::ENABLED_BY_DEFAULT};
inline constexpr Feature kTiedFeature{"HandOffTied",
                                      FeatureState::DISABLED_BY_DEFAULT};
inline constexpr Feature kUntouchedFeature{"HandOffUntouched",
                                           FeatureState::ENABLED_BY_DEFAULT};

// The line the reporting child writes once it has adopted its trials,
// before it waits at the gate.
inline constexpr char kAdoptedLine[] = "adopted";

// The child's descriptor that, once readable, lets it go on.
inline constexpr int kGateFd = 3;

}  // namespace base::test

#endif  // BASE_METRICS_FIELD_TRIAL_TEST_CHILD_UTIL_H_
