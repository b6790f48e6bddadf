/*
 * Owns a set of names and tests each event's name against it by content, not by address.
 */
#include "base/trace_event/event_name_filter.h"

#include <utility>

#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

// static
const char EventNameFilter::kName[] = "event_whitelist_predicate";

EventNameFilter::EventNameFilter(
    std::unique_ptr<EventNamesAllowlist> event_names_allowlist)
    : event_names_allowlist_(std::move(event_names_allowlist)) {}

EventNameFilter::~EventNameFilter() = default;

// The null check must come first, since the lookup builds a std::string from the name; an event
// without a name is rejected.
bool EventNameFilter::FilterTraceEvent(const TraceEvent& trace_event) const {
  return trace_event.name() &&
         event_names_allowlist_->count(trace_event.name()) != 0;
}

}  // namespace trace_event
}  // namespace base
