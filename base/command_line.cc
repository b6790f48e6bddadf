/*
 * Parses an argument vector into an ordered vector (program, switches, plain arguments) and a map
 * from switch name to last value, and renders the ordered vector back into quoted text. Parsing
 * trims and classifies each entry in AppendSwitchesAndArguments, then stores it through
 * AppendSwitchNative or AppendArgNative, the same paths later additions take. begin_args_ marks
 * where the plain arguments start, so code that inserts or removes entries ahead of them must
 * adjust it in the same step. The process-wide instance lives behind one atomic pointer, which
 * Init sets and Reset clears.
 */
#include "base/command_line.h"

#include <algorithm>
#include <utility>

#include "base/strings/string_tokenizer.h"
#include "base/strings/string_util.h"

namespace base {

std::atomic<CommandLine*> CommandLine::current_process_commandline_{nullptr};

namespace {

// The length of the prefix that makes `s` a switch: 2 for "--", 1 for "-",
// else 0.
size_t GetSwitchPrefixLength(StringPiece s) {
  // The longer prefix is tested first, since "--v" also starts with "-" and would otherwise yield
  // the name "-v".
  if (s.starts_with("--"))
    return 2;
  if (s.starts_with("-"))
    return 1;
  return 0;
}

// Whether `arg` is a switch; if so, splits it at its first "=" into the
// switch string (prefix included) and the value. A prefix alone is not a
// switch.
bool IsSwitch(const std::string& arg,
              std::string* switch_string,
              std::string* switch_value) {
  // Both outputs are cleared up front because callers reuse the strings across a loop: after
  // "--a=1", the entry "--b" must not inherit the value "1".
  switch_string->clear();
  switch_value->clear();
  const size_t prefix_length = GetSwitchPrefixLength(arg);
  if (prefix_length == 0 || prefix_length == arg.size())
    return false;
  // The prefix holds no "=", so searching from the start finds the end of the name: "--k=a=b"
  // splits into "--k" and "a=b". Without an "=", substr takes the whole entry.
  const size_t equals = arg.find('=');
  *switch_string = arg.substr(0, equals);
  if (equals != std::string::npos)
    *switch_value = arg.substr(equals + 1);
  return true;
}

// Whether the rendered form of a switch needs its "=" even without a value,
// so that it parses back as the same switch: an empty name would otherwise
// render as a bare "--", which ends switch parsing, or as a lone "-", a
// plain argument; a name ending in whitespace would lose it to trimming.
bool KeepsEquals(StringPiece switch_string, StringPiece value) {
  if (!value.empty())
    return true;
  const StringPiece name =
      switch_string.substr(GetSwitchPrefixLength(switch_string));
  // The empty test comes first because back() needs at least one character.
  return name.empty() ||
         StringPiece(kWhitespaceASCII).find(name.back()) != StringPiece::npos;
}

// Whether `entry` is a rendered form of the switch `name`.
bool IsRenderedSwitch(StringPiece entry, StringPiece name) {
  const size_t prefix_length = GetSwitchPrefixLength(entry);
  if (prefix_length == 0 || prefix_length == entry.size())
    return false;
  StringPiece rest = entry.substr(prefix_length);
  // The whole name is compared, so "--ab=1" does not match a, while "-a", "--a" and "--a=2" all
  // do.
  return rest.substr(0, rest.find('=')) == name;
}

// Returns text without a blank, backslash or double quote unchanged, which includes the empty
// string. Other text is wrapped in double quotes and escaped.
std::string QuoteCommandLineArgument(const std::string& arg) {
  if (arg.find_first_of(" \\\"") == std::string::npos)
    return arg;

  std::string out = "\"";
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] == '\\') {
      // A run of backslashes is doubled only where a reader would otherwise
      // take its last one as escaping the quote that follows.
      size_t end = i + 1;
      while (end < arg.size() && arg[end] == '\\')
        ++end;
      size_t count = end - i;
      // The end of the text counts as a quote too, because the closing one is appended right after
      // it. In a\"b the single backslash becomes two here, and the quote branch then adds its own,
      // giving three before the quote.
      if (end == arg.size() || arg[end] == '"')
        count *= 2;
      out.append(count, '\\');
      // Steps to the last backslash of the run; the loop's increment then lands on the character
      // after it.
      i = end - 1;
    } else if (arg[i] == '"') {
      out += "\\\"";
    } else {
      out += arg[i];
    }
  }
  out += '"';
  return out;
}

// A null argv gives an empty vector whatever argc says, and a null entry becomes an empty string,
// so later entries keep their positions.
CommandLine::StringVector ToStringVector(int argc, const char* const* argv) {
  CommandLine::StringVector result;
  for (int i = 0; argv && i < argc; ++i)
    result.emplace_back(argv[i] ? argv[i] : "");
  return result;
}

}  // namespace

// The vector starts with one empty entry because slot 0 is the program's place: SetProgram and
// GetProgram index it without checking. begin_args_ of 1 means no switches yet.
CommandLine::CommandLine(NoProgram no_program) : argv_(1), begin_args_(1) {}

