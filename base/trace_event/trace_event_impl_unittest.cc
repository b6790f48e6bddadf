/*
 * Checks a trace record from outside: the JSON and console text it writes, which texts it owns,
 * what moves and resets leave behind, and what it adds to the memory tally. MakeEvent turns an
 * EventSpec into a record that starts at time 100, Json writes it, and Head supplies the matching
 * expected text for events without arguments. The fixture pins the process id to 42, which the
 * expected texts rely on. Many tests compare the whole text, so the order of the members matters
 * as well as their values.
 */
#include "base/trace_event/trace_event_impl.h"

#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/trace_event/category_registry.h"
#include "base/trace_event/thread_instruction_count.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {
namespace {

// Returns the state pointer that a record stores as its category. The lookup comes first, so a
// second call with the same name reuses the registered category.
const unsigned char* Category(const char* name) {
  TraceCategory* category = CategoryRegistry::GetCategoryByName(name);
  if (!category) {
    // The initializer does nothing, which leaves the new category's state as the registry made it.
    CategoryRegistry::GetOrCreateCategoryLocked(
        name, [](TraceCategory*) {}, &category);
  }
  return category->state_ptr();
}

// The defaults describe an instant event of global scope on thread 7. The tests use designated
// initializers, which must name the members in the order declared here, so reordering them breaks
// the build.
struct EventSpec {
  char phase = TRACE_EVENT_PHASE_INSTANT;
  unsigned int flags = 0;
  const char* category = "base";
  const char* name = "Name";
  const char* scope = nullptr;
  unsigned long long id = 0;
  unsigned long long bind_id = 0;
  int thread_id = 7;
  // 0 is a null ThreadTicks, so neither "tts" nor "tdur" is written by default.
  int64_t thread_timestamp = 0;
  // Closes the event at these times when set.
  int64_t close_at = 0;
  // Has an effect only together with close_at.
  int64_t thread_close_at = 0;
};

// `args` is moved from, so each TraceArguments can serve one event only.
std::unique_ptr<TraceEvent> MakeEvent(const EventSpec& spec,
                                      TraceArguments* args = nullptr) {
  // The expected texts contain no "ticount", so they hold where ThreadInstructionCount::Now()
  // yields kNoDuration, that is, where no count is available.
  auto event = std::make_unique<TraceEvent>(
      spec.thread_id, TimeTicks::FromInternalValue(100),
      ThreadTicks::FromInternalValue(spec.thread_timestamp),
      ThreadInstructionCount::Now(), spec.phase, Category(spec.category),
      spec.name, spec.scope, spec.id, spec.bind_id, args, spec.flags);
  // A close time of 0 leaves the event open, with its durations at kNoDuration.
  if (spec.close_at) {
    event->UpdateDuration(TimeTicks::FromInternalValue(spec.close_at),
                          ThreadTicks::FromInternalValue(spec.thread_close_at),
                          ThreadInstructionCount::Now());
  }
  return event;
}

// The default predicate is a null callback, which strips nothing.
std::string Json(
    const TraceEvent& event,
    const ArgumentFilterPredicate& predicate = ArgumentFilterPredicate()) {
  std::string json;
  event.AppendAsJSON(&json, predicate);
  return json;
}

// The process id lives in the TraceLog singleton, shared by the whole test process, so the fixture
// borrows it and puts it back.
class TraceEventJsonTest : public testing::Test {
 protected:
  void SetUp() override {
    // Read before the override below, or TearDown would restore 42.
    saved_pid_ = TraceLog::GetInstance()->process_id();
    TraceLog::GetInstance()->SetProcessID(42);
  }
  void TearDown() override {
    TraceLog::GetInstance()->SetProcessID(saved_pid_);
  }

