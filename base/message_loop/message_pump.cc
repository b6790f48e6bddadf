/*
 * Turns a pump type into a new pump, with one process-wide pointer, kept without a lock, that can
 * replace the maker of UI pumps.
 */
#include "base/message_loop/message_pump.h"

#include "base/message_loop/message_pump_default.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/message_loop/message_pump_loom.h"
#include "base/message_loop/message_pump_mac.h"

namespace base {

namespace {

MessagePump::MessagePumpFactory* g_message_pump_for_ui_factory = nullptr;

}  // namespace

MessagePump::MessagePump() = default;
MessagePump::~MessagePump() = default;

void MessagePump::SetTimerSlack(TimerSlack timer_slack) {}

// static
std::unique_ptr<MessagePump> MessagePump::Create(MessagePumpType type) {
  switch (type) {
    case MessagePumpType::DEFAULT:
      return std::make_unique<MessagePumpDefault>();
    case MessagePumpType::UI:
      // The factory is asked afresh for each UI pump, and its result is passed on as it is, null
      // included.
      if (g_message_pump_for_ui_factory)
        return g_message_pump_for_ui_factory();
      return MessagePumpMac::Create();
    case MessagePumpType::CUSTOM:
      return nullptr;
    case MessagePumpType::IO:
      return std::make_unique<MessagePumpKqueue>();
    case MessagePumpType::NS_RUNLOOP:
      return std::make_unique<MessagePumpNSRunLoop>();
    case MessagePumpType::LOOM:
      return std::make_unique<MessagePumpLoom>();
  }
  // A value with no case above ends here, so it gives null just as CUSTOM does.
  return nullptr;
}

// static
void MessagePump::OverrideMessagePumpForUIFactory(MessagePumpFactory* factory) {
  // Null removes the override, and UI pumps come from MessagePumpMac again.
  g_message_pump_for_ui_factory = factory;
}

// static
bool MessagePump::IsMessagePumpForUIFactoryOverridden() {
  return g_message_pump_for_ui_factory != nullptr;
}

}  // namespace base
