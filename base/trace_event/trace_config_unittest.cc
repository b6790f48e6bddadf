/*
 * Checks that a TraceConfig can be filled from a JSON dictionary or from a category string with an
 * options string, and that it writes itself back in the same forms. Input that cannot be used must
 * fall back to defaults, and several tests read the written text again and compare both the
 * fields, through TraceConfigsEqual, and the text. The remaining tests cover merging, copying, the
 * event filters and the names of dump levels and types. Where log lines matter, a capture is set
 * up before the configuration, because parsing happens in the constructor.
 */
#include "base/trace_event/trace_config.h"

#include <string>
#include <unordered_set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json_reader.h"
#include "base/mac/log_capture_for_testing.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_config_for_testing.h"

namespace base {
namespace trace_event {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Trigger = TraceConfig::MemoryDumpConfig::Trigger;

// The whole text of a default configuration, with its keys in sorted order. Sizes, lists and dump
// settings appear only when there is something to write, so this also serves as proof that bad
// input left nothing behind.
constexpr char kDefaultJson[] =
    "{\"enable_argument_filter\":false,\"enable_systrace\":false,"
    "\"record_mode\":\"record-until-full\"}";

TEST(TraceConfigTest, TheDefaultWritesThreeKeys) {
  TraceConfig config;
  EXPECT_EQ(kDefaultJson, config.ToString());
  EXPECT_EQ("record-until-full", config.ToTraceOptionsString());
  EXPECT_EQ("", config.ToCategoryFilterString());
  EXPECT_TRUE(config.IsCategoryGroupEnabled("base"));
  EXPECT_FALSE(config.IsCategoryGroupEnabled("disabled-by-default-x"));
  // The form handed to the trace output must carry the very same JSON text.
  EXPECT_EQ(kDefaultJson, config.AsConvertableToTraceFormat()->ToString());
}

// Each row gives an options string, the fields it must set and the text written back. Later modes
// override earlier ones, names are matched by exact case, and blanks, empty pieces and unknown
// words such as "bogus" do not disturb the rest.
TEST(TraceConfigTest, TheOptionsStringSetsModeSystraceAndArgumentFilter) {
  struct {
    const char* options;
    TraceRecordMode mode;
    bool systrace;
    // A sorted set, which is why "sched  freq" is written back as "freq sched", with one space.
    std::set<std::string> events;
    bool argument_filter;
    // Begins with the mode even when the input named none, so writing does not always give back
    // the input: "" becomes "record-until-full", and "enable-systrace=" loses its empty event
    // list.
    const char* written;
  } kCases[] = {
      {"", RECORD_UNTIL_FULL, false, {}, false, "record-until-full"},
      {"record-continuously",
       RECORD_CONTINUOUSLY,
       false,
       {},
       false,
       "record-continuously"},
      {"record-continuously,record-until-full",
       RECORD_UNTIL_FULL,
       false,
       {},
       false,
       "record-until-full"},
      {"Record-Continuously",
       RECORD_UNTIL_FULL,
       false,
       {},
       false,
       "record-until-full"},
      {"trace-to-console",
       ECHO_TO_CONSOLE,
       false,
       {},
       false,
       "trace-to-console"},
      {" record-as-much-as-possible ,,bogus",
       RECORD_AS_MUCH_AS_POSSIBLE,
       false,
       {},
       false,
       "record-as-much-as-possible"},
      {"enable-systrace",
       RECORD_UNTIL_FULL,
       true,
       {},
       false,
       "record-until-full,enable-systrace"},
      {"enable-systrace=",
       RECORD_UNTIL_FULL,
       true,
       {},
       false,
       "record-until-full,enable-systrace"},
      {"record-continuously , enable-systrace = sched  freq ,"
       "enable-argument-filter",
       RECORD_CONTINUOUSLY,
       true,
       {"freq", "sched"},
       true,
       "record-continuously,enable-systrace=freq sched,enable-argument-filter"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    // The category string is left empty so that the options alone decide the outcome.
    TraceConfig config("", c.options);
    EXPECT_EQ(c.mode, config.GetTraceRecordMode());
    EXPECT_EQ(c.systrace, config.IsSystraceEnabled());
    EXPECT_EQ(c.events, config.systrace_events());
    EXPECT_EQ(c.argument_filter, config.IsArgumentFilterEnabled());
    EXPECT_EQ(c.written, config.ToTraceOptionsString());
  }
}

TEST(TraceConfigTest, AMisspelledSystracePieceIsReportedAndChangesNothing) {
  // Has to come before the configuration, whose constructor does the parsing and logs the lines.
  base::mac::ScopedLogCapture log;
  // Both pieces begin with the right word but go on with something other than '=': an 'x' in one,
  // a blank and a colon in the other. Each is reported whole and in input order.
  TraceConfig config("", "enable-systracex,enable-systrace :a");
  EXPECT_FALSE(config.IsSystraceEnabled());
  EXPECT_THAT(log.lines(), ElementsAre("Failed to parse enable-systracex",
                                       "Failed to parse enable-systrace :a"));
}

TEST(TraceConfigTest, TheModeFormNamesItsOptions) {
  EXPECT_EQ(
      RECORD_AS_MUCH_AS_POSSIBLE,
      TraceConfig("base", RECORD_AS_MUCH_AS_POSSIBLE).GetTraceRecordMode());
  // A number outside the known modes still gets a usable name, that of the default mode, instead
  // of a null pointer.
  EXPECT_STREQ("record-until-full",
               TraceRecordModeName(static_cast<TraceRecordMode>(7)));
}

TEST(TraceConfigTest, TextThatIsNoDictionaryGivesTheDefault) {
  base::mac::ScopedLogCapture log;
  // Mixes broken JSON with well-formed JSON of another type, such as a list or a number; both must
  // end the same way. The last entry is a valid mode name, but a bare string is not a dictionary.
  for (const char* text : {"", "[]", "null", "{", "{\"record_mode\":", "17",
                           "\"record-continuously\""}) {
    SCOPED_TRACE(text);
    // The braces are needed: with parentheses this line would declare a function taking a
    // StringPiece named `text`.
    TraceConfig config{StringPiece(text)};
    EXPECT_EQ(kDefaultJson, config.ToString());
  }
  // Falling back to the default is silent.
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(TraceConfigTest, ValuesOfTheWrongTypeCountAsAbsent) {
  // Every key here is known but holds an unusable value: a string where a number belongs, a
  // negative size, a single value or a dictionary where a list belongs. None may leave a trace in
  // the text.
  TraceConfig config(StringPiece(
      "{\"record_mode\":1,\"trace_buffer_size_in_events\":\"100\","
      "\"trace_buffer_size_in_kb\":-5,\"enable_systrace\":\"yes\","
      "\"enable_argument_filter\":1,\"included_categories\":\"base\","
      "\"included_process_ids\":3,\"event_filters\":{},"
      "\"histogram_names\":\"h\"}"));
  EXPECT_EQ(kDefaultJson, config.ToString());
  // The text leaves out fields that are empty or zero, so the fields themselves are compared as
  // well.
  EXPECT_TRUE(TraceConfigsEqual(TraceConfig(), config));

  // A value of the right type but with an unknown name also ends at the default mode.
  TraceConfig unknown_mode(StringPiece("{\"record_mode\":\"record-forever\"}"));
  EXPECT_EQ(RECORD_UNTIL_FULL, unknown_mode.GetTraceRecordMode());
}

// Fills every top-level member except the dump settings. The lists are salted with elements of the
// wrong type, which must be skipped one at a time without losing their neighbours.
TEST(TraceConfigTest, TheDictionaryFormReadsEveryMember) {
  base::mac::ScopedLogCapture log;
  TraceConfig config(StringPiece(R"({
      "record_mode": "record-continuously",
      "trace_buffer_size_in_events": 100,
      "trace_buffer_size_in_kb": 2048,
      "enable_systrace": true,
      "enable_systrace_events": ["sched", 4, "freq"],
      "enable_argument_filter": true,
      "included_categories": ["a", "disabled-by-default-b"],
      "excluded_categories": ["c"],
      "included_process_ids": [3, "x", 1],
      "event_filters": [
        7,
        {"filter_predicate": "event_whitelist_predicate",
         "included_categories": ["e"],
         "filter_args": {"event_name_whitelist": ["A", 2, "B"]}},
        {"included_categories": ["lost"]}
      ],
      "histogram_names": ["h1", "h2", 3]
  })"));
  EXPECT_EQ(RECORD_CONTINUOUSLY, config.GetTraceRecordMode());
  EXPECT_EQ(100u, config.GetTraceBufferSizeInEvents());
  EXPECT_EQ(2048u, config.GetTraceBufferSizeInKb());
  EXPECT_TRUE(config.IsSystraceEnabled());
  // Kept as a sorted set: the 4 is gone and "freq" now precedes "sched".
  EXPECT_THAT(config.systrace_events(), ElementsAre("freq", "sched"));
  EXPECT_TRUE(config.IsArgumentFilterEnabled());
  EXPECT_EQ("a,disabled-by-default-b,-c", config.ToCategoryFilterString());
  EXPECT_THAT(config.process_filter_config().included_process_ids(),
              ElementsAre(1, 3));
  // Once the list names some processes, those not in it are off.
  EXPECT_TRUE(config.process_filter_config().IsEnabled(3));
  EXPECT_FALSE(config.process_filter_config().IsEnabled(2));
  EXPECT_THAT(config.histogram_names(), ElementsAre("h1", "h2"));

  // One of three entries survives: the 7 is no dictionary, and the last one has no predicate.
  ASSERT_EQ(1u, config.event_filters().size());
  const TraceConfig::EventFilterConfig& filter = config.event_filters()[0];
  EXPECT_EQ("event_whitelist_predicate", filter.predicate_name());
  EXPECT_TRUE(filter.IsCategoryGroupEnabled("e"));
  // An event filter decides by its own categories. "a" is on for the configuration as a whole, but
  // this filter names only "e".
  EXPECT_FALSE(filter.IsCategoryGroupEnabled("a"));
  std::unordered_set<std::string> names;
  // The set takes the strings of the list and passes over the 2.
  EXPECT_TRUE(filter.GetArgAsSet("event_name_whitelist", &names));
  EXPECT_THAT(names, UnorderedElementsAre("A", "B"));
  // Exactly one line, for the entry without a predicate; the 7 is dropped without a word.
  EXPECT_THAT(log.lines(),
              ElementsAre("Invalid predicate name in category event filter."));

  // Written back and read again, it is the same configuration and text.
  const std::string json = config.ToString();
  // Filter arguments are kept as they were read, so the 2 is still in the whitelist. Elements
  // skipped in the other lists are gone for good, as they were never stored.
  EXPECT_EQ(
      "{\"enable_argument_filter\":true,\"enable_systrace\":true,"
      "\"enable_systrace_events\":[\"freq\",\"sched\"],"
      "\"event_filters\":[{\"filter_args\":{\"event_name_whitelist\":[\"A\",2,"
      "\"B\"]},\"filter_predicate\":\"event_whitelist_predicate\","
      "\"included_categories\":[\"e\"]}],"
      "\"excluded_categories\":[\"c\"],\"histogram_names\":[\"h1\",\"h2\"],"
      "\"included_categories\":[\"a\",\"disabled-by-default-b\"],"
      "\"included_process_ids\":[1,3],"
      "\"record_mode\":\"record-continuously\","
      "\"trace_buffer_size_in_events\":100,\"trace_buffer_size_in_kb\":2048}",
      json);
  TraceConfig read_back{StringPiece(json)};
  EXPECT_TRUE(TraceConfigsEqual(config, read_back));
  // Writing settles after one round: reading the written text and writing it again changes
  // nothing.
  EXPECT_EQ(json, read_back.ToString());
}

TEST(TraceConfigTest, SizesAreNonNegativeIntegersKeptAsGiven) {
  // A negative size counts as absent, and an absent size is 0.
  EXPECT_EQ(0u, TraceConfig(StringPiece("{\"trace_buffer_size_in_events\":-1}"))
                    .GetTraceBufferSizeInEvents());
  // A size the trace log caps is still the configuration's own.
  TraceConfig huge(StringPiece("{\"trace_buffer_size_in_events\":2147483647}"));
  EXPECT_EQ(2147483647u, huge.GetTraceBufferSizeInEvents());
  EXPECT_NE(std::string::npos,
            huge.ToString().find("\"trace_buffer_size_in_events\":2147483647"));
}

TEST(TraceConfigTest, MemoryInfraBringsTheDefaultDumpSettings) {
  // The default dump settings must appear whichever way the category is named, through the filter
  // string or through the dictionary.
  for (const TraceConfig& config :
       {TraceConfig("disabled-by-default-memory-infra", ""),
        TraceConfig(StringPiece("{\"included_categories\":[\"disabled-by-"
                                "default-memory-infra\"]}"))}) {
    EXPECT_THAT(config.memory_dump_config().allowed_dump_modes,
                ElementsAre(MemoryDumpLevelOfDetail::BACKGROUND,
                            MemoryDumpLevelOfDetail::LIGHT,
                            MemoryDumpLevelOfDetail::DETAILED));
    // No trigger is set by default, yet the text below shows an empty list rather than no key. The
    // heap profiler options, which would sort between the two keys, are missing there because the
    // threshold has its default value.
    EXPECT_THAT(config.memory_dump_config().triggers, IsEmpty());
    EXPECT_NE(std::string::npos,
              config.ToString().find(
                  "\"memory_dump_config\":{\"allowed_dump_modes\":["
                  "\"background\",\"light\",\"detailed\"],\"triggers\":[]}"));
  }
  // Without the category the settings are neither read nor written.
  TraceConfig without(StringPiece(
      "{\"memory_dump_config\":{\"allowed_dump_modes\":[\"light\"]}}"));
  // Naming the category is what opens the settings: here they are given but the category is not,
  // so not even "light" is taken over.
  EXPECT_THAT(without.memory_dump_config().allowed_dump_modes, IsEmpty());
  EXPECT_EQ(std::string::npos, without.ToString().find("memory_dump_config"));
}

// Of the seven triggers, the first, third and sixth are kept. The second has no period, the fourth
// gives the current period key without a type, the fifth has no mode, and the last is not a
// dictionary.
TEST(TraceConfigTest, DumpSettingsAreReadWithTheirFallbacks) {
  TraceConfig config(StringPiece(R"({
      "included_categories": ["disabled-by-default-memory-infra"],
      "memory_dump_config": {
        "allowed_dump_modes": ["light", "no-such-level", 3],
        "triggers": [
          {"mode": "light", "periodic_interval_ms": 250},
          {"mode": "light"},
          {"mode": "background", "min_time_between_dumps_ms": 5,
           "type": "explicitly_triggered"},
          {"mode": "light", "min_time_between_dumps_ms": 6},
          {"periodic_interval_ms": 7},
          {"mode": "bogus", "min_time_between_dumps_ms": -1, "type": "bogus"},
          "not a trigger"
        ],
        "heap_profiler_options": {"breakdown_threshold_bytes": -3}
      }
  })"));
  const TraceConfig::MemoryDumpConfig& dumps = config.memory_dump_config();
  // "no-such-level" turns into DETAILED instead of being dropped, while the 3 is skipped because
  // it is not a string.
  EXPECT_THAT(dumps.allowed_dump_modes,
              ElementsAre(MemoryDumpLevelOfDetail::LIGHT,
                          MemoryDumpLevelOfDetail::DETAILED));
  ASSERT_EQ(3u, dumps.triggers.size());
  EXPECT_EQ(250u, dumps.triggers[0].min_time_between_dumps_ms);
  EXPECT_EQ(MemoryDumpLevelOfDetail::LIGHT, dumps.triggers[0].level_of_detail);
  // The legacy key "periodic_interval_ms" implies the type, so this trigger needs no "type" of its
  // own.
  EXPECT_EQ(MemoryDumpType::PERIODIC_INTERVAL, dumps.triggers[0].trigger_type);
  EXPECT_EQ(MemoryDumpType::EXPLICITLY_TRIGGERED,
            dumps.triggers[1].trigger_type);
  EXPECT_EQ(MemoryDumpLevelOfDetail::BACKGROUND,
            dumps.triggers[1].level_of_detail);
  // Unknown names fall back; the period is kept as its 32-bit pattern.
  EXPECT_EQ(0xffffffffu, dumps.triggers[2].min_time_between_dumps_ms);
  EXPECT_EQ(MemoryDumpLevelOfDetail::DETAILED,
            dumps.triggers[2].level_of_detail);
  // An unknown type name is no reason to drop a trigger, in contrast to a missing one.
  EXPECT_EQ(MemoryDumpType::SUMMARY_ONLY, dumps.triggers[2].trigger_type);
  // The negative threshold is refused and the default of 1024 stands.
  EXPECT_EQ(1024u, dumps.heap_profiler_options.breakdown_threshold_bytes);

  // A legacy period is written back in the current form.
  const std::string json = config.ToString();
  EXPECT_NE(std::string::npos,
            json.find("{\"min_time_between_dumps_ms\":250,\"mode\":\"light\","
                      "\"type\":\"periodic_interval\"}"));
  TraceConfig read_back{StringPiece(json)};
  // The round trip also covers the period of 0xffffffff, which has to survive being written and
  // read.
  EXPECT_TRUE(TraceConfigsEqual(config, read_back));
  EXPECT_EQ(json, read_back.ToString());

  TraceConfig threshold(StringPiece(
      "{\"included_categories\":[\"disabled-by-default-memory-infra\"],"
      "\"memory_dump_config\":{\"allowed_dump_modes\":[],"
      "\"heap_profiler_options\":{\"breakdown_threshold_bytes\":512}}}"));
  // An empty list that is present is respected. Only an absent one brings the three default
  // levels, so no dump mode is allowed here.
  EXPECT_THAT(threshold.memory_dump_config().allowed_dump_modes, IsEmpty());
  EXPECT_NE(
      std::string::npos,
      threshold.ToString().find(
          "\"heap_profiler_options\":{\"breakdown_threshold_bytes\":512}"));
}

// The two configurations differ in every field the merge might touch, so each check below can tell
// whose value was kept.
TEST(TraceConfigTest, MergingAddsEverythingButModeSizesAndFlags) {
  TraceConfig config(StringPiece(
      "{\"record_mode\":\"record-continuously\",\"included_categories\":"
      "[\"a\",\"disabled-by-default-memory-infra\"],"
      "\"included_process_ids\":[1],\"histogram_names\":[\"h1\"],"
      "\"event_filters\":[{\"filter_predicate\":\"p1\"}],"
      "\"memory_dump_config\":{\"triggers\":[{\"mode\":\"light\","
      "\"periodic_interval_ms\":1}],\"allowed_dump_modes\":[\"light\"],"
      "\"heap_profiler_options\":{\"breakdown_threshold_bytes\":4096}}}"));
  TraceConfig other(StringPiece(
      "{\"record_mode\":\"record-as-much-as-possible\",\"enable_systrace\":"
      "true,"
      "\"trace_buffer_size_in_events\":640,\"included_categories\":"
      "[\"b\",\"disabled-by-default-memory-infra\"],\"excluded_categories\":"
      "[\"c\"],\"included_process_ids\":[2,1],\"histogram_names\":[\"h2\"],"
      "\"event_filters\":[{\"filter_predicate\":\"p2\"}],"
      "\"memory_dump_config\":{\"triggers\":[{\"mode\":\"detailed\","
      "\"periodic_interval_ms\":2}],\"allowed_dump_modes\":[\"background\"],"
      "\"heap_profiler_options\":{\"breakdown_threshold_bytes\":512}}}"));
  config.Merge(other);
  // Mode, sizes and flags stay those of the target: `other` brings a different mode, a size of 640
  // and systrace, and none of them arrives.
  EXPECT_EQ(RECORD_CONTINUOUSLY, config.GetTraceRecordMode());
  EXPECT_EQ(0u, config.GetTraceBufferSizeInEvents());
  EXPECT_FALSE(config.IsSystraceEnabled());
  // The category lists are joined before they are written, which is why "b" precedes the dump
  // category and that category, named on both sides, appears twice.
  EXPECT_EQ(
      "a,b,disabled-by-default-memory-infra,disabled-by-default-memory-infra,-"
      "c",
      config.ToCategoryFilterString());
  // Process ids form a set, so the 1 given by both sides is held once.
  EXPECT_THAT(config.process_filter_config().included_process_ids(),
              ElementsAre(1, 2));
  EXPECT_THAT(config.histogram_names(), ElementsAre("h1", "h2"));
  ASSERT_EQ(2u, config.event_filters().size());
  EXPECT_EQ("p2", config.event_filters()[1].predicate_name());
  const TraceConfig::MemoryDumpConfig& dumps = config.memory_dump_config();
  // Triggers are appended, the target's first, whereas the allowed levels below are united as a
  // set and come out in the order of the enum.
  ASSERT_EQ(2u, dumps.triggers.size());
  EXPECT_EQ(2u, dumps.triggers[1].min_time_between_dumps_ms);
  EXPECT_THAT(dumps.allowed_dump_modes,
              ElementsAre(MemoryDumpLevelOfDetail::BACKGROUND,
                          MemoryDumpLevelOfDetail::LIGHT));
  // The target had 4096 and `other` 512; the thresholds are neither added up nor left as they
  // were.
  EXPECT_EQ(512u, dumps.heap_profiler_options.breakdown_threshold_bytes);

  config.Clear();
  EXPECT_TRUE(TraceConfigsEqual(TraceConfig(), config));
  // The comparison above only shows that Clear agrees with a new configuration. This one pins the
  // number itself.
  EXPECT_EQ(1024u, config.memory_dump_config()
                       .heap_profiler_options.breakdown_threshold_bytes);
}

TEST(TraceConfigTest, EventFilterArgumentsAndTheirAssignment) {
  TraceConfig::EventFilterConfig bare("p");
  // Starts with an entry, so the checks can see whether a call adds to the set, clears it or
  // leaves it alone.
  std::unordered_set<std::string> names = {"kept"};
  // A failed lookup returns false and must not touch the caller's set.
  EXPECT_FALSE(bare.GetArgAsSet("list", &names));
  EXPECT_THAT(names, ElementsAre("kept"));
  EXPECT_TRUE(bare.filter_args().is_none());

  std::optional<Value> entry = JSONReader::ReadToOptional(
      "{\"filter_predicate\":\"q\",\"filter_args\":{\"a\":{\"b\":[\"x\"]},"
      "\"n\":1}}");
  TraceConfig::EventFilterConfig with_args("q");
  with_args.InitializeFromConfigDict(*entry);
  // The dot leads into nested dictionaries: "a.b" finds the list under "b" inside "a". Its strings
  // are added to what the set already holds.
  EXPECT_TRUE(with_args.GetArgAsSet("a.b", &names));
  EXPECT_THAT(names, UnorderedElementsAre("kept", "x"));
  // "n" exists but holds a number, not a list, and that fails just like a missing key.
  EXPECT_FALSE(with_args.GetArgAsSet("n", &names));
  EXPECT_FALSE(with_args.GetArgAsSet("missing", &names));

  // Assigning a filter without arguments keeps the target's.
  TraceConfig::EventFilterConfig target = with_args;
  // The predicate name changes to "p", but the arguments read for "q" remain, because an empty
  // right-hand side does not overwrite them.
  target = bare;
  EXPECT_EQ("p", target.predicate_name());
  EXPECT_TRUE(target.filter_args().is_dict());
  // Copy construction has no earlier arguments to keep, so the copy has none either, unlike the
  // assignment above.
  TraceConfig::EventFilterConfig copy(bare);
  EXPECT_TRUE(copy.filter_args().is_none());

  TraceConfigCategoryFilter categories;
  categories.InitializeFromString("z");
  target.SetCategoryFilter(categories);
  EXPECT_TRUE(target.IsCategoryGroupEnabled("z"));
  Value dict(Value::Type::DICTIONARY);
  target.ToDict(&dict);
  EXPECT_EQ("p", *dict.FindStringKey("filter_predicate"));
  // The arguments kept through the assignment are written out along with the new name.
  EXPECT_TRUE(dict.FindDictKey("filter_args"));
  EXPECT_TRUE(dict.FindListKey("included_categories"));
}

// Fills fields through the constructor and through the setters, so that a member forgotten in the
// copy constructor or the assignment makes the comparisons fail.
TEST(TraceConfigTest, CopiesAndSettersKeepEveryField) {
  TraceConfig config("a,-b", "record-continuously,enable-systrace=s");
  config.EnableHistogram("h");
  config.EnableSystraceEvent("t");
  TraceConfig::ProcessFilterConfig processes;
  processes.InitializeFromConfigDict(
      *JSONReader::ReadToOptional("{\"included_process_ids\":[9]}"));
  config.SetProcessFilterConfig(processes);
  // Hands the configuration the filter it already holds, which should change nothing.
  config.SetProcessFilterConfig(config.process_filter_config());
  EXPECT_THAT(config.systrace_events(), ElementsAre("s", "t"));

  TraceConfig copy(config);
  EXPECT_TRUE(TraceConfigsEqual(config, copy));
  TraceConfig assigned;
  // Assigns to an object that already exists, a separate path from the copy constructor used for
  // `copy`.
  assigned = config;
  EXPECT_TRUE(TraceConfigsEqual(config, assigned));
  EXPECT_EQ(config.ToString(), assigned.ToString());

  // Reading text into an existing configuration.
  assigned.InitializeFromConfigString("not json");
  // Unreadable text sets the mode back from record-continuously to the default.
  EXPECT_EQ(RECORD_UNTIL_FULL, assigned.GetTraceRecordMode());
  // The reset is not a full one: histogram names read or added earlier stay. Clear is the call
  // that drops them.
  EXPECT_THAT(assigned.histogram_names(), ElementsAre("h"));
}

TEST(TraceConfigTest, DumpVocabularyNames) {
  EXPECT_STREQ("background", MemoryDumpLevelOfDetailToString(
                                 MemoryDumpLevelOfDetail::BACKGROUND));
  // Numbers outside the enum get a fixed word, so the result can always be used as a string.
  EXPECT_STREQ("unknown", MemoryDumpLevelOfDetailToString(
                              static_cast<MemoryDumpLevelOfDetail>(9)));
  // Names are matched by exact case, so "Light" is unknown and falls back to the most detailed
  // level.
  EXPECT_EQ(MemoryDumpLevelOfDetail::DETAILED,
            StringToMemoryDumpLevelOfDetail("Light"));
  EXPECT_STREQ("summary_only",
               MemoryDumpTypeToString(MemoryDumpType::SUMMARY_ONLY));
  EXPECT_STREQ("unknown",
               MemoryDumpTypeToString(static_cast<MemoryDumpType>(5)));
  EXPECT_EQ(MemoryDumpType::PERIODIC_INTERVAL,
            StringToMemoryDumpType("periodic_interval"));
  // Unknown type names, the empty one included, fall back to the summary type.
  EXPECT_EQ(MemoryDumpType::SUMMARY_ONLY, StringToMemoryDumpType(""));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
