// EventNameFilter: keeps exactly the events whose names are on its
// allow-list, whatever their category.
#ifndef BASE_TRACE_EVENT_EVENT_NAME_FILTER_H_
#define BASE_TRACE_EVENT_EVENT_NAME_FILTER_H_

#include <memory>
#include <string>
#include <unordered_set>

#include "base/trace_event/trace_event_filter.h"

namespace base {
namespace trace_event {

class EventNameFilter : public TraceEventFilter {
 public:
  using EventNamesAllowlist = std::unordered_set<std::string>;
  static const char kName[];

  explicit EventNameFilter(std::unique_ptr<EventNamesAllowlist>);
  ~EventNameFilter() override;

  bool FilterTraceEvent(const TraceEvent& trace_event) const override;

 private:
  const std::unique_ptr<const EventNamesAllowlist> event_names_allowlist_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_EVENT_NAME_FILTER_H_
