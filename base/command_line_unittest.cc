/*
 * Checks parsing, editing and rendering by comparing whole vectors and maps, so an entry in the
 * wrong position fails just as a missing one does. The table-driven tests build a fresh
 * CommandLine for each row and name the row through SCOPED_TRACE. Some tests pass argv() to a
 * second CommandLine to show that stored forms parse back to the same switches. The last test
 * works on the process-wide instance and resets it at both ends; the others use local objects.
 */
#include "base/command_line.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files/file_path.h"

namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using StringVector = CommandLine::StringVector;

// The "--" splits the input: "--a=1" and "-b" before it become switches, while "--c" after it
// stays an argument although it has a switch's form.
TEST(CommandLineTest, ParsesSwitchesAndArgumentsUpToTheTerminator) {
  CommandLine cl(StringVector{"program", "--a=1", "-b", "x", "--", "--c", "y"});
  EXPECT_EQ(FilePath("program"), cl.GetProgram());
  EXPECT_THAT(cl.GetSwitches(), ElementsAre(Pair("a", "1"), Pair("b", "")));
  // Switches come first in the vector; the "--" stays there but is not an
  // argument.
  EXPECT_THAT(cl.argv(),
              ElementsAre("program", "--a=1", "-b", "x", "--", "--c", "y"));
  EXPECT_THAT(cl.GetArgs(), ElementsAre("x", "--c", "y"));
  EXPECT_FALSE(cl.HasSwitch("c"));
}

TEST(CommandLineTest, SwitchSyntax) {
  struct {
    const char* arg;
    // Null when the argument is not a switch.
    const char* name;
    const char* value;
  } kCases[] = {
      {"--k=a=b", "k", "a=b"},  // the value keeps later "="
      {"-k=v", "k", "v"},
      {"--k=", "k", ""},
      {"---k", "-k", ""},
      {"--=", "", ""},  // a prefix and "=" is a switch with an empty name
      {"--=v", "", "v"},
      {"  --x\t", "x", ""},  // entries are trimmed first
      {"-", nullptr, nullptr},
      {"--", nullptr, nullptr},
      {"x=1", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"-psn_0_12345", "psn_0_12345", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arg);
    // The case goes second because the first entry is taken as the program and is not parsed for
    // switches.
    CommandLine cl(StringVector{"p", c.arg});
    if (c.name) {
      EXPECT_THAT(cl.GetSwitches(), ElementsAre(Pair(c.name, c.value)));
      EXPECT_THAT(cl.GetArgs(), IsEmpty());
    } else {
      // The arguments are not compared here because they differ by case: "-" is returned by
      // GetArgs, while a lone "--" is dropped as the terminator.
      EXPECT_THAT(cl.GetSwitches(), IsEmpty());
    }
  }
}

// The serial number is filtered from raw_argv() alone. Both prefix forms are still parsed, so the
// switches appear under their full names.
TEST(CommandLineTest, LauncherSerialNumberIsLeftOutOfTheRawList) {
  CommandLine cl(StringVector{"p", "-psn_0_12345", "--psn_1", "--x"});
  EXPECT_THAT(cl.raw_argv(), ElementsAre("p", "--x"));
  EXPECT_TRUE(cl.HasSwitch("psn_0_12345"));
  EXPECT_TRUE(cl.HasSwitch("psn_1"));

  // The raw list grows over successive parses; the switches start afresh.
  cl.InitFromArgv(StringVector{"q", "y"});
  // The second parse adds its program "q" to the raw list as well, behind the entries of the
  // first.
  EXPECT_THAT(cl.raw_argv(), ElementsAre("p", "--x", "q", "y"));
  EXPECT_THAT(cl.GetSwitches(), IsEmpty());
  EXPECT_THAT(cl.argv(), ElementsAre("q", "y"));
}

TEST(CommandLineTest, ConstructionForms) {
  CommandLine none(CommandLine::NO_PROGRAM);
  // Even without a program the vector holds one empty entry, the slot that SetProgram fills.
  EXPECT_THAT(none.argv(), ElementsAre(""));

  CommandLine program(FilePath(" \t/bin/tool \n"));
  EXPECT_EQ(FilePath("/bin/tool"), program.GetProgram());

  const char* const argv[] = {"/bin/tool", "--s=1", "arg"};
  CommandLine from_argc(3, argv);
  EXPECT_EQ("1", from_argc.GetSwitchValueASCII("s"));
  EXPECT_THAT(from_argc.GetArgs(), ElementsAre("arg"));

  // The braces matter: with parentheses this line would declare a function. An empty vector has no
  // program entry to read, so the program falls back to an empty path.
  CommandLine empty{StringVector()};
  EXPECT_THAT(empty.argv(), ElementsAre(""));
}

