/*
 * Holds one trace record: fills it, moves it, closes it and writes it out as text. The long
 * constructor and the long Reset both end in InitArgs, which takes over the arguments and lets the
 * argument storage copy the texts that need it. Move construction and move assignment share
 * MoveFrom. UpdateDuration subtracts the start values stored earlier, so it has to run after the
 * record is filled. AppendAsJSON and AppendPrettyPrinted only read the fields and can run
 * repeatedly.
 */
#include "base/trace_event/trace_event_impl.h"

#include <charconv>
#include <utility>

#include "base/json/string_escape.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

// The id switch in AppendAsJSON compares the masked flags with single bits, so a record with two
// of these bits set matches none of its cases.
constexpr unsigned int kIdFlagsMask = TRACE_EVENT_FLAG_HAS_ID |
                                      TRACE_EVENT_FLAG_HAS_LOCAL_ID |
                                      TRACE_EVENT_FLAG_HAS_GLOBAL_ID;

// A decimal integer: a flush writes several for each of its events, and
// the printf family's parsing of a format costs more than the digits.
void AppendDecimal(long long value, std::string* out) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room. It writes no terminator, hence the append by pointer range.
  char digits[24];
  out->append(digits,
              std::to_chars(digits, digits + sizeof(digits), value).ptr);
}

}  // namespace

TraceEvent::TraceEvent() = default;

TraceEvent::TraceEvent(int thread_id,
                       TimeTicks timestamp,
                       ThreadTicks thread_timestamp,
                       int64_t thread_instruction_count,
                       char phase,
                       const unsigned char* category_group_enabled,
                       const char* name,
                       const char* scope,
                       unsigned long long id,
                       unsigned long long bind_id,
                       TraceArguments* args,
                       unsigned int flags)
    : timestamp_(timestamp),
      thread_timestamp_(thread_timestamp),
      thread_instruction_count_(thread_instruction_count),
      scope_(scope),
      id_(id),
      category_group_enabled_(category_group_enabled),
      name_(name),
      thread_id_(thread_id),
      flags_(flags),
      bind_id_(bind_id),
      phase_(phase) {
  // Must come after the fields are set: it reads flags_ and may redirect name_ and scope_.
  InitArgs(args);
}

TraceEvent::TraceEvent(TraceEvent&& other) noexcept {
  MoveFrom(std::move(other));
}

TraceEvent& TraceEvent::operator=(TraceEvent&& other) noexcept {
  // Self-assignment would move args_ and parameter_copy_storage_ onto themselves.
  if (this != &other)
    MoveFrom(std::move(other));
  return *this;
}

TraceEvent::~TraceEvent() = default;

void TraceEvent::Reset(int thread_id,
                       TimeTicks timestamp,
                       ThreadTicks thread_timestamp,
                       int64_t thread_instruction_count,
                       char phase,
                       const unsigned char* category_group_enabled,
                       const char* name,
                       const char* scope,
                       unsigned long long id,
                       unsigned long long bind_id,
                       TraceArguments* args,
                       unsigned int flags) {
  // InitArgs leaves args_ alone when given null, so without this step a reused record would keep
  // the arguments and durations of its former event.
  Reset();
  timestamp_ = timestamp;
  thread_timestamp_ = thread_timestamp;
  thread_instruction_count_ = thread_instruction_count;
  scope_ = scope;
  id_ = id;
  category_group_enabled_ = category_group_enabled;
  name_ = name;
  thread_id_ = thread_id;
  flags_ = flags;
  bind_id_ = bind_id;
  phase_ = phase;
  InitArgs(args);
}

// Takes the contents out of `args`, so the caller's object should not be reused. Null means no
// arguments and relies on args_ being empty already, as it is in a new or reset record.
void TraceEvent::InitArgs(TraceArguments* args) {
  if (args)
    args_ = std::move(*args);
  // Runs without the copy flag too, since a std::string argument is copied either way. name_ and
  // scope_ go in by address so that they can be pointed at their copies in
  // parameter_copy_storage_.
  args_.CopyStringsTo(&parameter_copy_storage_,
                      !!(flags_ & TRACE_EVENT_FLAG_COPY), &name_, &scope_);
}

// Plain fields are copied and only the storage and the arguments are moved. name_ and scope_ may
// point into the storage, so moving it must leave its bytes where they are. `other` keeps its
// plain fields, pointers included, but no longer owns any copied text.
void TraceEvent::MoveFrom(TraceEvent&& other) {
  timestamp_ = other.timestamp_;
  thread_timestamp_ = other.thread_timestamp_;
  duration_ = other.duration_;
  thread_duration_ = other.thread_duration_;
  thread_instruction_count_ = other.thread_instruction_count_;
  thread_instruction_delta_ = other.thread_instruction_delta_;
  scope_ = other.scope_;
  id_ = other.id_;
  category_group_enabled_ = other.category_group_enabled_;
  name_ = other.name_;
  parameter_copy_storage_ = std::move(other.parameter_copy_storage_);
  args_ = std::move(other.args_);
  thread_id_ = other.thread_id_;
  flags_ = other.flags_;
  bind_id_ = other.bind_id_;
  phase_ = other.phase_;
}

