/*
 * Defines the switch that the run-loop pumps ask about timer invalidation.
 */
#include "base/message_loop/message_pump_features.h"

#include "base/feature_list.h"

namespace base {

const Feature kMessagePumpMacTimerInvalidation{
    "MessagePumpMacTimerInvalidation", FeatureState::ENABLED_BY_DEFAULT};

}  // namespace base