TEST(CommandLineTest, SwitchValues) {
  CommandLine cl(CommandLine::NO_PROGRAM);
  // The last two bytes of the value lie outside ASCII, so the ASCII getter returns an empty string
  // while the native getter returns the bytes untouched.
  cl.AppendSwitchNative("latin", "caf\xC3\xA9");
  cl.AppendSwitchPath("dir", FilePath("/tmp/x"));

  EXPECT_EQ("", cl.GetSwitchValueASCII("latin"));
  EXPECT_EQ("caf\xC3\xA9", cl.GetSwitchValueNative("latin"));
  EXPECT_EQ(FilePath("/tmp/x"), cl.GetSwitchValuePath("dir"));
  EXPECT_EQ(FilePath(), cl.GetSwitchValuePath("missing"));
  EXPECT_EQ("", cl.GetSwitchValueNative("missing"));

  // Names are looked up exactly.
  EXPECT_TRUE(cl.HasSwitch("dir"));
  EXPECT_FALSE(cl.HasSwitch("--dir"));
  // The cast selects the const char* overload, which looks up null as the empty name. That name is
  // missing until AppendSwitch("") below adds it, after which the same call succeeds.
  EXPECT_FALSE(cl.HasSwitch(static_cast<const char*>(nullptr)));
  cl.AppendSwitch("");
  EXPECT_TRUE(cl.HasSwitch(static_cast<const char*>(nullptr)));
}

