#include "base/vlog.h"

#include <atomic>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/command_line.h"
#include "base/logging.h"

namespace logging {
namespace {

// The matcher written as the plain recursive glob: each '*' tries every
// split of the rest of the text. Exponential on some patterns, so only for
// small inputs.
bool RecursiveMatch(base::StringPiece text, base::StringPiece pattern) {
  while (!text.empty() && !pattern.empty() && pattern.front() != '*') {
    const char p = pattern.front();
    const char t = text.front();
    if (p == '/' || p == '\\') {
      if (t != '/' && t != '\\')
        return false;
    } else if (p != '?' && p != t) {
      return false;
    }
    text.remove_prefix(1);
    pattern.remove_prefix(1);
  }
  if (pattern.empty())
    return text.empty();
  while (!pattern.empty() && pattern.front() == '*')
    pattern.remove_prefix(1);
  if (pattern.empty())
    return true;
  for (; !text.empty(); text.remove_prefix(1)) {
    if (RecursiveMatch(text, pattern))
      return true;
  }
  return false;
}

TEST(VlogTest, MatchVlogPatternCases) {
  struct {
    const char* text;
    const char* pattern;
    bool match;
  } kCases[] = {
      {"foo", "fo?", true},   {"fooo", "fo?", false},
      {"fo", "fo?", false},  // '?' is exactly one character
      {"fo", "f*o", true},    {"foo", "f*o", true},
      {"fxyzo", "f*o", true}, {"fxyz", "f*o", false},
      {"a\\b", "a/b", true},  {"a/b", "a\\b", true},
      {"a/b", "a?b", true},   {"axb", "a/b", false},
      {"Foo", "foo", false},  {"", "", true},
      {"", "*", true},        {"", "?", false},
      {"x", "", false},       {"abc", "**c", true},
      {"abc", "a**", true},   {"ab", "*ab*", true},
      {"aab", "*ab", true},  // the first try of the '*' is not the only one
      {"abab", "*ab", true},  {"abba", "*ab", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
    EXPECT_EQ(c.match, MatchVlogPattern(c.text, c.pattern));
    EXPECT_EQ(c.match, RecursiveMatch(c.text, c.pattern));
  }
}

// Every pattern up to 4 characters over an alphabet with both wildcards and
// both separators, against every text up to 5 characters: the single
// restart point gives the same answers as trying every split.
TEST(VlogTest, MatchVlogPatternAgreesWithEverySplit) {
  const std::string kPatternAlphabet = "ab*?/\\";
  const std::string kTextAlphabet = "ab/\\";
  auto all_strings = [](const std::string& alphabet, size_t max_length) {
    std::vector<std::string> result = {""};
    for (size_t begin = 0, length = 1; length <= max_length; ++length) {
      const size_t end = result.size();
      for (size_t i = begin; i < end; ++i) {
        for (char c : alphabet)
          result.push_back(result[i] + c);
      }
      begin = end;
    }
    return result;
  };
  const auto patterns = all_strings(kPatternAlphabet, 4);
  const auto texts = all_strings(kTextAlphabet, 5);
  int mismatches = 0;
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      if (MatchVlogPattern(text, pattern) != RecursiveMatch(text, pattern)) {
        if (++mismatches < 10)
          ADD_FAILURE() << "'" << text << "' ~ '" << pattern << "'";
      }
    }
  }
  EXPECT_EQ(0, mismatches);
}

TEST(VlogTest, PathologicalPatternStaysCheap) {
  // Trying every split would take on the order of 4000^5 steps here.
  const std::string name(4000, 'a');
  const std::string vmodule = "*a*a*a*a*a*b=5,*a*a*a*a*a*=2";
  std::atomic<int> min_log_level{0};
  VlogInfo info("", vmodule, &min_log_level);
  EXPECT_FALSE(MatchVlogPattern(name, "*a*a*a*a*a*b"));
  EXPECT_EQ(2, info.GetVlogLevel(name + ".cc"));
  EXPECT_EQ(5, info.GetVlogLevel(name + "b.cc"));
}

TEST(VlogTest, DefaultLevelLivesInTheMinimumSeverity) {
  std::atomic<int> min_log_level{0};
  VlogInfo info("2", "", &min_log_level);
  EXPECT_EQ(-2, min_log_level.load());
  EXPECT_EQ(2, info.GetVlogLevel("any/file.cc"));

  // The table reads the variable, not a copy.
  min_log_level.store(-4);
  EXPECT_EQ(4, info.GetVlogLevel("any/file.cc"));
}

TEST(VlogTest, BadOrExtremeDefaultLevels) {
  struct {
    const char* v;
    int expected_min_log_level;
  } kCases[] = {
      {"", 1},     // left alone
      {"two", 1},  // not a number: left alone
      {"3x", 1},   // not wholly a number
      {"0", 0},
      {"-1", 1},
      // A negative level never lifts the minimum above FATAL, which would
      // let LOG(FATAL) go on.
      {"-7", LOG_FATAL},
      {"-2147483648", LOG_FATAL},
      {"2147483647", -2147483647},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.v);
    std::atomic<int> min_log_level{1};
    VlogInfo info(c.v, "", &min_log_level);
    EXPECT_EQ(c.expected_min_log_level, min_log_level.load());
  }