 private:
  int saved_pid_ = 0;
};

// The head every event below shares.
std::string Head(const char* phase, const char* rest) {
  // `rest` follows the empty arguments and has to bring its own leading comma: phase "X" with
  // ,"dur":50 ends in "args":{},"dur":50}.
  return std::string("{\"pid\":42,\"tid\":7,\"ts\":100,\"ph\":\"") + phase +
         "\",\"cat\":\"base\",\"name\":\"Name\",\"args\":{}" + rest + "}";
}

// Each row pairs a spec with its full text. The times follow from the fixed start of 100: closing
// at 150 gives "dur":50, and thread times 30 and 45 give "tdur":15. The row with flags that are
// not written guards against members appearing unasked.
TEST_F(TraceEventJsonTest, EveryPhaseAndFlagWritesItsMembers) {
  struct {
    const char* label;
    EventSpec spec;
    std::string json;
  } kCases[] = {
      {"instant, thread scope",
       {.flags = TRACE_EVENT_SCOPE_THREAD},
       Head("I", ",\"s\":\"t\"")},
      {"instant, global", {}, Head("I", ",\"s\":\"g\"")},
      {"instant, process",
       {.flags = TRACE_EVENT_SCOPE_PROCESS},
       Head("I", ",\"s\":\"p\"")},
      {"instant, both scope bits",
       {.flags = TRACE_EVENT_FLAG_SCOPE_MASK},
       Head("I", ",\"s\":\"?\"")},
      {"begin", {.phase = 'B'}, Head("B", "")},
      {"complete never closed", {.phase = 'X'}, Head("X", "")},
      {"complete never closed, thread time",
       {.phase = 'X', .thread_timestamp = 30},
       Head("X", ",\"tts\":30")},
      {"complete closed",
       {.phase = 'X', .close_at = 150},
       Head("X", ",\"dur\":50")},
      {"complete closed with thread time",
       {.phase = 'X',
        .thread_timestamp = 30,
        .close_at = 150,
        .thread_close_at = 45},
       Head("X", ",\"dur\":50,\"tdur\":15,\"tts\":30")},
      {"async thread time",
       {.phase = 'B', .flags = TRACE_EVENT_FLAG_ASYNC_TTS},
       Head("B", ", \"use_async_tts\":1")},
      {"plain id",
       {.phase = 'N', .flags = TRACE_EVENT_FLAG_HAS_ID, .id = 255},
       Head("N", ",\"id\":\"0xff\"")},
      {"local id with scope",
       {.phase = 'b',
        .flags = TRACE_EVENT_FLAG_HAS_LOCAL_ID,
        .scope = "sc",
        .id = 16},
       Head("b", ",\"scope\":\"sc\",\"id2\":{\"local\":\"0x10\"}")},
      {"global id",
       {.phase = 'e', .flags = TRACE_EVENT_FLAG_HAS_GLOBAL_ID, .id = 1},
       Head("e", ",\"id2\":{\"global\":\"0x1\"}")},
      {"local and plain id together: scope, no id",
       {.phase = 'b',
        .flags = TRACE_EVENT_FLAG_HAS_ID | TRACE_EVENT_FLAG_HAS_LOCAL_ID,
        .scope = "sc",
        .id = 1},
       Head("b", ",\"scope\":\"sc\"")},
      {"bind to enclosing",
       {.phase = 'B', .flags = TRACE_EVENT_FLAG_BIND_TO_ENCLOSING},
       Head("B", ",\"bp\":\"e\"")},
      {"flow out",
       {.phase = 'X',
        .flags = TRACE_EVENT_FLAG_FLOW_OUT | TRACE_EVENT_FLAG_HAS_LOCAL_ID,
        .id = 10,
        .bind_id = 0xabc},
       Head("X",
            ",\"id2\":{\"local\":\"0xa\"},\"bind_id\":\"0xabc\","
            "\"flow_out\":true")},
      {"flow both ways",
       {.phase = 'X',
        .flags = TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT,
        .bind_id = 1},
       Head("X", ",\"bind_id\":\"0x1\",\"flow_in\":true,\"flow_out\":true")},
      {"context flags are not written",
       {.phase = 'B',
        .flags = TRACE_EVENT_FLAG_HAS_BIND_ID | TRACE_EVENT_FLAG_EMITTER_MARK |
                 TRACE_EVENT_FLAG_EXPLICIT_TIMESTAMP},
       Head("B", "")},
      {"the log message's flags",
       {.flags = TRACE_EVENT_FLAG_EMITTER_MARK | TRACE_EVENT_SCOPE_THREAD},
       Head("I", ",\"s\":\"t\"")},
  };
  for (const auto& c : kCases) {
    // Adds the row's label to a failure message, since the assertion line is the same for every
    // row.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.json, Json(*MakeEvent(c.spec)));
  }
}

// Covers both sides of the condition on the flag: a nonzero id replaces the process id, and 0
// falls back to the log's.
TEST_F(TraceEventJsonTest, AProcessIdTakesThePlaceOfTheThread) {
  EventSpec spec{.flags = TRACE_EVENT_FLAG_HAS_PROCESS_ID, .thread_id = 1234};
  EXPECT_EQ(
      "{\"pid\":1234,\"tid\":-1,\"ts\":100,\"ph\":\"I\",\"cat\":\"base\","
      "\"name\":\"Name\",\"args\":{},\"s\":\"g\"}",
      Json(*MakeEvent(spec)));
  // The flag is still set here; only the id changes.
  spec.thread_id = 0;
  EXPECT_EQ(
      "{\"pid\":42,\"tid\":0,\"ts\":100,\"ph\":\"I\",\"cat\":\"base\","
      "\"name\":\"Name\",\"args\":{},\"s\":\"g\"}",
      Json(*MakeEvent(spec)));
}

TEST_F(TraceEventJsonTest, ArgumentsOfEveryType) {
  // Its text must land in the output as it is, without quotes or escaping.
  class Structured : public ConvertableToTraceFormat {
   public:
    void AppendAsTraceFormat(std::string* out) const override {
      out->append("{\"k\":[1]}");
    }
  };
  // A std::string, so the strings row covers that type next to a plain literal.
  const std::string tab = "\t";
  // JSON has no number for NaN or infinity, so those are expected as quoted strings, as are
  // pointers in hex. The double 2.0 keeps its fraction, which sets it apart from an integer.
  struct {
    const char* label;
    TraceArguments args;
    const char* json;
  } kCases[] = {
      {"bool and uint", TraceArguments("b", true, "u", 7u),
       "{\"b\":true,\"u\":7}"},
      {"int and double", TraceArguments("i", -7, "d", 2.0),
       "{\"i\":-7,\"d\":2.0}"},
      {"doubles out of range",
       TraceArguments("n", std::numeric_limits<double>::quiet_NaN(), "i",
                      std::numeric_limits<double>::infinity()),
       "{\"n\":\"NaN\",\"i\":\"Infinity\"}"},
      {"pointer",
       TraceArguments("p", reinterpret_cast<const int*>(uintptr_t{0x1f})),
       "{\"p\":\"0x1f\"}"},
      {"strings", TraceArguments("s", "a\"b", "c", tab),
       "{\"s\":\"a\\\"b\",\"c\":\"\\t\"}"},
      {"null string", TraceArguments("s", static_cast<const char*>(nullptr)),
       "{\"s\":\"NULL\"}"},
      {"convertable", TraceArguments("v", std::make_unique<Structured>()),
       "{\"v\":{\"k\":[1]}}"},
  };
  // Not const, unlike the loop over phases and flags, because MakeEvent moves the arguments out of
  // the row.
  for (auto& c : kCases) {
    SCOPED_TRACE(c.label);
    auto event = MakeEvent({}, &c.args);
    EXPECT_EQ(std::string("{\"pid\":42,\"tid\":7,\"ts\":100,\"ph\":\"I\","
                          "\"cat\":\"base\",\"name\":\"Name\",\"args\":") +
                  c.json + ",\"s\":\"g\"}",
              Json(*event));
  }
}

// Puts a quote, a backslash or a newline into each text that comes from outside the writer; any
// one left unescaped would make the document unparsable.
TEST_F(TraceEventJsonTest, NamesCategoriesAndScopesAreEscaped) {
  TraceArguments args("arg\"name", 1);
  auto event = MakeEvent({.flags = TRACE_EVENT_FLAG_HAS_ID,
                          .category = "odd\"category",
                          .name = "na\\me\n",
                          .scope = "sco\"pe",
                          .id = 1},
                         &args);
  // Escapes are doubled here, once for C++ and once for JSON: the quote in the category is written
  // as a backslash and a quote.
  EXPECT_EQ(
      "{\"pid\":42,\"tid\":7,\"ts\":100,\"ph\":\"I\","
      "\"cat\":\"odd\\\"category\",\"name\":\"na\\\\me\\n\","
      "\"args\":{\"arg\\\"name\":1},\"scope\":\"sco\\\"pe\",\"id\":\"0x1\","
      "\"s\":\"g\"}",
      Json(*event));

  // A null name still produces the member, with an empty string, so readers find "name" in every
  // event.
  auto unnamed = MakeEvent({.name = nullptr});
  EXPECT_NE(std::string::npos, Json(*unnamed).find("\"name\":\"\","));
}

TEST_F(TraceEventJsonTest, ThePredicateCanStripArgumentsOrSomeOfThem) {
  // Bound by address into the callback below, so it has to outlive it.
  int asked = 0;
  const ArgumentFilterPredicate reject = BindRepeating(
      [](int* asked, const char* category, const char* name,
         ArgumentNameFilterPredicate*) {
        ++*asked;
        EXPECT_STREQ("base", category);
        EXPECT_STREQ("Name", name);
        // Refuses all arguments of the event at once.
        return false;
      },
      &asked);
  // Lets the event pass but hands out a filter that accepts only argument names starting with k.
  const ArgumentFilterPredicate only_keep = BindRepeating(
      [](const char*, const char*, ArgumentNameFilterPredicate* filter) {
        *filter = BindRepeating(
            [](const char* arg_name) { return arg_name[0] == 'k'; });
        return true;
      });

  TraceArguments numbers("a", 1, "b", 2.5);
  auto with_numbers = MakeEvent({}, &numbers);
  EXPECT_NE(std::string::npos,
            Json(*with_numbers, reject).find(",\"args\":\"__stripped__\","));
  // Two arguments, one question: the predicate is asked per event, not per argument.
  EXPECT_EQ(1, asked);
  EXPECT_NE(std::string::npos,
            Json(*with_numbers).find(",\"args\":{\"a\":1,\"b\":2.5},"));

  // An event without arguments is never offered.
  auto bare = MakeEvent({});
  EXPECT_NE(std::string::npos, Json(*bare, reject).find(",\"args\":{},"));
  // Still 1, which shows that the predicate was not run for the bare event.
  EXPECT_EQ(1, asked);

  TraceArguments mixed("keep", 1, "drop", 2);
  auto with_mixed = MakeEvent({}, &mixed);
  EXPECT_NE(std::string::npos,
            Json(*with_mixed, only_keep)
                .find(",\"args\":{\"keep\":1,\"drop\":\"__stripped__\"},"));
}

// The texts live on the heap so that they can be freed before the event is written; a pointer left
// uncopied would then refer to freed memory.
TEST_F(TraceEventJsonTest, CopyFlagMakesTheEventOwnItsTexts) {
  auto name = std::make_unique<std::string>("copied name");
  auto arg_name = std::make_unique<std::string>("k");
  auto text = std::make_unique<std::string>("text");
  TraceArguments args(arg_name->c_str(), text->c_str());
  auto event =
      MakeEvent({.flags = TRACE_EVENT_FLAG_COPY, .name = name->c_str()}, &args);
  // Has to happen after MakeEvent, which makes the copies, and before Json, which reads them.
  name.reset();
  arg_name.reset();
  text.reset();
  EXPECT_EQ(
      "{\"pid\":42,\"tid\":7,\"ts\":100,\"ph\":\"I\",\"cat\":\"base\","
      "\"name\":\"copied name\",\"args\":{\"k\":\"text\"},\"s\":\"g\"}",
      Json(*event));
  // Checks that the argument texts lie in the event's own storage, not merely that they read
  // correctly.
  EXPECT_TRUE(event->parameter_copy_storage().Contains(event->args()));
}

TEST_F(TraceEventJsonTest, PrettyFormShowsNameCategoryAndArguments) {
  std::ostringstream bare;
  MakeEvent({})->AppendPrettyPrinted(&bare);
  EXPECT_EQ("Name[base]", bare.str());

  TraceArguments args("a", 1, "s", "x");
  std::ostringstream with_args;
  MakeEvent({}, &args)->AppendPrettyPrinted(&with_args);
  // Only the string value has quotes; its name and the number have none.
  EXPECT_EQ("Name[base], {a:1, s:\"x\"}", with_args.str());
}

TEST_F(TraceEventJsonTest, MovesAndResetsTakeEverythingAlong) {
  // A std::string argument is copied even without the copy flag, so the storage has something to
  // hand over.
  const std::string copied = "copied";
  TraceArguments args("a", copied);
  auto event = MakeEvent({.phase = 'X', .close_at = 110}, &args);
  // Taken before the first move, as the reference for both later owners.
  const std::string json = Json(*event);

  TraceEvent moved(std::move(*event));
  EXPECT_EQ(json, Json(moved));
  // Reading the source after the move is intended: MoveFrom must leave it without arguments and
  // copied texts.
  EXPECT_EQ(0u, event->arg_size());
  EXPECT_TRUE(event->parameter_copy_storage().empty());

  TraceEvent assigned;
  // Assigns to a default record, so everything in the JSON must come from the source.
  assigned = std::move(moved);
  EXPECT_EQ(json, Json(assigned));

  // The short Reset clears arguments, copies and durations; it leaves other fields, such as the
  // name, in place.
  assigned.Reset();
  EXPECT_EQ(0u, assigned.arg_size());
  EXPECT_EQ(TraceEvent::kNoDuration, assigned.duration().ToInternalValue());
  EXPECT_TRUE(assigned.parameter_copy_storage().empty());

  // A record that was never filled must already read as open and uncounted.
  TraceEvent fresh;
  EXPECT_EQ('B', fresh.phase());
  EXPECT_EQ(TraceEvent::kNoDuration, fresh.thread_duration().ToInternalValue());
  EXPECT_EQ(TraceEvent::kNoDuration, fresh.thread_instruction_count());
}

// One event carries both kinds of extra memory, a convertable and a copied string, and each must
// end up under its own type.
TEST_F(TraceEventJsonTest, OverheadCountsTheCopiesAndTheConvertables) {
  auto value = std::make_unique<TracedValue>();
  value->SetInteger("a", 1);
  const std::string abc = "abc";
  TraceArguments args("v", std::move(value), "s", abc);
  auto event = MakeEvent({}, &args);
  TraceEventMemoryOverhead overhead;
  event->EstimateTraceMemoryOverhead(&overhead);
  EXPECT_EQ(1u, overhead.GetCount(TraceEventMemoryOverhead::kTraceEvent));
  // The copy of "abc" takes 4 bytes with its terminator; the storage adds one size_t of its own.
  EXPECT_EQ(sizeof(size_t) + 4,
            overhead.GetAllocatedSize(TraceEventMemoryOverhead::kTraceEvent));
  // Entered by the convertable itself, through the call the event passes on.
  EXPECT_EQ(1u, overhead.GetCount(TraceEventMemoryOverhead::kTracedValue));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
