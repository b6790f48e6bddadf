// MessagePumpType: which kind of message pump a thread runs; the argument
// of MessagePump::Create and what the current-thread accessors compare.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_

namespace base {

enum class MessagePumpType {
  // A waitable event and nothing else.
  DEFAULT = 0,
  // The application's user-interface run loop.
  UI = 1,
  // None: the caller supplies its own pump.
  CUSTOM = 2,
  // kqueue: descriptor and Mach-port events.
  IO = 3,
  // A Foundation run loop.
  NS_RUNLOOP = 4,
  // The loop of an embedding runtime.
  LOOM = 5,
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_
