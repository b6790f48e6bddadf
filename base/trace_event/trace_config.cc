/*
 * Turns trace settings into one TraceConfig and back into text. Input arrives as a JSON
 * dictionary, as JSON text, or as a category filter string with a comma-separated options string;
 * the dictionary form carries settings that the options string cannot. Category filters are read
 * first, because whether the memory-infra category is enabled decides if dump settings are read or
 * written at all. Badly formed parts are skipped or replaced by defaults rather than reported to
 * the caller, with a log line in a few cases. ToDict mirrors the dictionary reader, so a key added
 * to one belongs in the other.
 */
#include "base/trace_event/trace_config.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/trace_event/trace_arguments.h"

namespace base {
namespace trace_event {

namespace {

// Options-string pieces.
constexpr char kRecordUntilFull[] = "record-until-full";
// The four mode names serve both as options-string tokens and as values of the dictionary's
// record_mode key, so a change here affects both formats.
constexpr char kRecordContinuously[] = "record-continuously";
constexpr char kRecordAsMuchAsPossible[] = "record-as-much-as-possible";
constexpr char kTraceToConsole[] = "trace-to-console";
constexpr char kEnableSystrace[] = "enable-systrace";
// The length without the terminating null, 15 characters: the parser cuts the option name off at
// this point to reach what follows it.
constexpr size_t kEnableSystraceLength = sizeof(kEnableSystrace) - 1;
constexpr char kEnableArgumentFilter[] = "enable-argument-filter";

// Dictionary keys.
constexpr char kRecordModeParam[] = "record_mode";
constexpr char kTraceBufferSizeInEvents[] = "trace_buffer_size_in_events";
constexpr char kTraceBufferSizeInKb[] = "trace_buffer_size_in_kb";
constexpr char kEnableSystraceParam[] = "enable_systrace";
constexpr char kSystraceEventsParam[] = "enable_systrace_events";
constexpr char kEnableArgumentFilterParam[] = "enable_argument_filter";
constexpr char kMemoryDumpConfigParam[] = "memory_dump_config";
// The keys from here to breakdown_threshold_bytes belong inside the memory_dump_config dictionary:
// mode, type and the two intervals within a trigger entry, the threshold within
// heap_profiler_options.
constexpr char kAllowedDumpModesParam[] = "allowed_dump_modes";
constexpr char kTriggersParam[] = "triggers";
constexpr char kTriggerModeParam[] = "mode";
constexpr char kMinTimeBetweenDumps[] = "min_time_between_dumps_ms";
constexpr char kTriggerTypeParam[] = "type";
constexpr char kPeriodIntervalLegacyParam[] = "periodic_interval_ms";
constexpr char kHeapProfilerOptions[] = "heap_profiler_options";
constexpr char kBreakdownThresholdBytes[] = "breakdown_threshold_bytes";
constexpr char kEventFiltersParam[] = "event_filters";
// These two keys belong to a single entry of the event_filters list, next to that entry's own
// category filter keys.
constexpr char kFilterPredicateParam[] = "filter_predicate";
constexpr char kFilterArgsParam[] = "filter_args";
constexpr char kHistogramNamesParam[] = "histogram_names";
constexpr char kIncludedProcessesParam[] = "included_process_ids";

// The gate for dump settings: unless this category is enabled, memory_dump_config is neither read
// from a dictionary nor written to one.
constexpr char kMemoryInfraCategory[] = "disabled-by-default-memory-infra";

// The nesting the configuration's JSON is read and written with.
constexpr size_t kMaxDepth = 200;

// A size in the dictionary: a non-negative integer, else 0.
uint64_t ReadSize(const Value& dict, const char* key) {
  std::optional<int> value = dict.FindIntKey(key);
  // The sign is tested before the cast, since -1 would otherwise become the largest 64-bit size. 0
  // is also the unset value, so a missing key and a negative one end up the same.
  return value && *value >= 0 ? static_cast<uint64_t>(*value) : 0;
}

// The JSON of a held configuration, written as an event argument.
class TraceConfigConvertable : public ConvertableToTraceFormat {
 public:
  explicit TraceConfigConvertable(const TraceConfig& config)
      : config_(config) {}

  void AppendAsTraceFormat(std::string* out) const override {
    out->append(config_.ToString());
  }

