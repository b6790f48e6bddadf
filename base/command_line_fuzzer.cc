// Parses an arbitrary argument vector (the input cut at NUL bytes), renders
// it, splits the rendered string back into arguments and parses those again:
// the program, the switches and the plain arguments must come back the same.
// The one thing rendering does not keep is an empty argument, which renders
// as nothing; empty arguments are left out of the comparison.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/command_line.h"

namespace {

using StringVector = base::CommandLine::StringVector;

// Splits a rendered command line at blanks outside double quotes, undoing
// the quoting: a run of 2n backslashes before a double quote gives n
// backslashes and the quote opens or closes a section; 2n + 1 give n
// backslashes and a literal quote; a run before anything else stays.
StringVector SplitRendered(const std::string& text) {
  StringVector tokens;
  std::string token;
  bool in_token = false;
  bool in_quotes = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' && !in_quotes) {
      if (in_token)
        tokens.push_back(token);
      token.clear();
      in_token = false;
      ++i;
      continue;
    }
    in_token = true;
    if (c == '\\') {
      size_t end = i;
      while (end < text.size() && text[end] == '\\')
        ++end;
      const size_t count = end - i;
      if (end < text.size() && text[end] == '"') {
        token.append(count / 2, '\\');
        if (count % 2 == 1) {
          token += '"';
          ++end;
        }
      } else {
        token.append(count, '\\');
      }
      i = end;
    } else if (c == '"') {
      in_quotes = !in_quotes;
      ++i;
    } else {
      token += c;
      ++i;
    }
  }
  if (in_token)
    tokens.push_back(token);
  return tokens;
}

StringVector WithoutEmpty(StringVector args) {
  args.erase(std::remove(args.begin(), args.end(), std::string()), args.end());
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StringVector argv;
  std::string entry;
  for (size_t i = 0; i < size && argv.size() < 64; ++i) {
    if (data[i] == 0) {
      argv.push_back(entry);
      entry.clear();
    } else {
      entry += static_cast<char>(data[i]);
    }
  }
  argv.push_back(entry);

  const base::CommandLine parsed(argv);
  const std::string program = parsed.GetProgram().value();

  // The whole string when the program shows in it; an empty program renders
  // as nothing, so then only the arguments are split.
  StringVector reparsed_argv;
  if (program.empty()) {
    reparsed_argv = SplitRendered(parsed.GetArgumentsString());
    reparsed_argv.insert(reparsed_argv.begin(), std::string());
  } else {
    reparsed_argv = SplitRendered(parsed.GetCommandLineString());
  }
  CHECK(!reparsed_argv.empty());
  const base::CommandLine reparsed(reparsed_argv);

  CHECK_EQ(program, reparsed.GetProgram().value());
  CHECK(parsed.GetSwitches() == reparsed.GetSwitches());
  CHECK(WithoutEmpty(parsed.GetArgs()) == WithoutEmpty(reparsed.GetArgs()));

  // The vector itself, as a child process would get it, parses the same.
  const base::CommandLine from_vector(parsed.argv());
  CHECK(parsed.GetSwitches() == from_vector.GetSwitches());
  CHECK(parsed.GetArgs() == from_vector.GetArgs());

  // Every switch of the map is found, and removing one removes all of its
  // rendered forms.
  for (const auto& [name, value] : parsed.GetSwitches()) {
    CHECK(parsed.HasSwitch(name));
    CHECK_EQ(value, parsed.GetSwitchValueNative(name));
    base::CommandLine removed(parsed);
    removed.RemoveSwitch(name);
    CHECK(!removed.HasSwitch(name));
    CHECK(WithoutEmpty(removed.GetArgs()) == WithoutEmpty(parsed.GetArgs()));
    const base::CommandLine removed_reparsed(removed.argv());
    CHECK(!removed_reparsed.HasSwitch(name));
  }
  return 0;
}