  // The default read back from the lowest severity does not overflow.
  std::atomic<int> lowest{std::numeric_limits<int>::min()};
  VlogInfo info("", "", &lowest);
  EXPECT_EQ(std::numeric_limits<int>::max(), info.GetVlogLevel("f.cc"));
}

TEST(VlogTest, ModulePatternsAndPathPatternsFirstMatchWins) {
  std::atomic<int> min_log_level{0};
  VlogInfo info("1", "foo=3,*/bar/*=2,task=4", &min_log_level);
  struct {
    const char* file;
    int level;
  } kCases[] = {
      {"../../x/foo.cc", 3},
      {"../../bar/foo.h", 3},  // the module pattern comes first
      {"../../bar/baz.cc", 2},
      {"..\\..\\bar\\baz.cc", 2},  // separators match each other
      {"../../x/baz.cc", 1},       // nothing matches: the "v" default
      {"../../thread_pool/task-inl.h", 4},
      {"task", 4},        // no directory, no extension
      {"foo.bar.cc", 1},  // only the last extension goes: module foo.bar
      {"bar/x.cc", 1},    // */bar/* needs a directory before bar
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.level, info.GetVlogLevel(c.file));
  }
}

TEST(VlogTest, ModuleNameDerivation) {
  struct {
    const char* file;
    const char* module_pattern;
  } kCases[] = {
      {"abc", "abc"},      {"abc-inl", "abc"}, {"-inl", ""},
      {"dir/-inl.h", ""},  {"inl.cc", "inl"},  {"x-inl-inl.h", "x-inl"},
      {"a\\b\\c.cc", "c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::atomic<int> min_log_level{0};
    VlogInfo info("", std::string(c.module_pattern) + "=7", &min_log_level);
    EXPECT_EQ(7, info.GetVlogLevel(c.file));
  }
}

TEST(VlogTest, MalformedVmoduleEntriesStillTakeTheirPlace) {
  std::atomic<int> min_log_level{-1};
  // "nolevel" has no "=" and becomes an empty pattern; "word=x" has no
  // number and "num=5z" a leading one: each still adds a pattern.
  VlogInfo info("", "nolevel,word=x,num=5z", &min_log_level);
  EXPECT_EQ(1, info.GetVlogLevel("nolevel.cc"));  // no such pattern
  EXPECT_EQ(0, info.GetVlogLevel("dir/.cc"));     // the empty module
  EXPECT_EQ(0, info.GetVlogLevel("word.cc"));
  EXPECT_EQ(5, info.GetVlogLevel("num.cc"));
  EXPECT_EQ(1, info.GetVlogLevel("other.cc"));
}

// Logging installs a table from the process command line. The table stays
// for the life of the process and a process may install at most two, so
// this is the only test that installs any; it restores the minimum severity
// and the command line, and its patterns name this file only.
TEST(VlogTest, LoggingInitialisationInstallsTablesFromTheSwitches) {
  const int saved_min_log_level = GetMinLogLevel();
  base::CommandLine::Reset();

  const char* const first[] = {"program", "--v=1", "--vmodule=vlog_unittest=3"};
  ASSERT_TRUE(base::CommandLine::Init(3, first));
  ASSERT_TRUE(BaseInitLoggingImpl(LoggingSettings()));
  EXPECT_EQ(-1, GetMinLogLevel());
  EXPECT_EQ(3, GetVlogLevelHelper(__FILE__, sizeof(__FILE__)));
  const char kOther[] = "../../x/other.cc";
  EXPECT_EQ(1, GetVlogLevelHelper(kOther, sizeof(kOther)));
  EXPECT_TRUE(VLOG_IS_ON(3));
  EXPECT_FALSE(VLOG_IS_ON(4));

  // A second initialisation replaces the table.
  base::CommandLine::Reset();
  const char* const second[] = {"program", "--vmodule=vlog_unittest=5"};
  ASSERT_TRUE(base::CommandLine::Init(2, second));
  ASSERT_TRUE(BaseInitLoggingImpl(LoggingSettings()));
  EXPECT_EQ(5, GetVlogLevelHelper(__FILE__, sizeof(__FILE__)));
  EXPECT_EQ(-1, GetMinLogLevel());  // no "v": the minimum is left alone

  // Without the switches, or without a command line, the tables stay.
  base::CommandLine::Reset();
  ASSERT_TRUE(BaseInitLoggingImpl(LoggingSettings()));
  const char* const none[] = {"program", "--other"};
  ASSERT_TRUE(base::CommandLine::Init(2, none));
  ASSERT_TRUE(BaseInitLoggingImpl(LoggingSettings()));
  EXPECT_EQ(5, GetVlogLevelHelper(__FILE__, sizeof(__FILE__)));

  SetMinLogLevel(saved_min_log_level);
  base::CommandLine::Reset();
  // Every other file is back to the default.
  EXPECT_EQ(GetVlogVerbosity(),
            GetVlogLevelHelper("other.cc", sizeof("other.cc")));
}

void InitialiseVerboseLoggingThreeTimes() {
  base::CommandLine::Reset();
  const char* const argv[] = {"program", "--v=1"};
  base::CommandLine::Init(2, argv);
  for (int i = 0; i < 3; ++i)
    BaseInitLoggingImpl(LoggingSettings());
}

TEST(VlogDeathTest, ThirdVerboseInitialisationIsFatal) {
  EXPECT_DEATH(InitialiseVerboseLoggingThreeTimes(), "!g_vlog_info_prev");
}

}  // namespace
}  // namespace logging