CommandLine::CommandLine(const FilePath& program) : argv_(1), begin_args_(1) {
  SetProgram(program);
}

CommandLine::CommandLine(int argc, const CharType* const* argv)
    : argv_(1), begin_args_(1), argc_(argc), argv_pointer_(argv) {
  InitFromArgv(ToStringVector(argc, argv));
}

CommandLine::CommandLine(const StringVector& argv) : argv_(1), begin_args_(1) {
  InitFromArgv(argv);
}

// Memberwise copying suffices: the vectors and the map duplicate their contents, while
// argv_pointer_ goes on pointing at the caller's array in both objects.
CommandLine::CommandLine(const CommandLine& other) = default;
CommandLine& CommandLine::operator=(const CommandLine& other) = default;
CommandLine::~CommandLine() = default;

// static
bool CommandLine::Init(int argc, const char* const* argv) {
  if (current_process_commandline_.load(std::memory_order_acquire))
    return false;
  auto* command_line = new CommandLine(argc, argv);
  CommandLine* expected = nullptr;
  // Several threads may pass the check above at once. The exchange lets one of them publish its
  // fully built object; the others delete theirs and report false.
  if (!current_process_commandline_.compare_exchange_strong(
          expected, command_line, std::memory_order_acq_rel)) {
    delete command_line;
    return false;
  }
  return true;
}

// static
void CommandLine::Reset() {
  // The pointer is swapped out before the object is deleted, so a later load sees null. Pointers
  // obtained earlier from ForCurrentProcess dangle from here on.
  delete current_process_commandline_.exchange(nullptr,
                                               std::memory_order_acq_rel);
}

// static
CommandLine* CommandLine::ForCurrentProcess() {
  return current_process_commandline_.load(std::memory_order_acquire);
}

// static
bool CommandLine::InitializedForCurrentProcess() {
  return ForCurrentProcess() != nullptr;
}

void CommandLine::InitFromArgv(const StringVector& given) {
  // A copy: `given` may be this command line's own vector.
  const StringVector argv = given;
  for (const StringType& entry : argv) {
    if (!StartsWith(entry, "--psn_", CompareCase::SENSITIVE) &&
        !StartsWith(entry, "-psn_", CompareCase::SENSITIVE)) {
      raw_argv_.push_back(entry);
    }
  }
  // The ordered vector, the map and the index are reset together, before SetProgram writes slot 0
  // and the parse appends behind it. raw_argv_ is deliberately not cleared.
  argv_ = StringVector(1);
  switches_.clear();
  begin_args_ = 1;
  SetProgram(argv.empty() ? FilePath() : FilePath(argv[0]));
  AppendSwitchesAndArguments(argv);
}

CommandLine::StringType CommandLine::GetCommandLineString() const {
  StringType result = QuoteCommandLineArgument(argv_[0]);
  const StringType arguments = GetArgumentsString();
  if (!arguments.empty())
    result += " " + arguments;
  return result;
}

CommandLine::StringType CommandLine::GetArgumentsString() const {
  StringType result;
  bool parse_switches = true;
  std::string switch_string;
  std::string switch_value;
  for (size_t i = 1; i < argv_.size(); ++i) {
    const StringType& arg = argv_[i];
    if (i > 1)
      result += ' ';
    // Once "--" has been seen the flag stays false, so a later "--c" is quoted whole as an
    // argument instead of being split at an "=".
    parse_switches = parse_switches && arg != "--";
    if (parse_switches && IsSwitch(arg, &switch_string, &switch_value)) {
      // The switch string is quoted like any other text, so that a name
      // with a blank still reads back as one switch.
      result += QuoteCommandLineArgument(switch_string);
      if (KeepsEquals(switch_string, switch_value))
        result += "=" + QuoteCommandLineArgument(switch_value);
    } else {
      result += QuoteCommandLineArgument(arg);
    }
  }
  return result;
}

FilePath CommandLine::GetProgram() const {
  return FilePath(argv_[0]);
}

void CommandLine::SetProgram(const FilePath& program) {
  argv_[0] = StringType(TrimWhitespaceASCII(program.value(), TRIM_ALL));
}

bool CommandLine::HasSwitch(StringPiece switch_string) const {
  return switches_.contains(switch_string);
}

bool CommandLine::HasSwitch(const char* switch_string) const {
  return HasSwitch(StringPiece(switch_string ? switch_string : ""));
}

// An empty result can mean a missing switch, an empty value or a value with non-ASCII bytes;
// HasSwitch and GetSwitchValueNative tell them apart.
std::string CommandLine::GetSwitchValueASCII(StringPiece switch_string) const {
  StringType value = GetSwitchValueNative(switch_string);
  if (!IsStringASCII(value))
    return std::string();
  return value;
}

FilePath CommandLine::GetSwitchValuePath(StringPiece switch_string) const {
  return FilePath(GetSwitchValueNative(switch_string));
}

