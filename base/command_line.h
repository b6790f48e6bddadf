// CommandLine: a process's program, its switches and its plain arguments,
// parsed from an argument vector and rendered back into one string.
//
//   base::CommandLine::Init(argc, argv);
//   const base::CommandLine& command_line =
//       *base::CommandLine::ForCurrentProcess();
//   if (command_line.HasSwitch("v")) ...
//   std::string level = command_line.GetSwitchValueASCII("v");
//
// Syntax: an argument is a switch when it begins with "--" or "-" and has at
// least one more character; the switch name runs from after that prefix to
// the first "=", the value is everything after it ("--k=a=b" is k with the
// value a=b). A bare "--" ends switch parsing: it and everything after it
// are plain arguments. Arguments are trimmed of ASCII whitespace first.
//
// The vector keeps the program first, then every switch in its rendered form
// (in the order set, a switch set twice appearing twice), then the plain
// arguments; the switch map keeps the last value of each name. Names are
// looked up exactly: HasSwitch("--v") does not find the switch v.
#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <stddef.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/containers/flat_map.h"
#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace base {

class CommandLine {
 public:
  using StringType = std::string;
  using CharType = StringType::value_type;
  using StringPieceType = StringPiece;
  using StringVector = std::vector<StringType>;
  // Switch names without their prefix, in byte order.
  using SwitchMap = flat_map<std::string, StringType, std::less<>>;

  enum NoProgram { NO_PROGRAM };

  // One empty program entry, nothing else.
  explicit CommandLine(NoProgram no_program);
  // The program (trimmed of ASCII whitespace), nothing else.
  explicit CommandLine(const FilePath& program);
  // Parses argv[0 .. argc) and keeps argc and argv as given.
  CommandLine(int argc, const CharType* const* argv);
  // Parses `argv`, whose first entry is the program.
  explicit CommandLine(const StringVector& argv);

  CommandLine(const CommandLine& other);
  CommandLine& operator=(const CommandLine& other);
  ~CommandLine();

  // Creates and parses the process-wide command line; false, with the
  // existing one kept, when it exists already.
  static bool Init(int argc, const char* const* argv);
  // Deletes the process-wide command line.
  static void Reset();
  // The process-wide command line; null before Init.
  static CommandLine* ForCurrentProcess();
  static bool InitializedForCurrentProcess();

  // Starts afresh from `argv` (program first). The raw argument list keeps
  // growing: it gains every entry except the "-psn_" / "--psn_" serial
  // number the macOS launcher adds, which is still parsed as a switch.
  void InitFromArgv(const StringVector& argv);

  // The program quoted as an argument, then " " and GetArgumentsString when
  // that is not empty.
  StringType GetCommandLineString() const;
  // Everything after the program, each entry quoted where it holds a blank,
  // a backslash or a double quote, joined by blanks. Switch values are quoted
  // after their "=". An empty argument renders as nothing.
  StringType GetArgumentsString() const;

  // The program, the rendered switches and the plain arguments.
  const StringVector& argv() const { return argv_; }
  // Every entry given to InitFromArgv and AppendRawArgument except the
  // launcher's serial number.
  const StringVector& raw_argv() const { return raw_argv_; }
  const SwitchMap& GetSwitches() const { return switches_; }

  FilePath GetProgram() const;
  // Sets the program, trimmed of ASCII whitespace.
  void SetProgram(const FilePath& program);

  // `switch_string` is a name without its prefix. A null text counts as
  // empty.
  bool HasSwitch(StringPiece switch_string) const;
  bool HasSwitch(const char* switch_string) const;

  // The value when present and pure ASCII; otherwise empty.
  std::string GetSwitchValueASCII(StringPiece switch_string) const;
  FilePath GetSwitchValuePath(StringPiece switch_string) const;
  StringType GetSwitchValueNative(StringPiece switch_string) const;

  // Sets a switch. `switch_string` may carry its prefix ("-v" stays "-v");
  // without one it is rendered with "--". The value follows an "=" when it
  // is not empty; the "=" also stays for an empty name or one ending in
  // whitespace, which would otherwise parse back differently.
  void AppendSwitch(const std::string& switch_string);
  void AppendSwitchPath(const std::string& switch_string, const FilePath& path);
  void AppendSwitchNative(const std::string& switch_string,
                          const StringType& value);
  void AppendSwitchASCII(const std::string& switch_string,
                         const std::string& value);

  // Removes the switch and every rendered form of it; nothing when it is
  // not set.
  void RemoveSwitch(StringPiece switch_string);

  // Sets, for each of `switches` that `source` has, the same value here.
  void CopySwitchesFrom(const CommandLine& source,
                        const char* const switches[],
                        size_t count);

  // The plain arguments, without the first "--" among them.
  StringVector GetArgs() const;

  void AppendArg(const std::string& value);
  void AppendArgPath(const FilePath& value);
  void AppendArgNative(const StringType& value);

  // Parses `other`'s switches and arguments again into this command line;
  // with `include_program`, takes its program too.
  void AppendArguments(const CommandLine& other, bool include_program);

  // Puts the blank-separated tokens of `wrapper` in front of the program,
  // quotes kept (see StringTokenizer): a launcher such as "gdb --args".
  void PrependWrapper(const StringType& wrapper);

  // Adds an entry to the raw argument list only.
  void AppendRawArgument(const StringType& value);

 private:
  // Parses argv[1 ..] into switches and plain arguments.
  void AppendSwitchesAndArguments(const StringVector& argv);

  // The process-wide command line.
  static std::atomic<CommandLine*> current_process_commandline_;

  StringVector argv_;
  StringVector raw_argv_;
  SwitchMap switches_;
  // Index in argv_ of the first plain argument; argv_[1 .. begin_args_) are
  // exactly the rendered switches.
  size_t begin_args_;
  // What the (argc, argv) constructor or Init was given, unchanged.
  int argc_ = 0;
  const CharType* const* argv_pointer_ = nullptr;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
