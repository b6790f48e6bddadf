// BlameContext: a traced object that marks which piece of work the events
// that follow belong to. A trace shows the context's life (created,
// snapshots, destroyed) and, between Enter and Leave, attributes what runs
// on its thread to it; contexts may nest under a parent.
//
//   BlameContext frame("base", "FrameBlame", "Frame", "frame", id, nullptr);
//   frame.Initialize();
//   queue->SetBlameContext(&frame);   // every task of the queue runs in it
//
// A context is used on one thread and must be initialised (on a thread
// with a sequenced task runner) before it is entered or destroyed. Each
// time tracing starts while it lives, it writes a fresh snapshot.
#ifndef BASE_TRACE_EVENT_BLAME_CONTEXT_H_
#define BASE_TRACE_EVENT_BLAME_CONTEXT_H_

#include <stdint.h>

#include "base/memory/weak_ptr.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

class TracedValue;

class BlameContext : public TraceLog::AsyncEnabledStateObserver {
 public:
  // The texts must outlive the context. With a parent, the context keeps
  // the parent's scope and id (not the parent itself).
  BlameContext(const char* category,
               const char* name,
               const char* type,
               const char* scope,
               uint64_t id,
               const BlameContext* parent_context);
  BlameContext(const BlameContext&) = delete;
  BlameContext& operator=(const BlameContext&) = delete;
  ~BlameContext() override;

  // Announces the context, asks to be told on this sequence when tracing
  // starts, and takes the first snapshot.
  void Initialize();
  bool WasInitialized() const { return category_group_enabled_ != nullptr; }

  // The following work is, or no longer is, attributed to this context.
  void Enter();
  void Leave();

  // Records the context's state as it is now.
  void TakeSnapshot();

  // TraceLog::AsyncEnabledStateObserver:
  void OnTraceLogEnabled() override;
  void OnTraceLogDisabled() override;

  // What a snapshot holds; a derived context writes more after this.
  virtual void AsValueInto(TracedValue* state);

  const char* category() const { return category_; }
  const char* name() const { return name_; }
  const char* type() const { return type_; }
  const char* scope() const { return scope_; }
  uint64_t id() const { return id_; }

 private:
  bool ShouldAcceptEvents() const {
    return category_group_enabled_ && *category_group_enabled_;
  }

  const char* const category_;
  const char* const name_;
  const char* const type_;
  const char* const scope_;
  const uint64_t id_;
  const char* const parent_scope_;
  const uint64_t parent_id_;
  const unsigned char* category_group_enabled_ = nullptr;
  WeakPtrFactory<BlameContext> weak_factory_{this};
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_BLAME_CONTEXT_H_
