// TraceConfig: what a trace records. How the buffer behaves when it fills,
// which categories are on, which processes take part, which event filters
// run, which histograms and system-trace events are wanted, and how memory
// dumps are taken while the memory-infra category is on.
//
//   TraceConfig config("base,-toplevel", "record-continuously");
//   TraceConfig from_json(R"({"record_mode":"record-as-much-as-possible"})");
//   std::string json = config.ToString();
//   config.IsCategoryGroupEnabled("base");   // true
//
// A configuration is read from either text form (a category-filter string
// with an options string, or a JSON dictionary) and writes itself back in
// both. Bad text never fails: values of the wrong type count as absent and
// text that is not a JSON dictionary gives the default configuration. Sets
// are kept sorted, so that a configuration always writes the same text.
#ifndef BASE_TRACE_EVENT_TRACE_CONFIG_H_
#define BASE_TRACE_EVENT_TRACE_CONFIG_H_

#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/strings/string_piece.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/trace_event/trace_config_category_filter.h"
#include "base/values.h"

namespace base {
namespace trace_event {

class ConvertableToTraceFormat;

// How the trace log's buffer behaves.
enum TraceRecordMode : int {
  // Recording stops when the buffer is full; the default.
  RECORD_UNTIL_FULL = 0,
  // A ring: the oldest events are overwritten.
  RECORD_CONTINUOUSLY = 1,
  // A much larger buffer; recording stops when it is full.
  RECORD_AS_MUCH_AS_POSSIBLE = 2,
  // Events are also written to the log as they are added.
  ECHO_TO_CONSOLE = 3,
};

// The mode's options-string name; "record-until-full" for any value
// other than the last three.
const char* TraceRecordModeName(TraceRecordMode mode);

class TraceConfig {
 public:
  using StringList = std::vector<std::string>;

  // How memory dumps are taken while "disabled-by-default-memory-infra" is
  // on.
  struct MemoryDumpConfig {
    // One periodic or explicit dump request.
    struct Trigger {
      uint32_t min_time_between_dumps_ms;
      MemoryDumpLevelOfDetail level_of_detail;
      MemoryDumpType trigger_type;
    };

    struct HeapProfiler {
      static constexpr uint32_t kDefaultBreakdownThresholdBytes = 1024;

      HeapProfiler();
      // The threshold back to its default.
      void Clear();

      uint32_t breakdown_threshold_bytes;
    };

    MemoryDumpConfig();
    MemoryDumpConfig(const MemoryDumpConfig& other);
    MemoryDumpConfig& operator=(const MemoryDumpConfig& other);
    ~MemoryDumpConfig();

    // No modes, no triggers, the default threshold.
    void Clear();
    // `config`'s triggers after ours, the union of the modes, the smaller
    // threshold.
    void Merge(const MemoryDumpConfig& config);

    std::set<MemoryDumpLevelOfDetail> allowed_dump_modes;
    std::vector<Trigger> triggers;
    HeapProfiler heap_profiler_options;
  };

  // The processes that take part: all of them when the set is empty.
  class ProcessFilterConfig {
   public:
    ProcessFilterConfig();
    ProcessFilterConfig(const ProcessFilterConfig&);
    ProcessFilterConfig& operator=(const ProcessFilterConfig&);
    ~ProcessFilterConfig();

    void Clear();
    // Adds `config`'s ids.
    void Merge(const ProcessFilterConfig& config);

    // Reads the integers of an "included_process_ids" list.
    void InitializeFromConfigDict(const Value& dict);
    // Writes that list, in ascending order, unless the set is empty.
    void ToDict(Value* dict) const;

    bool IsEnabled(int process_id) const;
    const std::set<int>& included_process_ids() const {
      return included_process_ids_;
    }

   private:
    std::set<int> included_process_ids_;
  };

  // One event filter: the kind named by its predicate, the categories it
  // sees and its arguments.
  class EventFilterConfig {
   public:
    explicit EventFilterConfig(const std::string& predicate_name);
    EventFilterConfig(const EventFilterConfig& tc);
    // Copies the arguments only when `rhs` has some.
    EventFilterConfig& operator=(const EventFilterConfig& rhs);
    ~EventFilterConfig();

    // Reads the entry's category lists and its "filter_args" dictionary.
    void InitializeFromConfigDict(const Value& event_filter);

    void SetCategoryFilter(const TraceConfigCategoryFilter& category_filter);

    void ToDict(Value* filter_dict) const;