void TraceEvent::UpdateDuration(const TimeTicks& now,
                                const ThreadTicks& thread_now,
                                int64_t thread_instruction_count_now) {
  // An event started at 100 and closed at 150 gets a duration of 50.
  duration_ = now - timestamp_;
  // A thread timestamp of 0 means the event took no thread time.
  if (!thread_timestamp_.is_null())
    thread_duration_ = thread_now - thread_timestamp_;
  // A start count of kNoDuration means no count was taken; subtracting from it would give a
  // meaningless delta, so the delta stays 0.
  if (thread_instruction_count_ != kNoDuration) {
    thread_instruction_delta_ =
        thread_instruction_count_now - thread_instruction_count_;
  }
}

void TraceEvent::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  // Counts one object for the record but only the bytes of its copied texts; the size of the
  // record itself is not added here.
  overhead->Add(TraceEventMemoryOverhead::kTraceEvent,
                parameter_copy_storage_.EstimateTraceMemoryOverhead());
  for (size_t i = 0; i < args_.size(); ++i) {
    // The type is checked first because as_convertable is meaningful only for that type. Each
    // convertable adds its own entries to the same tally.
    if (args_.types()[i] == TRACE_VALUE_TYPE_CONVERTABLE &&
        args_.values()[i].as_convertable) {
      args_.values()[i].as_convertable->EstimateTraceMemoryOverhead(overhead);
    }
  }
}

const char* TraceEvent::category_name() const {
  // A default record has no category yet.
  if (!category_group_enabled_)
    return nullptr;
  // The record keeps just the address of the category's state, which the log maps back to a name.
  return TraceLog::GetCategoryGroupName(category_group_enabled_);
}

