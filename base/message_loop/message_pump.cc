#include "base/message_loop/message_pump.h"

#include "base/message_loop/message_pump_default.h"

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
      if (g_message_pump_for_ui_factory)
        return g_message_pump_for_ui_factory();
      // The Core Foundation run-loop pump is not part of this system yet.
      return nullptr;
    case MessagePumpType::CUSTOM:
      return nullptr;
    // The kqueue pump, the Foundation run-loop pump and the embedding
    // runtime's pump are not part of this system yet: callers get no pump
    // and must not bind one.
    case MessagePumpType::IO:
    case MessagePumpType::NS_RUNLOOP:
    case MessagePumpType::LOOM:
      return nullptr;
  }
  return nullptr;
}

// static
void MessagePump::OverrideMessagePumpForUIFactory(MessagePumpFactory* factory) {
  g_message_pump_for_ui_factory = factory;
}

// static
bool MessagePump::IsMessagePumpForUIFactoryOverridden() {
  return g_message_pump_for_ui_factory != nullptr;
}

}  // namespace base