 private:
  // A copy, so later changes to the source configuration do not show in the event; the JSON itself
  // is built only when the event is written.
  const TraceConfig config_;
};

}  // namespace

const char* TraceRecordModeName(TraceRecordMode mode) {
  switch (mode) {
    case RECORD_CONTINUOUSLY:
      return kRecordContinuously;
    case RECORD_AS_MUCH_AS_POSSIBLE:
      return kRecordAsMuchAsPossible;
    case ECHO_TO_CONSOLE:
      return kTraceToConsole;
    default:
      // Covers RECORD_UNTIL_FULL and values outside the enumeration, so callers get a usable name
      // in either case.
      return kRecordUntilFull;
  }
}

TraceConfig::MemoryDumpConfig::HeapProfiler::HeapProfiler()
    : breakdown_threshold_bytes(kDefaultBreakdownThresholdBytes) {}

void TraceConfig::MemoryDumpConfig::HeapProfiler::Clear() {
  // Clearing goes back to the default threshold, not to 0, so that a cleared configuration equals
  // a new one.
  breakdown_threshold_bytes = kDefaultBreakdownThresholdBytes;
}

TraceConfig::MemoryDumpConfig::MemoryDumpConfig() = default;
TraceConfig::MemoryDumpConfig::MemoryDumpConfig(const MemoryDumpConfig& other) =
    default;
TraceConfig::MemoryDumpConfig& TraceConfig::MemoryDumpConfig::operator=(
    const MemoryDumpConfig& other) = default;
TraceConfig::MemoryDumpConfig::~MemoryDumpConfig() = default;

void TraceConfig::MemoryDumpConfig::Clear() {
  allowed_dump_modes.clear();
  triggers.clear();
  heap_profiler_options.Clear();
}

// Triggers are appended, so equal ones from both sides are kept twice, while allowed modes form a
// union. Of the two thresholds the smaller wins: 1024 merged with 512 gives 512. A side that never
// set one takes part with the default.
void TraceConfig::MemoryDumpConfig::Merge(
    const TraceConfig::MemoryDumpConfig& config) {
  triggers.insert(triggers.end(), config.triggers.begin(),
                  config.triggers.end());
  allowed_dump_modes.insert(config.allowed_dump_modes.begin(),
                            config.allowed_dump_modes.end());
  heap_profiler_options.breakdown_threshold_bytes =
      std::min(heap_profiler_options.breakdown_threshold_bytes,
               config.heap_profiler_options.breakdown_threshold_bytes);
}

TraceConfig::ProcessFilterConfig::ProcessFilterConfig() = default;
TraceConfig::ProcessFilterConfig::ProcessFilterConfig(
    const ProcessFilterConfig& other) = default;
TraceConfig::ProcessFilterConfig& TraceConfig::ProcessFilterConfig::operator=(
    const ProcessFilterConfig& other) = default;
TraceConfig::ProcessFilterConfig::~ProcessFilterConfig() = default;

void TraceConfig::ProcessFilterConfig::Clear() {
  included_process_ids_.clear();
}

void TraceConfig::ProcessFilterConfig::Merge(
    const ProcessFilterConfig& config) {
  included_process_ids_.insert(config.included_process_ids_.begin(),
                               config.included_process_ids_.end());
}

void TraceConfig::ProcessFilterConfig::InitializeFromConfigDict(
    const Value& dict) {
  // Cleared before the checks, so a missing or unusable list leaves the set empty. Entries that
  // are not integers are passed over one by one.
  included_process_ids_.clear();
  if (!dict.is_dict())
    return;
  const Value* value = dict.FindListKey(kIncludedProcessesParam);
  if (!value)
    return;
  for (const Value& pid : value->GetList()) {
    if (pid.is_int())
      included_process_ids_.insert(pid.GetInt());
  }
}

void TraceConfig::ProcessFilterConfig::ToDict(Value* dict) const {
  // An empty set writes no key, and a missing key is read back as an empty set.
  if (included_process_ids_.empty())
    return;
  Value list(Value::Type::LIST);
  for (int process_id : included_process_ids_)
    list.Append(process_id);
  dict->SetKey(kIncludedProcessesParam, std::move(list));
}

// An empty set means no restriction: every process is included until at least one id is listed.
// With {7} set, 7 passes and 8 does not.
bool TraceConfig::ProcessFilterConfig::IsEnabled(int process_id) const {
  return included_process_ids_.empty() ||
         included_process_ids_.count(process_id);
}

TraceConfig::EventFilterConfig::EventFilterConfig(
    const std::string& predicate_name)
    : predicate_name_(predicate_name) {}

// Written out because the arguments are duplicated with an explicit Clone; the two filters then
// hold separate argument trees.
TraceConfig::EventFilterConfig::EventFilterConfig(const EventFilterConfig& tc)
    : predicate_name_(tc.predicate_name_),
      category_filter_(tc.category_filter_),
      args_(tc.args_.Clone()) {}

TraceConfig::EventFilterConfig& TraceConfig::EventFilterConfig::operator=(
    const TraceConfig::EventFilterConfig& rhs) {
  if (this == &rhs)
    return *this;
  predicate_name_ = rhs.predicate_name_;
  category_filter_ = rhs.category_filter_;
  if (!rhs.args_.is_none())
    args_ = rhs.args_.Clone();
  return *this;
}

TraceConfig::EventFilterConfig::~EventFilterConfig() = default;

// Receives the whole list entry, since the category filter keys sit beside the predicate name and
// not in a dictionary of their own. The name itself is already set by the constructor.
void TraceConfig::EventFilterConfig::InitializeFromConfigDict(
    const Value& event_filter) {
  category_filter_.InitializeFromConfigDict(event_filter);
  const Value* args = event_filter.FindDictKey(kFilterArgsParam);
  if (args)
    args_ = args->Clone();
}

void TraceConfig::EventFilterConfig::SetCategoryFilter(
    const TraceConfigCategoryFilter& category_filter) {
  category_filter_ = category_filter;
}

// Adds its keys to a dictionary the caller owns, in the same flat layout that
// InitializeFromConfigDict reads. Without arguments the filter_args key is left out.
void TraceConfig::EventFilterConfig::ToDict(Value* filter_dict) const {
  filter_dict->SetStringKey(kFilterPredicateParam, predicate_name_);
  category_filter_.ToDict(filter_dict);
  if (!args_.is_none())
    filter_dict->SetKey(kFilterArgsParam, args_.Clone());
}

// False means there are no arguments or the key does not name a list. True may still come with
// nothing added, when the list is empty or holds no strings. Names are added to whatever out_set
// already contains.
bool TraceConfig::EventFilterConfig::GetArgAsSet(
    const char* key,
    std::unordered_set<std::string>* out_set) const {
  if (!args_.is_dict())
    return false;
  const Value* list = args_.FindListPath(key);
  if (!list)
    return false;
  for (const Value& item : list->GetList()) {
    if (item.is_string())
      out_set->insert(item.GetString());
  }
  return true;
}

bool TraceConfig::EventFilterConfig::IsCategoryGroupEnabled(
    StringPiece category_group_name) const {
  return category_filter_.IsCategoryGroupEnabled(category_group_name);
}

TraceConfig::TraceConfig() {
  InitializeDefault();
}

TraceConfig::TraceConfig(StringPiece category_filter_string,
                         StringPiece trace_options_string) {
  InitializeDefault();
  InitializeFromStrings(category_filter_string, trace_options_string);
}

// The mode is turned into its name and sent through the options parser, so both two-argument
// constructors share one path. The other options get their defaults that way.
TraceConfig::TraceConfig(StringPiece category_filter_string,
                         TraceRecordMode record_mode)
    : TraceConfig(category_filter_string, TraceRecordModeName(record_mode)) {}

// A value that is not a dictionary is ignored and leaves the defaults in place.
TraceConfig::TraceConfig(const Value& config) {
  InitializeDefault();
  if (config.is_dict())
    InitializeFromConfigDict(config);
}

// A single string is taken as JSON, unlike the two-string form, where the first string is a
// category filter.
TraceConfig::TraceConfig(StringPiece config_string) {
  InitializeDefault();
  if (!config_string.empty())
    InitializeFromConfigString(config_string);
}

TraceConfig::TraceConfig(const TraceConfig& tc) = default;

TraceConfig& TraceConfig::operator=(const TraceConfig& rhs) {
  if (this == &rhs)
    return *this;
  record_mode_ = rhs.record_mode_;
  trace_buffer_size_in_events_ = rhs.trace_buffer_size_in_events_;
  trace_buffer_size_in_kb_ = rhs.trace_buffer_size_in_kb_;
  enable_systrace_ = rhs.enable_systrace_;
  enable_argument_filter_ = rhs.enable_argument_filter_;
  category_filter_ = rhs.category_filter_;
  memory_dump_config_ = rhs.memory_dump_config_;
  process_filter_config_ = rhs.process_filter_config_;
  // Element by element, so that each entry's own assignment rule holds.
  if (event_filters_.size() > rhs.event_filters_.size()) {
    event_filters_.erase(event_filters_.begin() + rhs.event_filters_.size(),
                         event_filters_.end());
  }
  // Entries in common are assigned, further ones appended. Going from one filter to three assigns
  // the first and appends two; going from three to one has already erased two above.
  for (size_t i = 0; i < rhs.event_filters_.size(); ++i) {
    if (i < event_filters_.size())
      event_filters_[i] = rhs.event_filters_[i];
    else
      event_filters_.push_back(rhs.event_filters_[i]);
  }
  histogram_names_ = rhs.histogram_names_;
  systrace_events_ = rhs.systrace_events_;
  return *this;
}

TraceConfig::~TraceConfig() = default;

void TraceConfig::EnableSystraceEvent(const std::string& systrace_event) {
  systrace_events_.insert(systrace_event);
}

void TraceConfig::EnableHistogram(const std::string& histogram_name) {
  histogram_names_.insert(histogram_name);
}

// Gives the text that InitializeFromConfigString accepts; reader and writer use the same depth
// limit.
std::string TraceConfig::ToString() const {
  std::string json;
  // The configuration's own dictionary holds no blob and is a few levels
  // deep: the writer cannot refuse it.
  (void)JSONWriter::Write(ToDict(), &json, kMaxDepth);
  return json;
}

std::unique_ptr<ConvertableToTraceFormat>
TraceConfig::AsConvertableToTraceFormat() const {
  return std::make_unique<TraceConfigConvertable>(*this);
}

// Together with ToTraceOptionsString, this gives the pair of strings that the two-string
// constructor takes.
std::string TraceConfig::ToCategoryFilterString() const {
  return category_filter_.ToFilterString();
}

bool TraceConfig::IsCategoryGroupEnabled(
    StringPiece category_group_name) const {
  return category_filter_.IsCategoryGroupEnabled(category_group_name);
}

// Combines filters, dump settings and histogram names. Record mode, buffer sizes, and the systrace
// and argument filter settings of this configuration stay as they are.
void TraceConfig::Merge(const TraceConfig& config) {
  category_filter_.Merge(config.category_filter_);
  memory_dump_config_.Merge(config.memory_dump_config_);
  process_filter_config_.Merge(config.process_filter_config_);
  // The other side's filters go to the end, so the positions of the existing ones do not change.
  event_filters_.insert(event_filters_.end(), config.event_filters_.begin(),
                        config.event_filters_.end());
  histogram_names_.insert(config.histogram_names_.begin(),
                          config.histogram_names_.end());
}

// Goes further than InitializeDefault, which sets just the plain fields: the nested
// configurations, filters and name sets are emptied too, so an object already in use can be
// started over.
void TraceConfig::Clear() {
  record_mode_ = RECORD_UNTIL_FULL;
  trace_buffer_size_in_events_ = 0;
  trace_buffer_size_in_kb_ = 0;
  enable_systrace_ = false;
  enable_argument_filter_ = false;
  category_filter_.Clear();
  memory_dump_config_.Clear();
  process_filter_config_.Clear();
  event_filters_.clear();
  histogram_names_.clear();
  systrace_events_.clear();
}

void TraceConfig::SetProcessFilterConfig(const ProcessFilterConfig& config) {
  if (&config != &process_filter_config_)
    process_filter_config_ = config;
}

// Called first by the constructors, so that a parse which stops early still leaves these fields
// defined. Nested configurations and containers are not touched here; in a new object they come
// from their own constructors.
void TraceConfig::InitializeDefault() {
  record_mode_ = RECORD_UNTIL_FULL;
  trace_buffer_size_in_events_ = 0;
  trace_buffer_size_in_kb_ = 0;
  enable_systrace_ = false;
  enable_argument_filter_ = false;
}

void TraceConfig::InitializeFromConfigDict(const Value& dict) {
  // Set first because both a missing key and an unknown mode name fall through the comparisons
  // below.
  record_mode_ = RECORD_UNTIL_FULL;
  if (const std::string* record_mode = dict.FindStringKey(kRecordModeParam)) {
    if (*record_mode == kRecordUntilFull)
      record_mode_ = RECORD_UNTIL_FULL;
    else if (*record_mode == kRecordContinuously)
      record_mode_ = RECORD_CONTINUOUSLY;
    else if (*record_mode == kTraceToConsole)
      record_mode_ = ECHO_TO_CONSOLE;
    else if (*record_mode == kRecordAsMuchAsPossible)
      record_mode_ = RECORD_AS_MUCH_AS_POSSIBLE;
  }
  trace_buffer_size_in_events_ = ReadSize(dict, kTraceBufferSizeInEvents);
  trace_buffer_size_in_kb_ = ReadSize(dict, kTraceBufferSizeInKb);
  enable_systrace_ = dict.FindBoolKey(kEnableSystraceParam).value_or(false);
  enable_argument_filter_ =
      dict.FindBoolKey(kEnableArgumentFilterParam).value_or(false);

  // The whole dictionary is passed on, since the category and process keys lie at its top level.
  // This has to come before the memory-infra test below, which asks the category filter just read.
  category_filter_.InitializeFromConfigDict(dict);
  process_filter_config_.InitializeFromConfigDict(dict);

  if (const Value* event_filters = dict.FindListKey(kEventFiltersParam))
    SetEventFiltersFromConfigList(*event_filters);
  if (const Value* histogram_names = dict.FindListKey(kHistogramNamesParam))
    SetHistogramNamesFromConfigList(*histogram_names);

  // The dump settings matter only while dumps can be taken.
  if (category_filter_.IsCategoryEnabled(kMemoryInfraCategory)) {
    if (const Value* memory_dump_config =
            dict.FindDictKey(kMemoryDumpConfigParam)) {
      SetMemoryDumpConfigFromConfigDict(*memory_dump_config);
    } else {
      // An enabled category without dump settings gets every dump level allowed and no triggers.
      SetDefaultMemoryDumpConfig();
    }
  }

  systrace_events_.clear();
  // The event list counts only together with enable_systrace; without the switch a list in the
  // dictionary is ignored and the set stays empty.
  if (enable_systrace_) {
    if (const Value* systrace_events = dict.FindListKey(kSystraceEventsParam)) {
      for (const Value& value : systrace_events->GetList()) {
        if (value.is_string())
          systrace_events_.insert(value.GetString());
      }
    }
  }
}

void TraceConfig::InitializeFromConfigString(StringPiece config_string) {
  std::optional<Value> dict =
      JSONReader::ReadToOptional(config_string, 0, kMaxDepth);
  // Text that does not parse, and JSON whose top level is a list or a plain value, both fall back
  // to InitializeDefault. The caller is not told which happened.
  if (dict && dict->is_dict())
    InitializeFromConfigDict(*dict);
  else
    InitializeDefault();
}

void TraceConfig::InitializeFromStrings(StringPiece category_filter_string,
                                        StringPiece trace_options_string) {
  if (!category_filter_string.empty())
    category_filter_.InitializeFromString(category_filter_string);

  // The options are reset before the tokens are read, so an option not named ends at its default,
  // also when the options string is empty.
  record_mode_ = RECORD_UNTIL_FULL;
  trace_buffer_size_in_events_ = 0;
  trace_buffer_size_in_kb_ = 0;
  enable_systrace_ = false;
  systrace_events_.clear();
  enable_argument_filter_ = false;
  if (!trace_options_string.empty()) {
    // Tokens are taken from left to right and trimmed, so the last mode named wins:
    // "record-continuously, record-until-full" records until full. Unknown and empty tokens match
    // no branch and are dropped silently.
    for (const std::string& token : SplitString(
             trace_options_string, ",", TRIM_WHITESPACE, SPLIT_WANT_ALL)) {
      if (token == kRecordUntilFull) {
        record_mode_ = RECORD_UNTIL_FULL;
      } else if (token == kRecordContinuously) {
        record_mode_ = RECORD_CONTINUOUSLY;
      } else if (token == kTraceToConsole) {
        record_mode_ = ECHO_TO_CONSOLE;
      } else if (token == kRecordAsMuchAsPossible) {
        record_mode_ = RECORD_AS_MUCH_AS_POSSIBLE;
      } else if (StartsWith(token, kEnableSystrace, CompareCase::SENSITIVE)) {
        // The bare option enables systrace without naming events. Longer tokens reach the checks
        // below because the branch matches by prefix.
        if (token.size() == kEnableSystraceLength) {
          enable_systrace_ = true;
          continue;
        }
        // "enable-systrace=event event ..."
        const StringPiece rest = TrimWhitespaceASCII(
            StringPiece(token).substr(kEnableSystraceLength), TRIM_ALL);
        // Here rest is what follows the option name, trimmed. "enable-systrace=a b" leaves "=a b"
        // and is accepted; "enable-systracefoo" leaves "foo", is logged and does not turn systrace
        // on.
        if (rest.empty() || rest[0] != '=') {
          LOG(ERROR) << "Failed to parse " << token;
          continue;
        }
        enable_systrace_ = true;
        // Events are separated by spaces because commas already separate the options. Repeated
        // spaces give no empty names, and "enable-systrace=" enables systrace with no events.
        for (const std::string& event : SplitString(
                 rest.substr(1), " ", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY)) {
          systrace_events_.insert(event);
        }
      } else if (token == kEnableArgumentFilter) {
        enable_argument_filter_ = true;
      }
    }
  }

  // The options string has no place for dump settings, so an enabled memory-infra category gets
  // the defaults. The category filter must have been parsed by now.
  if (category_filter_.IsCategoryEnabled(kMemoryInfraCategory))
    SetDefaultMemoryDumpConfig();
}

void TraceConfig::SetMemoryDumpConfigFromConfigDict(
    const Value& memory_dump_config) {
  memory_dump_config_.allowed_dump_modes.clear();
  // A list that is present is taken at its word: an empty one allows no dump level at all. Only a
  // missing list, or a value of another type, allows all three.
  if (const Value* allowed_modes =
          memory_dump_config.FindListKey(kAllowedDumpModesParam)) {
    for (const Value& mode : allowed_modes->GetList()) {
      if (mode.is_string()) {
        memory_dump_config_.allowed_dump_modes.insert(
            StringToMemoryDumpLevelOfDetail(mode.GetString()));
      }
    }
  } else {
    // Every level when the entry does not say.
    memory_dump_config_.allowed_dump_modes = {
        MemoryDumpLevelOfDetail::BACKGROUND, MemoryDumpLevelOfDetail::LIGHT,
        MemoryDumpLevelOfDetail::DETAILED};
  }

  memory_dump_config_.triggers.clear();
  if (const Value* triggers = memory_dump_config.FindListKey(kTriggersParam)) {
    for (const Value& trigger : triggers->GetList()) {
      if (!trigger.is_dict())
        continue;
      // An entry that does not say what it triggers, or at what level, is
      // left out rather than guessed at.
      const std::string* mode = trigger.FindStringKey(kTriggerModeParam);
      if (!mode)
        continue;
      MemoryDumpConfig::Trigger dump_config;
      // Two forms are accepted. With min_time_between_dumps_ms the entry must also name its type.
      // The older periodic_interval_ms implies one: a mode with an interval of 250 becomes a
      // PERIODIC_INTERVAL trigger of 250 ms. When both keys are present the first form decides,
      // and an entry lacking the type is dropped without trying the second.
      if (std::optional<int> interval =
              trigger.FindIntKey(kMinTimeBetweenDumps)) {
        const std::string* type = trigger.FindStringKey(kTriggerTypeParam);
        if (!type)
          continue;
        dump_config.min_time_between_dumps_ms =
            static_cast<uint32_t>(*interval);
        dump_config.trigger_type = StringToMemoryDumpType(*type);
      } else if (std::optional<int> legacy_interval =
                     trigger.FindIntKey(kPeriodIntervalLegacyParam)) {
        dump_config.min_time_between_dumps_ms =
            static_cast<uint32_t>(*legacy_interval);
        dump_config.trigger_type = MemoryDumpType::PERIODIC_INTERVAL;
      } else {
        continue;
      }
      dump_config.level_of_detail = StringToMemoryDumpLevelOfDetail(*mode);
      memory_dump_config_.triggers.push_back(dump_config);
    }
  }

  if (const Value* heap_profiler_options =
          memory_dump_config.FindDictKey(kHeapProfilerOptions)) {
    std::optional<int> threshold =
        heap_profiler_options->FindIntKey(kBreakdownThresholdBytes);
    // A missing or negative threshold becomes the default; cast directly, -1 would turn into
    // 4294967295 bytes.
    memory_dump_config_.heap_profiler_options.breakdown_threshold_bytes =
        threshold && *threshold >= 0
            ? static_cast<uint32_t>(*threshold)
            : MemoryDumpConfig::HeapProfiler::kDefaultBreakdownThresholdBytes;
  }
}

// Clear comes first to drop earlier triggers and restore the threshold. What remains allows dumps
// at each of the three levels, but this configuration triggers none by itself.
void TraceConfig::SetDefaultMemoryDumpConfig() {
  memory_dump_config_.Clear();
  memory_dump_config_.allowed_dump_modes = {MemoryDumpLevelOfDetail::BACKGROUND,
                                            MemoryDumpLevelOfDetail::LIGHT,
                                            MemoryDumpLevelOfDetail::DETAILED};
}

void TraceConfig::SetHistogramNamesFromConfigList(
    const Value& histogram_names) {
  // The list replaces the names held before instead of adding to them; entries that are not
  // strings are skipped.
  histogram_names_.clear();
  for (const Value& value : histogram_names.GetList()) {
    if (value.is_string())
      histogram_names_.insert(value.GetString());
  }
}

// Replaces the held filters, keeping the order of the list. One bad entry does not spoil the
// others: a non-dictionary is skipped silently, an entry without a predicate name is skipped with
// a log line.
void TraceConfig::SetEventFiltersFromConfigList(
    const Value& category_event_filters) {
  event_filters_.clear();
  for (const Value& event_filter : category_event_filters.GetList()) {
    if (!event_filter.is_dict())
      continue;
    const std::string* predicate_name =
        event_filter.FindStringKey(kFilterPredicateParam);
    if (!predicate_name) {
      LOG(ERROR) << "Invalid predicate name in category event filter.";
      continue;
    }
    EventFilterConfig new_config(*predicate_name);
    new_config.InitializeFromConfigDict(event_filter);
    event_filters_.push_back(new_config);
  }
}

// The record mode and the two switches are written unconditionally; other settings are left out
// when empty or at their default, which the reader takes to mean the same thing.
Value TraceConfig::ToDict() const {
  Value dict(Value::Type::DICTIONARY);
  dict.SetStringKey(kRecordModeParam, TraceRecordModeName(record_mode_));
  dict.SetBoolKey(kEnableSystraceParam, enable_systrace_);
  dict.SetBoolKey(kEnableArgumentFilterParam, enable_argument_filter_);
  // The dictionary's integers hold 32 bits.
  if (trace_buffer_size_in_events_ > 0) {
    dict.SetIntKey(
        kTraceBufferSizeInEvents,
        static_cast<int>(static_cast<uint32_t>(trace_buffer_size_in_events_)));
  }
  if (trace_buffer_size_in_kb_ > 0) {
    dict.SetIntKey(
        kTraceBufferSizeInKb,
        static_cast<int>(static_cast<uint32_t>(trace_buffer_size_in_kb_)));
  }

  // Both write their keys straight into the top level of this dictionary, where the reader looks
  // for them.
  category_filter_.ToDict(&dict);
  process_filter_config_.ToDict(&dict);

  if (!event_filters_.empty()) {
    Value filter_list(Value::Type::LIST);
    // The list keeps the filters' order, so each has the same position after the text is read
    // back.
    for (const EventFilterConfig& filter : event_filters_) {
      Value filter_dict(Value::Type::DICTIONARY);
      filter.ToDict(&filter_dict);
      filter_list.Append(std::move(filter_dict));
    }
    dict.SetKey(kEventFiltersParam, std::move(filter_list));
  }

  // The same gate as in the reader: dump settings held while the category is disabled do not
  // appear in the output.
  if (category_filter_.IsCategoryEnabled(kMemoryInfraCategory)) {
    Value allowed_modes(Value::Type::LIST);
    for (MemoryDumpLevelOfDetail dump_mode :
         memory_dump_config_.allowed_dump_modes) {
      allowed_modes.Append(MemoryDumpLevelOfDetailToString(dump_mode));
    }
    Value memory_dump_config(Value::Type::DICTIONARY);
    memory_dump_config.SetKey(kAllowedDumpModesParam, std::move(allowed_modes));

    Value triggers_list(Value::Type::LIST);
    for (const MemoryDumpConfig::Trigger& config :
         memory_dump_config_.triggers) {
      Value trigger_dict(Value::Type::DICTIONARY);
      // Triggers are written in the form with type and minimum time, whichever form they were read
      // from. One read from periodic_interval_ms 250 comes out as its periodic type with
      // min_time_between_dumps_ms 250.
      trigger_dict.SetStringKey(kTriggerTypeParam,
                                MemoryDumpTypeToString(config.trigger_type));
      trigger_dict.SetIntKey(
          kMinTimeBetweenDumps,
          static_cast<int>(config.min_time_between_dumps_ms));
      trigger_dict.SetStringKey(
          kTriggerModeParam,
          MemoryDumpLevelOfDetailToString(config.level_of_detail));
      triggers_list.Append(std::move(trigger_dict));
    }
    memory_dump_config.SetKey(kTriggersParam, std::move(triggers_list));

    // The default threshold is left out, as a new configuration already starts with it.
    if (memory_dump_config_.heap_profiler_options.breakdown_threshold_bytes !=
        MemoryDumpConfig::HeapProfiler::kDefaultBreakdownThresholdBytes) {
      Value options(Value::Type::DICTIONARY);
      options.SetIntKey(
          kBreakdownThresholdBytes,
          static_cast<int>(memory_dump_config_.heap_profiler_options
                               .breakdown_threshold_bytes));
      memory_dump_config.SetKey(kHeapProfilerOptions, std::move(options));
    }
    dict.SetKey(kMemoryDumpConfigParam, std::move(memory_dump_config));
  }

  if (!histogram_names_.empty()) {
    Value histogram_names(Value::Type::LIST);
    for (const std::string& histogram_name : histogram_names_)
      histogram_names.Append(histogram_name);
    dict.SetKey(kHistogramNamesParam, std::move(histogram_names));
  }

  // Event names held while systrace is off are not written, matching the reader, which would
  // ignore them.
  if (enable_systrace_ && !systrace_events_.empty()) {
    Value systrace_events(Value::Type::LIST);
    for (const std::string& systrace_event : systrace_events_)
      systrace_events.Append(systrace_event);
    dict.SetKey(kSystraceEventsParam, std::move(systrace_events));
  }
  return dict;
}

// Builds text such as "record-continuously,enable-systrace=a b,enable-argument-filter". Buffer
// sizes, event filters, histogram names and dump settings have no token in this form; ToDict is
// the way to keep them.
std::string TraceConfig::ToTraceOptionsString() const {
  std::string ret;
  switch (record_mode_) {
    case RECORD_UNTIL_FULL:
    case RECORD_CONTINUOUSLY:
    case RECORD_AS_MUCH_AS_POSSIBLE:
    case ECHO_TO_CONSOLE:
      // The mode name comes first, which lets the options after it start with a comma
      // unconditionally.
      ret = TraceRecordModeName(record_mode_);
      break;
  }
  if (enable_systrace_) {
    ret += ",";
    ret += kEnableSystrace;
    bool first = true;
    for (const std::string& systrace_event : systrace_events_) {
      // The first event is joined with "=" and later ones with a space, as the parser expects.
      // With no events the loop does not run and the bare option remains.
      ret += first ? "=" : " ";
      first = false;
      ret += systrace_event;
    }
  }
  if (enable_argument_filter_) {
    ret += ",";
    ret += kEnableArgumentFilter;
  }
  return ret;
}

}  // namespace trace_event
}  // namespace base
