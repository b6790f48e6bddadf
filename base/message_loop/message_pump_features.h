// The features the message pumps ask.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_FEATURES_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_FEATURES_H_

namespace base {

struct Feature;

// The Core Foundation run-loop pumps may mark their idle delayed-work timer
// invalid through the platform's private validity flag, so that it does not
// wake the run loop. On by default; turned off, the timer stays valid.
extern const Feature kMessagePumpMacTimerInvalidation;

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_FEATURES_H_
