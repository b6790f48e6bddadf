/*
 * Reports a context's creation, entry, exit, snapshots and deletion to the trace log, tied
 * together by scope and id. Initialize comes first: it looks up the category state that the later
 * events pass along, and registers for trace starts. Each snapshot names the parent, which lets a
 * trace link contexts into a tree.
 */
#include "base/trace_event/blame_context.h"

#include <memory>
#include <utility>

#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

// The parent is read here and its pointer is not kept; snapshots use the copied scope pointer and
// id.
BlameContext::BlameContext(const char* category,
                           const char* name,
                           const char* type,
                           const char* scope,
                           uint64_t id,
                           const BlameContext* parent_context)
    : category_(category),
      name_(name),
      type_(type),
      scope_(scope),
      id_(id),
      parent_scope_(parent_context ? parent_context->scope() : nullptr),
      parent_id_(parent_context ? parent_context->id() : 0) {}

BlameContext::~BlameContext() {
  // One never initialised announced nothing and registered nowhere.
  if (!WasInitialized())
    return;
  // Dropped by the trace log while the category is off.
  trace_event_internal::AddTraceEvent(TRACE_EVENT_PHASE_DELETE_OBJECT,
                                      category_group_enabled_, type_, scope_,
                                      id_, nullptr, TRACE_EVENT_FLAG_HAS_ID);
  TraceLog::GetInstance()->RemoveAsyncEnabledStateObserver(this);
}

void BlameContext::Initialize() {
  category_group_enabled_ = TraceLog::GetCategoryGroupEnabled(category_);
  trace_event_internal::AddTraceEvent(TRACE_EVENT_PHASE_CREATE_OBJECT,
                                      category_group_enabled_, type_, scope_,
                                      id_, nullptr, TRACE_EVENT_FLAG_HAS_ID);
  // Registered through a weak pointer, so the log does not keep this context alive. The snapshot
  // below covers a trace already running; OnTraceLogEnabled covers those that start later.
  TraceLog::GetInstance()->AddAsyncEnabledStateObserver(
      weak_factory_.GetWeakPtr());
  TakeSnapshot();
}

void BlameContext::Enter() {
  if (!ShouldAcceptEvents())
    return;
  // Entering and leaving are recorded under name_, while the object events use type_.
  trace_event_internal::AddTraceEvent(TRACE_EVENT_PHASE_ENTER_CONTEXT,
                                      category_group_enabled_, name_, scope_,
                                      id_, nullptr, TRACE_EVENT_FLAG_HAS_ID);
}

void BlameContext::Leave() {
  if (!ShouldAcceptEvents())
    return;
  trace_event_internal::AddTraceEvent(TRACE_EVENT_PHASE_LEAVE_CONTEXT,
                                      category_group_enabled_, name_, scope_,
                                      id_, nullptr, TRACE_EVENT_FLAG_HAS_ID);
}

void BlameContext::TakeSnapshot() {
  if (!ShouldAcceptEvents())
    return;
  auto snapshot = std::make_unique<TracedValue>();
  AsValueInto(snapshot.get());
  // The arguments take over the snapshot, so it has to be filled before this.
  TraceArguments args("snapshot", std::move(snapshot));
  trace_event_internal::AddTraceEvent(TRACE_EVENT_PHASE_SNAPSHOT_OBJECT,
                                      category_group_enabled_, type_, scope_,
                                      id_, &args, TRACE_EVENT_FLAG_HAS_ID);
}

void BlameContext::OnTraceLogEnabled() {
  // A trace that starts after Initialize has missed the earlier snapshot and would lack the parent
  // link.
  TakeSnapshot();
}

void BlameContext::OnTraceLogDisabled() {}

void BlameContext::AsValueInto(TracedValue* state) {
  // A parent id of zero counts as no parent, and the snapshot stays empty. Otherwise the id is
  // written in hex, so 255 becomes "0xff".
  if (!parent_id_)
    return;
  state->BeginDictionary("parent");
  state->SetString(
      "id_ref",
      StringPrintf("0x%llx", static_cast<unsigned long long>(parent_id_)));
  state->SetString("scope", parent_scope_ ? parent_scope_ : "");
  state->EndDictionary();
}

}  // namespace trace_event
}  // namespace base