void TraceEvent::AppendAsJSON(
    std::string* out,
    const ArgumentFilterPredicate& argument_filter_predicate) const {
  int process_id;
  int thread_id;
  // With the flag, thread id 1234 is written as pid 1234 and tid -1. An id of 0 names no process,
  // so the log's own process id is used with tid 0.
  if ((flags_ & TRACE_EVENT_FLAG_HAS_PROCESS_ID) && thread_id_ != 0) {
    process_id = thread_id_;
    thread_id = -1;
  } else {
    process_id = TraceLog::GetInstance()->process_id();
    thread_id = thread_id_;
  }
  const char* category_group_name = category_name();

  // Names and scopes are escaped like every other text: a category or
  // argument name with a quote in it must not break the document.
  out->append("{\"pid\":");
  AppendDecimal(process_id, out);
  out->append(",\"tid\":");
  AppendDecimal(thread_id, out);
  out->append(",\"ts\":");
  AppendDecimal(timestamp_.ToInternalValue(), out);
  out->append(",\"ph\":\"");
  out->push_back(phase_);
  out->append("\",\"cat\":");
  EscapeJSONString(category_group_name ? category_group_name : "", true, out);
  out->append(",\"name\":");
  EscapeJSONString(name_ ? name_ : "", true, out);
  out->append(",\"args\":");

  ArgumentNameFilterPredicate argument_name_filter_predicate;
  bool strip_args = false;
  // The predicate is run at most once per event, and not at all when there is no named argument to
  // protect.
  if (args_.size() && args_.names()[0] && argument_filter_predicate) {
    strip_args = !argument_filter_predicate.Run(
        category_group_name, name_, &argument_name_filter_predicate);
  }
  // A refused event gets a string where readers otherwise find an object.
  if (strip_args) {
    out->append("\"__stripped__\"");
  } else {
    out->append("{");
    // A null name ends the list, even when size() is larger.
    for (size_t i = 0; i < args_.size() && args_.names()[i]; ++i) {
      if (i > 0)
        out->append(",");
      EscapeJSONString(args_.names()[i], true, out);
      out->append(":");
      // Without a name filter every argument is written. A refused one keeps its name and loses
      // only its value, as in {"keep":1,"drop":"__stripped__"}.
      if (argument_name_filter_predicate &&
          !argument_name_filter_predicate.Run(args_.names()[i])) {
        out->append("\"__stripped__\"");
      } else {
        args_.values()[i].AppendAsJSON(args_.types()[i], out);
      }
    }
    out->append("}");
  }

  if (phase_ == TRACE_EVENT_PHASE_COMPLETE) {
    const int64_t duration = duration_.ToInternalValue();
    // Still kNoDuration when UpdateDuration has not run, in which case no "dur" is written.
    if (duration != kNoDuration) {
      out->append(",\"dur\":");
      AppendDecimal(duration, out);
    }
    const int64_t thread_duration = thread_duration_.ToInternalValue();
    // Needs both a thread start and a close: start 30 and close 45 give "tdur":15, while an
    // unclosed event gets just its "tts" below.
    if (!thread_timestamp_.is_null() && thread_duration != kNoDuration) {
      out->append(",\"tdur\":");
      AppendDecimal(thread_duration, out);
    }
    if (thread_instruction_count_ != kNoDuration) {
      out->append(",\"tidelta\":");
      AppendDecimal(thread_instruction_delta_, out);
    }
  }

  if (!thread_timestamp_.is_null()) {
    out->append(",\"tts\":");
    AppendDecimal(thread_timestamp_.ToInternalValue(), out);
  }
  if (thread_instruction_count_ != kNoDuration) {
    out->append(",\"ticount\":");
    AppendDecimal(thread_instruction_count_, out);
  }

  if (flags_ & TRACE_EVENT_FLAG_ASYNC_TTS)
    out->append(", \"use_async_tts\":1");

  // The scope is written for any id flag, even when the kinds contradict each other; without an id
  // flag it is left out.
  if (flags_ & kIdFlagsMask) {
    if (scope_) {
      out->append(",\"scope\":");
      EscapeJSONString(scope_, true, out);
    }
    // Ids are written as hex strings, so 255 becomes "0xff". A string keeps all 64 bits, where a
    // reader that stores numbers as doubles would round above 2^53.
    switch (flags_ & kIdFlagsMask) {
      case TRACE_EVENT_FLAG_HAS_GLOBAL_ID:
        StringAppendF(out, ",\"id2\":{\"global\":\"0x%llx\"}", id_);
        break;
      case TRACE_EVENT_FLAG_HAS_LOCAL_ID:
        StringAppendF(out, ",\"id2\":{\"local\":\"0x%llx\"}", id_);
        break;
      case TRACE_EVENT_FLAG_HAS_ID:
        StringAppendF(out, ",\"id\":\"0x%llx\"", id_);
        break;
      default:
        // Contradicting id kinds: no id at all.
        break;
    }
  }

  if (flags_ & TRACE_EVENT_FLAG_BIND_TO_ENCLOSING)
    out->append(",\"bp\":\"e\"");

  // One bind_id serves both flow directions. It is the flow flags that bring it out, not
  // TRACE_EVENT_FLAG_HAS_BIND_ID.
  if (flags_ & (TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT))
    StringAppendF(out, ",\"bind_id\":\"0x%llx\"", bind_id_);
  if (flags_ & TRACE_EVENT_FLAG_FLOW_IN)
    out->append(",\"flow_in\":true");
  if (flags_ & TRACE_EVENT_FLAG_FLOW_OUT)
    out->append(",\"flow_out\":true");

  if (phase_ == TRACE_EVENT_PHASE_INSTANT) {
    // Flags without a scope bit mean global. Both scope bits together match no case and leave the
    // question mark.
    char scope = '?';
    switch (flags_ & TRACE_EVENT_FLAG_SCOPE_MASK) {
      case TRACE_EVENT_SCOPE_GLOBAL:
        scope = TRACE_EVENT_SCOPE_NAME_GLOBAL;
        break;
      case TRACE_EVENT_SCOPE_PROCESS:
        scope = TRACE_EVENT_SCOPE_NAME_PROCESS;
        break;
      case TRACE_EVENT_SCOPE_THREAD:
        scope = TRACE_EVENT_SCOPE_NAME_THREAD;
        break;
    }
    StringAppendF(out, ",\"s\":\"%c\"", scope);
  }

  out->append("}");
}

// Values go through the JSON writer and names do not, so strings appear quoted and names bare:
// Name[base], {a:1, s:"x"}.
void TraceEvent::AppendPrettyPrinted(std::ostream* out) const {
  const char* category_group_name = category_name();
  *out << (name_ ? name_ : "") << "["
       << (category_group_name ? category_group_name : "") << "]";
  if (args_.size() && args_.names()[0]) {
    *out << ", {";
    for (size_t i = 0; i < args_.size() && args_.names()[i]; ++i) {
      if (i > 0)
        *out << ", ";
      // The value writer appends to a string, not to a stream, so each value needs a fresh one.
      std::string value;
      args_.values()[i].AppendAsJSON(args_.types()[i], &value);
      *out << args_.names()[i] << ":" << value;
    }
    *out << "}";
  }
}

}  // namespace trace_event
}  // namespace base