CommandLine::StringType CommandLine::GetSwitchValueNative(
    StringPiece switch_string) const {
  auto it = switches_.find(switch_string);
  return it == switches_.end() ? StringType() : it->second;
}

void CommandLine::AppendSwitch(const std::string& switch_string) {
  AppendSwitchNative(switch_string, StringType());
}

void CommandLine::AppendSwitchPath(const std::string& switch_string,
                                   const FilePath& path) {
  AppendSwitchNative(switch_string, path.value());
}

void CommandLine::AppendSwitchNative(const std::string& switch_string,
                                     const StringType& value) {
  const size_t prefix_length = GetSwitchPrefixLength(switch_string);
  // The map is keyed without the prefix, so "-k" and "--k" set the same switch and the later value
  // wins.
  switches_.insert_or_assign(switch_string.substr(prefix_length), value);

  StringType rendered =
      prefix_length == 0 ? "--" + switch_string : switch_string;
  if (KeepsEquals(rendered, value))
    rendered += "=" + value;
  // Inserts behind the earlier switches and ahead of the plain arguments. With {"p", "arg"} and
  // begin_args_ 1, adding k=1 gives {"p", "--k=1", "arg"} and begin_args_ 2.
  argv_.insert(argv_.begin() + static_cast<ptrdiff_t>(begin_args_),
               std::move(rendered));
  ++begin_args_;
}

void CommandLine::AppendSwitchASCII(const std::string& switch_string,
                                    const std::string& value) {
  AppendSwitchNative(switch_string, value);
}

void CommandLine::RemoveSwitch(StringPiece switch_string) {
  auto it = switches_.find(switch_string);
  if (it == switches_.end())
    return;
  switches_.erase(it);

  auto switches_begin = argv_.begin() + 1;
  auto switches_end = argv_.begin() + static_cast<ptrdiff_t>(begin_args_);
  // Only the switch range is searched, so a plain argument that looks like the switch stays. The
  // entries kept retain their order.
  auto kept_end = std::remove_if(
      switches_begin, switches_end, [switch_string](const StringType& entry) {
        return IsRenderedSwitch(entry, switch_string);
      });
  // The count is taken before erase, which invalidates these iterators. For {"p", "--k=1",
  // "--other", "-k=2", "arg"}, removing k takes begin_args_ from 4 to 2.
  begin_args_ -= static_cast<size_t>(switches_end - kept_end);
  argv_.erase(kept_end, switches_end);
}

void CommandLine::CopySwitchesFrom(const CommandLine& source,
                                   const char* const switches[],
                                   size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (source.HasSwitch(switches[i]))
      AppendSwitchNative(switches[i], source.GetSwitchValueNative(switches[i]));
  }
}

CommandLine::StringVector CommandLine::GetArgs() const {
  StringVector args(argv_.begin() + static_cast<ptrdiff_t>(begin_args_),
                    argv_.end());
  auto separator = std::find(args.begin(), args.end(), "--");
  if (separator != args.end())
    args.erase(separator);
  return args;
}

void CommandLine::AppendArg(const std::string& value) {
  AppendArgNative(value);
}

void CommandLine::AppendArgPath(const FilePath& value) {
  AppendArgNative(value.value());
}

void CommandLine::AppendArgNative(const StringType& value) {
  argv_.push_back(value);
}

void CommandLine::AppendArguments(const CommandLine& other,
                                  bool include_program) {
  if (include_program)
    SetProgram(other.GetProgram());
  // A copy: `other` may be this command line.
  AppendSwitchesAndArguments(StringVector(other.argv_));
}

void CommandLine::PrependWrapper(const StringType& wrapper) {
  if (wrapper.empty())
    return;
  StringVector tokens;
  StringTokenizer tokenizer(wrapper, " ");
  tokenizer.set_quote_chars("'\"");
  while (tokenizer.GetNext())
    tokens.push_back(tokenizer.token());
  // The tokens go ahead of slot 0, so afterwards GetProgram returns the first token. begin_args_
  // grows by the same number, so GetArgs still starts at the same argument.
  argv_.insert(argv_.begin(), tokens.begin(), tokens.end());
  begin_args_ += tokens.size();
}

void CommandLine::AppendRawArgument(const StringType& value) {
  raw_argv_.push_back(value);
}

// Skips entry 0, which callers handle as the program. It adds to what is already stored: new
// switches join the switch range even when plain arguments exist.
void CommandLine::AppendSwitchesAndArguments(const StringVector& argv) {
  bool parse_switches = true;
  std::string switch_string;
  std::string switch_value;
  for (size_t i = 1; i < argv.size(); ++i) {
    StringType arg(TrimWhitespaceASCII(argv[i], TRIM_ALL));
    // The "--" itself is stored as a plain argument, so that a later parse of argv_ stops reading
    // switches at the same point.
    parse_switches = parse_switches && arg != "--";
    if (parse_switches && IsSwitch(arg, &switch_string, &switch_value))
      AppendSwitchNative(switch_string, switch_value);
    else
      AppendArgNative(arg);
  }
}

}  // namespace base