// Each row sets one switch and checks its stored form, then parses that form again. The second
// step is what makes the kept "=" necessary: "--k\t" alone would be trimmed to the name k.
TEST(CommandLineTest, RenderedSwitchForms) {
  struct {
    const char* name;
    const char* value;
    const char* rendered;
  } kCases[] = {
      {"v", "2", "--v=2"},
      {"-v", "", "-v"},  // a prefix given is kept
      {"--v", "", "--v"},
      {"v", "", "--v"},
      // An empty name keeps its "=": alone, "--" would end switch parsing
      // and "-" would be a plain argument.
      {"", "", "--="},
      {"--", "", "--="},
      {"-", "", "-="},
      // So does a name that trimming would shorten.
      {"k\t", "", "--k\t="},
      {"--k ", "", "--k ="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandLine cl(CommandLine::NO_PROGRAM);
    cl.AppendSwitchNative(c.name, c.value);
    // The leading empty string is the program slot of a NO_PROGRAM command line.
    EXPECT_THAT(cl.argv(), ElementsAre("", c.rendered));

    // The rendered form parses back to the same switch.
    CommandLine reparsed(cl.argv());
    EXPECT_EQ(cl.GetSwitches(), reparsed.GetSwitches());
    EXPECT_THAT(reparsed.GetArgs(), IsEmpty());
  }
}

// If the empty name were stored as a bare "--", the second parse would stop there and return "--a"
// as an argument rather than a switch.
TEST(CommandLineTest, EmptyNamedSwitchDoesNotSwallowLaterSwitches) {
  CommandLine cl(StringVector{"p", "--=", "--a", "x"});
  CommandLine reparsed(cl.argv());
  EXPECT_THAT(reparsed.GetSwitches(), ElementsAre(Pair("", ""), Pair("a", "")));
  EXPECT_THAT(reparsed.GetArgs(), ElementsAre("x"));
  EXPECT_EQ("p --= --a x", cl.GetCommandLineString());
}

// The vector records each setting while the map holds the last value, so k shows up twice in
// argv() but reads as "2". The prefix given, "-k" or "--k", does not make a different switch.
TEST(CommandLineTest, SwitchSetTwiceKeepsBothFormsUntilRemoved) {
  CommandLine cl(StringVector{"p", "arg"});
  cl.AppendSwitchASCII("k", "1");
  cl.AppendSwitch("other");
  cl.AppendSwitchASCII("-k", "2");
  EXPECT_THAT(cl.argv(), ElementsAre("p", "--k=1", "--other", "-k=2", "arg"));
  EXPECT_EQ("2", cl.GetSwitchValueASCII("k"));

  cl.RemoveSwitch("k");
  EXPECT_THAT(cl.argv(), ElementsAre("p", "--other", "arg"));
  EXPECT_FALSE(cl.HasSwitch("k"));
  EXPECT_THAT(cl.GetArgs(), ElementsAre("arg"));

  // A name the map lacks leaves the vector alone, even where an entry would
  // match it.
  cl.AppendArg("--other");
  cl.RemoveSwitch("nothing");
  cl.RemoveSwitch("other");
  EXPECT_THAT(cl.argv(), ElementsAre("p", "arg", "--other"));
}

// The three forms of a differ in prefix and value, yet all reduce to the name a once the prefix
// and everything from the first "=" are cut. "--ab=1" shares only the first letter and stays.
TEST(CommandLineTest, RemoveSwitchMatchesWholeNamesOnly) {
  CommandLine cl(StringVector{"p", "--ab=1", "--a=2", "--a", "-a=x=y"});
  cl.RemoveSwitch("a");
  EXPECT_THAT(cl.argv(), ElementsAre("p", "--ab=1"));
  EXPECT_THAT(cl.GetSwitches(), ElementsAre(Pair("ab", "1")));
}

// The first "--" is the terminator; the second comes after parsing of switches has ended and is an
// ordinary argument.
TEST(CommandLineTest, ArgsDropOnlyTheFirstTerminator) {
  CommandLine cl(StringVector{"p", "a", "--", "b", "--", "c"});
  EXPECT_THAT(cl.GetArgs(), ElementsAre("a", "b", "--", "c"));
}

TEST(CommandLineTest, CopySwitchesFromTakesTheNamedOnesInOrder) {
  CommandLine source(StringVector{"p", "--a=1", "--b", "--c=3"});
  CommandLine target(CommandLine::NO_PROGRAM);
  // The result follows the order of this array, not that of the source, and "missing" is skipped
  // without leaving an entry.
  const char* const kNames[] = {"c", "missing", "a"};
  target.CopySwitchesFrom(source, kNames, 3);
  EXPECT_THAT(target.argv(), ElementsAre("", "--c=3", "--a=1"));
  EXPECT_FALSE(target.HasSwitch("b"));
}

TEST(CommandLineTest, AppendArgumentsParsesTheOtherAgain) {
  CommandLine other(StringVector{"/other", "--s=1", "x", "--", "--t"});
  CommandLine cl(StringVector{"/mine", "--m", "y"});
  cl.AppendArguments(other, /*include_program=*/false);
  EXPECT_EQ(FilePath("/mine"), cl.GetProgram());
  // "--s=1" goes in behind "--m" and ahead of "y", although "y" was there first. The "--" from the
  // other command line moves along as an argument, which keeps "--t" from becoming a switch.
  EXPECT_THAT(cl.argv(),
              ElementsAre("/mine", "--m", "--s=1", "y", "x", "--", "--t"));
  EXPECT_THAT(cl.GetArgs(), ElementsAre("y", "x", "--t"));

  cl.AppendArguments(other, /*include_program=*/true);
  EXPECT_EQ(FilePath("/other"), cl.GetProgram());

  // Appending a command line to itself reads a copy of its own vector.
  CommandLine self(StringVector{"p", "--a", "x"});
  self.AppendArguments(self, /*include_program=*/false);
  // The copy holds one switch and one argument, so each is added exactly once; the loop does not
  // run on into the entries it has just added.
  EXPECT_THAT(self.argv(), ElementsAre("p", "--a", "--a", "x", "x"));
}

TEST(CommandLineTest, PrependWrapperKeepsQuotedTokensWhole) {
  CommandLine cl(StringVector{"/bin/tool", "--s", "arg"});
  cl.PrependWrapper("");
  EXPECT_THAT(cl.argv(), ElementsAre("/bin/tool", "--s", "arg"));

  // Leading, trailing and separating blanks produce no tokens. The blank inside the single quotes
  // does not split, and the quotes stay part of the token.
  cl.PrependWrapper("  ab 'c d' e ");
  EXPECT_THAT(cl.argv(),
              ElementsAre("ab", "'c d'", "e", "/bin/tool", "--s", "arg"));
  // Three tokens moved "arg" from index 2 to 5, and GetArgs still finds it because the start index
  // moved by three as well.
  EXPECT_THAT(cl.GetArgs(), ElementsAre("arg"));
}

// Expected strings are escaped twice, once for C++ and once by the renderer. In the last row, two
// backslashes and a quote render as five backslashes and a quote: two doubled to four, plus the
// one that escapes the quote.
TEST(CommandLineTest, QuotingOfArguments) {
  struct {
    const char* arg;
    const char* rendered;
  } kCases[] = {
      {"plain", "plain"},
      {"a b", "\"a b\""},
      {"tab\there", "tab\there"},  // only blanks, backslashes and quotes
      {"a\\b", "\"a\\b\""},        // an inner run stays as it is
      {"ends\\", "\"ends\\\\\""},  // a run before the closing quote doubles
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // n backslashes + quote: 2n + 1
      {"\\\\\"", "\"\\\\\\\\\\\"\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arg);
    CommandLine cl(FilePath("p"));
    cl.AppendArg(c.arg);
    EXPECT_EQ(c.rendered, cl.GetArgumentsString());
    EXPECT_EQ(std::string("p ") + c.rendered, cl.GetCommandLineString());
  }
}

TEST(CommandLineTest, RenderingQuotesProgramValuesAndNames) {
  CommandLine cl(FilePath("/Applications/My App/tool"));
  cl.AppendSwitchASCII("path", "a b");
  // The name and its prefix are quoted as one piece and the "=v" follows outside the quotes,
  // whereas for path only the value needs quoting.
  cl.AppendSwitchASCII("name with blank", "v");
  cl.AppendSwitch("flag");
  cl.AppendArg("--");
  cl.AppendArg("--after");
  cl.AppendArg("x y");
  EXPECT_EQ(
      "\"/Applications/My App/tool\" --path=\"a b\" \"--name with blank\"=v "
      "--flag -- --after \"x y\"",
      cl.GetCommandLineString());

  // No arguments: the program alone, no trailing blank.
  EXPECT_EQ("p", CommandLine(FilePath("p")).GetCommandLineString());
  // An empty argument renders as nothing.
  CommandLine empty_arg(FilePath("p"));
  empty_arg.AppendArg("");
  empty_arg.AppendArg("x");
  // The blank is the separator between the two entries; the empty one contributes no text of its
  // own.
  EXPECT_EQ(" x", empty_arg.GetArgumentsString());
}

TEST(CommandLineTest, CopiesAreIndependent) {
  CommandLine original(StringVector{"p", "--a=1", "x"});
  CommandLine copy(original);
  // The copy has its own map and vector, so the new switch must not show up in the original.
  copy.AppendSwitch("b");
  EXPECT_FALSE(original.HasSwitch("b"));

  CommandLine assigned(CommandLine::NO_PROGRAM);
  assigned = original;
  EXPECT_EQ(original.argv(), assigned.argv());
  EXPECT_EQ(original.GetSwitches(), assigned.GetSwitches());
  EXPECT_EQ(original.raw_argv(), assigned.raw_argv());
  EXPECT_THAT(assigned.GetArgs(), ElementsAre("x"));
}

TEST(CommandLineTest, ProcessWideInstanceIsCreatedOnce) {
  // The instance outlives a single test, so anything set earlier in this process is cleared before
  // the null checks.
  CommandLine::Reset();
  EXPECT_FALSE(CommandLine::InitializedForCurrentProcess());
  EXPECT_EQ(nullptr, CommandLine::ForCurrentProcess());

  const char* const first[] = {"first", "--v=1"};
  const char* const second[] = {"second"};
  EXPECT_TRUE(CommandLine::Init(2, first));
  // The second call must leave the first command line in place, which the program and the value of
  // v confirm below.
  EXPECT_FALSE(CommandLine::Init(1, second));
  // An assertion rather than an expectation, because the next lines dereference the pointer.
  ASSERT_TRUE(CommandLine::InitializedForCurrentProcess());
  EXPECT_EQ(FilePath("first"), CommandLine::ForCurrentProcess()->GetProgram());
  EXPECT_EQ("1", CommandLine::ForCurrentProcess()->GetSwitchValueASCII("v"));

  // Leaves no instance behind for tests that run afterwards in the same process.
  CommandLine::Reset();
  EXPECT_FALSE(CommandLine::InitializedForCurrentProcess());
}

}  // namespace
}  // namespace base
