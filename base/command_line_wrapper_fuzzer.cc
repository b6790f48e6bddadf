// Prepends an arbitrary wrapper to an arbitrary command line, as a program
// does with a wrapper given on its own command line or in the environment.
// The wrapper must become exactly the tokens a splitter written here finds
// (blanks outside quotes cut; quotes and backslashes stay in the token),
// placed before the program; the switches and the arguments must stay as
// they were.
//
// Input: the wrapper, then the argument vector, separated by NULs.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/check.h"
#include "base/command_line.h"

namespace {

using StringVector = base::CommandLine::StringVector;

StringVector WrapperTokens(const std::string& wrapper) {
  StringVector tokens;
  std::string token;
  bool in_token = false;
  char open = 0;
  bool in_quote = false;
  for (size_t i = 0; i < wrapper.size(); ++i) {
    const char c = wrapper[i];
    if (!in_quote && c == ' ') {
      if (in_token)
        tokens.push_back(token);
      token.clear();
      in_token = false;
      continue;
    }
    in_token = true;
    token += c;
    if (in_quote) {
      if (c == '\\' && i + 1 < wrapper.size()) {
        token += wrapper[++i];
      } else if (c == open) {
        in_quote = false;
      }
    } else if (c == '\'' || c == '"') {
      open = c;
      in_quote = true;
    }
  }
  if (in_token)
    tokens.push_back(token);
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size && parts.size() < 64; ++i) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  const std::string wrapper = parts[0];
  StringVector argv(parts.begin() + 1, parts.end());
  if (argv.empty())
    argv.push_back("program");

  const base::CommandLine before(argv);
  base::CommandLine wrapped(argv);
  wrapped.PrependWrapper(wrapper);

  StringVector expected = WrapperTokens(wrapper);
  const size_t wrapper_size = expected.size();
  expected.insert(expected.end(), before.argv().begin(), before.argv().end());
  CHECK(expected == wrapped.argv());
  CHECK(before.GetSwitches() == wrapped.GetSwitches());
  CHECK(before.GetArgs() == wrapped.GetArgs());
  if (wrapper_size > 0)
    CHECK_EQ(expected[0], wrapped.GetProgram().value());
  return 0;
}