    // Inserts the strings of the list at the dotted path `key` of the
    // arguments; false, leaving `out_set` alone, when there is none.
    bool GetArgAsSet(const char* key, std::unordered_set<std::string>*) const;

    bool IsCategoryGroupEnabled(StringPiece category_group_name) const;

    const std::string& predicate_name() const { return predicate_name_; }
    // NONE until arguments are given, then a dictionary.
    const Value& filter_args() const { return args_; }
    const TraceConfigCategoryFilter& category_filter() const {
      return category_filter_;
    }

   private:
    std::string predicate_name_;
    TraceConfigCategoryFilter category_filter_;
    Value args_;
  };
  using EventFilters = std::vector<EventFilterConfig>;

  // The default configuration: record until full, every category that is
  // not disabled by default.
  TraceConfig();

  // From a category-filter string ("base,-toplevel") and an options string
  // ("record-continuously,enable-systrace=sched freq,
  // enable-argument-filter").
  TraceConfig(StringPiece category_filter_string,
              StringPiece trace_options_string);
  TraceConfig(StringPiece category_filter_string, TraceRecordMode record_mode);

  // From a dictionary, or from its JSON text (empty or malformed text, or
  // one that is not a dictionary, gives the default configuration).
  explicit TraceConfig(const Value& config);
  explicit TraceConfig(StringPiece config_string);

  TraceConfig(const TraceConfig& tc);
  TraceConfig& operator=(const TraceConfig& rhs);
  ~TraceConfig();

  TraceRecordMode GetTraceRecordMode() const { return record_mode_; }
  // Events, with 0 meaning the trace log's default; the kilobytes are
  // carried and written back only.
  uint64_t GetTraceBufferSizeInEvents() const {
    return trace_buffer_size_in_events_;
  }
  uint64_t GetTraceBufferSizeInKb() const { return trace_buffer_size_in_kb_; }
  bool IsSystraceEnabled() const { return enable_systrace_; }
  bool IsArgumentFilterEnabled() const { return enable_argument_filter_; }

  void EnableSystraceEvent(const std::string& systrace_event);
  void EnableHistogram(const std::string& histogram_name);

  // The options string (no sizes, categories or memory-dump settings).
  std::string ToTraceOptionsString() const;
  std::string ToCategoryFilterString() const;
  // The JSON dictionary, and its text.
  Value ToDict() const;
  std::string ToString() const;

  // A caller-owned trace argument that writes this configuration's JSON.
  std::unique_ptr<ConvertableToTraceFormat> AsConvertableToTraceFormat() const;

  bool IsCategoryGroupEnabled(StringPiece category_group_name) const;

  // `config`'s categories, memory-dump settings, processes, event filters
  // and histograms added to ours; our mode, sizes and flags stay.
  void Merge(const TraceConfig& config);
  // Every field back to its default.
  void Clear();

  void InitializeFromConfigString(StringPiece config_string);

  const TraceConfigCategoryFilter& category_filter() const {
    return category_filter_;
  }
  const MemoryDumpConfig& memory_dump_config() const {
    return memory_dump_config_;
  }
  const ProcessFilterConfig& process_filter_config() const {
    return process_filter_config_;
  }
  void SetProcessFilterConfig(const ProcessFilterConfig&);
  const EventFilters& event_filters() const { return event_filters_; }
  void SetEventFilters(const EventFilters& filter_configs) {
    event_filters_ = filter_configs;
  }
  const std::set<std::string>& histogram_names() const {
    return histogram_names_;
  }
  const std::set<std::string>& systrace_events() const {
    return systrace_events_;
  }

 private:
  void InitializeDefault();
  void InitializeFromConfigDict(const Value& dict);
  void InitializeFromStrings(StringPiece category_filter_string,
                             StringPiece trace_options_string);

  void SetMemoryDumpConfigFromConfigDict(const Value& memory_dump_config);
  void SetDefaultMemoryDumpConfig();
  void SetHistogramNamesFromConfigList(const Value& histogram_names);
  void SetEventFiltersFromConfigList(const Value& event_filters);

  TraceRecordMode record_mode_;
  uint64_t trace_buffer_size_in_events_ = 0;
  uint64_t trace_buffer_size_in_kb_ = 0;
  bool enable_systrace_ : 1;
  bool enable_argument_filter_ : 1;

  TraceConfigCategoryFilter category_filter_;
  MemoryDumpConfig memory_dump_config_;
  ProcessFilterConfig process_filter_config_;
  EventFilters event_filters_;
  std::set<std::string> histogram_names_;
  std::set<std::string> systrace_events_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_CONFIG_H_
