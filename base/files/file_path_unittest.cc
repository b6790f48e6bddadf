/*
 * Pins what FilePath operations return, largely through tables whose rows a loop feeds to the
 * operation, with a trace naming the row that fails. Two tests use no fixed answers: they build
 * every short path over three characters and compare the operation with a result worked out from
 * simpler ones, so DirName, BaseName, GetComponents and Append must stay consistent with one
 * another. The pickle tests cover both the written bytes and the refusal of damaged input. The
 * last tests follow the case-insensitive comparison upwards, from the folding table through the
 * comparison of decomposed text to extension matching. No state passes from one test to another.
 */
#include "base/files/file_path.h"

#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/internal/hfs_lower_case_table.h"
#include "base/pickle.h"

namespace base {
namespace {

// One row for an operation that takes just the path. Both texts are C strings, so a text holding a
// NUL cannot be put in such a table and is built with an explicit length instead.
struct UnaryCase {
  const char* input;
  const char* expected;
};

struct BinaryCase {
  const char* first;
  const char* second;
  const char* expected;
};

// The length argument matters: without it std::string itself would stop at the NUL and the cut in
// FilePath would go untested. With "\0y" nothing is left to append, so "x" stays as it is. With
// "\0b" the result is "a." and not "a": the extension counts as non-empty, so its dot is added,
// and the text is cut after that.
TEST(FilePathTest, ConstructionCutsTextAtFirstNul) {
  const std::string text("a/b\0c/d", 7);
  EXPECT_EQ("a/b", FilePath(text).value());
  EXPECT_EQ("a/b", FilePath::FromUTF8Unsafe(text).value());
  EXPECT_EQ("x", FilePath("x").Append(std::string("\0y", 2)).value());
  EXPECT_EQ("a.", FilePath("a").AddExtension(std::string("\0b", 2)).value());
}

// Exactly two slashes are a root of their own, but three or more collapse to one: "///" gives "/".
// In "//a/" just the trailing slash goes and the leading pair stays.
TEST(FilePathTest, StripTrailingSeparatorsButKeepsDoubleSlashRoot) {
  const UnaryCase cases[] = {
      {"", ""},        {"/", "/"},        {"//", "//"}, {"///", "/"},
      {"////", "/"},   {"a/", "a"},       {"a//", "a"}, {"/a/", "/a"},
      {"//a/", "//a"}, {"a/b///", "a/b"}, {"a", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, FilePath(c.input).StripTrailingSeparators().value());
  }
}

// The roots "/" and "//" and the relative ".." end differently: a root is its own parent, while
// ".." gives "." because the text is not resolved. "///a" gives "//", although "///" alone strips
// to "/".
TEST(FilePathTest, DirName) {
  const UnaryCase cases[] = {
      {"", "."},     {"a", "."},     {"a/b", "a"},       {"a/b/", "a"},
      {"a//b", "a"}, {"/a", "/"},    {"/", "/"},         {"//", "//"},
      {"//a", "//"}, {"///a", "//"}, {"/a/b/c", "/a/b"}, {"a/b//", "a"},
      {"./a", "."},  {"..", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, FilePath(c.input).DirName().value());
  }
}

// Trailing separators are dropped before the last component is taken, so "/a/b/" gives "b". A path
// made only of separators has no name and yields its stripped root, which is the case where a base
// name contains "/".
TEST(FilePathTest, BaseName) {
  const UnaryCase cases[] = {
      {"", ""},     {"a", "a"},   {"a/b", "b"},   {"a/", "a"},  {"/", "/"},
      {"//", "//"}, {"///", "/"}, {"/a/b/", "b"}, {"//a", "a"}, {"a//b", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, FilePath(c.input).BaseName().value());
  }
}

// A lone "." yields no components, yet the "." inside "a/./b" is kept, so the list is not a
// normalized path. Doubled separators between names add no empty component.
TEST(FilePathTest, GetComponentsPutsRootFirst) {
  struct {
    const char* input;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {".", {}},
      {"/", {"/"}},
      {"/a/b", {"/", "a", "b"}},
      {"a/b", {"a", "b"}},
      {"//a", {"//", "a"}},
      {"a/./b", {"a", ".", "b"}},
      {"..", {".."}},
      {"/a//b/", {"/", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The vector starts with an old entry to show that GetComponents clears it before filling.
    std::vector<std::string> components = {"stale"};
    FilePath(c.input).GetComponents(&components);
    EXPECT_EQ(c.expected, components);
  }
}

// The components are what repeatedly taking the base name and the
// directory name yields, for every short path over "/", "." and a letter.
TEST(FilePathTest, GetComponentsAgreesWithDirNameAndBaseName) {
  const char kAlphabet[] = {'/', '.', 'a'};
  std::vector<std::string> paths = {""};
  // Between begin and end lie the paths of the previous length; each is extended by every
  // character. The end is taken before the inner loop because the vector grows meanwhile. Lengths
  // 0 to 7 give 1 + 3 + 9 + ... + 2187 = 3280 paths.
  for (size_t begin = 0, length = 1; length <= 7; ++length) {
    const size_t end = paths.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : kAlphabet)
        paths.push_back(paths[i] + c);
    }
    begin = end;
  }
  for (const std::string& text : paths) {
    SCOPED_TRACE(text);
    std::vector<std::string> expected;
    if (!text.empty()) {
      FilePath current(text);
      // Climbs until DirName returns its own input, which happens at "/", "//" and ".". Names are
      // met last to first, hence the insertion at the front. For "./" the first step records "."
      // and moves to ".", giving one component, whereas "./a" records just "a".
      for (; current != current.DirName(); current = current.DirName()) {
        const std::string base = current.BaseName().value();
        // A base name made only of separators belongs to the root, which is added once after the
        // loop; without this test it could be listed twice.
        if (base.find_first_not_of('/') != std::string::npos)
          expected.insert(expected.begin(), base);
      }
      const std::string root = current.BaseName().value();
      // Ending at "." means the path is relative, and that implied directory is not a component.
      if (!root.empty() && root != ".")
        expected.insert(expected.begin(), root);
    }
    std::vector<std::string> components;
    FilePath(text).GetComponents(&components);
    EXPECT_EQ(expected, components);
  }
}

// Components are compared whole, so "/a" is no parent of "/ab/c" although the text is a prefix.
// Equal paths fail because the prefix must be strict, and "" and "." fail because they have no
// components. A refused pair leaves the output empty, and IsParent has to give the same answer.
TEST(FilePathTest, AppendRelativePathNeedsStrictComponentPrefix) {
  struct {
    const char* parent;
    const char* child;
    bool is_parent;
    const char* relative;
  } cases[] = {
      {"/a", "/a/b/c", true, "b/c"}, {"/", "/a", true, "a"},
      {"/a", "/a", false, ""},       {"/a", "/ab/c", false, ""},
      {"/a/b", "/a", false, ""},     {".", "a", false, ""},
      {".", "./a", false, ""},       {"", "a", false, ""},
      {"/A", "/a/b", false, ""},     {"a/b", "a/b/c/d", true, "c/d"},
      {"/a/", "/a/b", true, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " " + c.child);
    FilePath relative;
    EXPECT_EQ(c.is_parent, FilePath(c.parent).AppendRelativePath(
                               FilePath(c.child), &relative));
    EXPECT_EQ(c.relative, relative.value());
    EXPECT_EQ(c.is_parent, FilePath(c.parent).IsParent(FilePath(c.child)));
  }
}

// For every short parent and child over "/", "." and a letter, the result
// and the output are what comparing the components gives.
TEST(FilePathTest, AppendRelativePathAgreesWithComponents) {
  const char kAlphabet[] = {'/', '.', 'a'};
  std::vector<std::string> paths = {""};
  for (size_t begin = 0, length = 1; length <= 6; ++length) {
    const size_t end = paths.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : kAlphabet)
        paths.push_back(paths[i] + c);
    }
    begin = end;
  }
  for (const std::string& parent_text : paths) {
    // Parents stop at 4 characters to bound the work: 121 parents against 1093 children, each with
    // two outputs, is 264506 calls.
    if (parent_text.size() > 4)
      continue;
    const FilePath parent(parent_text);
    std::vector<std::string> parent_components;
    parent.GetComponents(&parent_components);
    for (const std::string& child_text : paths) {
      const FilePath child(child_text);
      std::vector<std::string> child_components;
      child.GetComponents(&child_components);
      // The model answer: a parent needs at least one component and fewer than the child. The loop
      // below clears the flag at the first component that differs and then stops.
      bool expected = !parent_components.empty() &&
                      parent_components.size() < child_components.size();
      for (size_t i = 0; expected && i < parent_components.size(); ++i)
        expected = parent_components[i] == child_components[i];
      // The second output ends in a separator, which Append has to strip before joining, so "o/"
      // and "a" give "o/a".
      for (const char* output_text : {"", "o/"}) {
        FilePath expected_output(output_text);
        // When the pair is not parent and child this loop does not run, so the expected output
        // stays the starting text and a failed call must leave its output untouched.
        for (size_t i = parent_components.size();
             expected && i < child_components.size(); ++i) {
          // Joining follows the rules of Append, including the one for ".": for "/" and "/./a"
          // with an empty output, the first step gives "." and the second replaces it with "a",
          // not "./a".
          expected_output = expected_output.Append(child_components[i]);
        }
        FilePath output(output_text);
        // The call has to come first in the condition, since it fills the output that the second
        // half reads. The message is built just for a failing pair.
        if (expected != parent.AppendRelativePath(child, &output) ||
            expected_output != output) {
          ADD_FAILURE() << "'" << parent_text << "' '" << child_text << "' '"
                        << output_text << "' gave '" << output << "'";
        }
      }
    }
  }
}

TEST(FilePathTest, AppendRelativePathAddsToNonEmptyOutput) {
  FilePath output("/base");
  EXPECT_TRUE(FilePath("/a").AppendRelativePath(FilePath("/a/b/c"), &output));
  EXPECT_EQ("/base/b/c", output.value());

  // The output may be the child itself.
  FilePath child("/a/some-long-component/and-another-one");
  // Here the path being read is also the one being extended. Growing a string can move its buffer,
  // so the components must be copied out before the first append; views into the child would
  // dangle.
  EXPECT_TRUE(FilePath("/a").AppendRelativePath(child, &child));
  EXPECT_EQ(
      "/a/some-long-component/and-another-one/some-long-component/"
      "and-another-one",
      child.value());
}

// Separators are stripped even when nothing is appended, so "a//" with "" gives "a". An empty path
// takes the component without a separator, since "/x" would turn a relative path into an absolute
// one.
TEST(FilePathTest, Append) {
  const BinaryCase cases[] = {
      {".", "x", "x"},     {"/", "x", "/x"},
      {"a/", "x", "a/x"},  {"a", "", "a"},
      {"a//", "", "a"},    {"", "x", "x"},
      {"a", "/b", "a//b"}, {"//", "x", "//x"},
      {".", "", "."},      {"a/b", "c/d", "a/b/c/d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    // A C string selects the StringPieceType overload because the FilePath constructor is
    // explicit; the next line covers the other overload.
    EXPECT_EQ(c.expected, FilePath(c.first).Append(c.second).value());
    EXPECT_EQ(c.expected, FilePath(c.first).Append(FilePath(c.second)).value());
    EXPECT_EQ(c.expected, FilePath(c.first).AppendASCII(c.second).value());
  }
}

// A backslash is an ordinary character here. The empty path gets no trailing separator, as that
// would make it the root "/".
TEST(FilePathTest, SeparatorQueries) {
  EXPECT_TRUE(FilePath::IsSeparator('/'));
  EXPECT_FALSE(FilePath::IsSeparator('\\'));
  EXPECT_TRUE(FilePath("/a").IsAbsolute());
  EXPECT_FALSE(FilePath("a/b").IsAbsolute());
  EXPECT_FALSE(FilePath("").IsAbsolute());
  EXPECT_TRUE(FilePath("a/").EndsWithSeparator());
  EXPECT_FALSE(FilePath("a").EndsWithSeparator());
  EXPECT_FALSE(FilePath("").EndsWithSeparator());
  EXPECT_EQ("a/", FilePath("a").WithTrailingSeparator().value());
  EXPECT_EQ("a/", FilePath("a/").WithTrailingSeparator().value());
  EXPECT_EQ("", FilePath("").WithTrailingSeparator().value());
}

// What counts is the whole component: "..a" and "b..." contain two dots but also a letter, so they
// are plain names. "..." and "..\t" hold nothing but dots and blanks and are reported, even though
// neither is exactly "..".
TEST(FilePathTest, ReferencesParent) {
  struct {
    const char* input;
    bool expected;
  } cases[] = {
      {"..", true},       {"a/../b", true},   {"a/.../b", true},
      {"a/ ../b", true},  {"a/..\t/b", true}, {"...", true},
      {"a/..b/c", false}, {"a/b...", false},  {"a/b", false},
      {".", false},       {"a/./b", false},   {"..a", false},
      {"/..", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, FilePath(c.input).ReferencesParent());
  }
}

// What precedes ".gz" joins the extension when it is "tar" or the short "b", but not "hello", and
// an empty part, as in "a..gz", does not count. Before ".c" the same "b" stays in the name. Dots
// in a directory name are ignored, so "x.tar/a.gz" has just ".gz".
TEST(FilePathTest, Extensions) {
  struct {
    const char* input;
    const char* extension;
    const char* final_extension;
    const char* without_extension;
    const char* without_final_extension;
  } cases[] = {
      {"a.tar.gz", ".tar.gz", ".gz", "a", "a.tar"},
      {"a.b.gz", ".b.gz", ".gz", "a", "a.b"},
      {"abcdef.tar.gz", ".tar.gz", ".gz", "abcdef", "abcdef.tar"},
      {"a.hello.gz", ".gz", ".gz", "a.hello", "a.hello"},
      {"a.tar.GZ", ".tar.GZ", ".GZ", "a", "a.tar"},
      {"a.user.js", ".user.js", ".js", "a", "a.user"},
      {"a.USER.JS", ".USER.JS", ".JS", "a", "a.USER"},
      {"a.b.c", ".c", ".c", "a.b", "a.b"},
      {"a.tar.bz2", ".tar.bz2", ".bz2", "a", "a.tar"},
      {"a..gz", ".gz", ".gz", "a.", "a."},
      {".profile", ".profile", ".profile", "", ""},
      {"dir/.profile", ".profile", ".profile", "dir/", "dir/"},
      {".", "", "", ".", "."},
      {"..", "", "", "..", ".."},
      {"a", "", "", "a", "a"},
      {"", "", "", "", ""},
      {"x.d/file", "", "", "x.d/file", "x.d/file"},
      {"x.tar/a.gz", ".gz", ".gz", "x.tar/a", "x.tar/a"},
      {"/a/b.txt", ".txt", ".txt", "/a/b", "/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const FilePath path(c.input);
    EXPECT_EQ(c.extension, path.Extension());
    EXPECT_EQ(c.final_extension, path.FinalExtension());
    EXPECT_EQ(c.without_extension, path.RemoveExtension().value());
    EXPECT_EQ(c.without_final_extension, path.RemoveFinalExtension().value());
  }
}

// An empty result signals that there was no usable name to change: "dir/.." loses its directory
// too. Without an extension the suffix goes at the end, so "a" gives "a_x".
TEST(FilePathTest, InsertBeforeExtension) {
  const BinaryCase cases[] = {
      {"a.tar.gz", " (1)", "a (1).tar.gz"},
      {"a.txt", "_x", "a_x.txt"},
      {"a", "_x", "a_x"},
      {"", "_x", ""},
      {".", "_x", ""},
      {"dir/..", "_x", ""},
      {"a.txt", "", "a.txt"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    EXPECT_EQ(c.expected,
              FilePath(c.first).InsertBeforeExtension(c.second).value());
    EXPECT_EQ(c.expected,
              FilePath(c.first).InsertBeforeExtensionASCII(c.second).value());
  }
}

// Replacing drops the whole double extension, so "a.tar.gz" with "zip" gives "a.zip", while adding
// keeps it. An empty or "." extension makes replacing a plain removal: "a.txt" becomes "a", then
// nothing is added.
TEST(FilePathTest, AddAndReplaceExtension) {
  struct {
    const char* input;
    const char* extension;
    const char* added;
    const char* replaced;
  } cases[] = {
      {"a.", "txt", "a.txt", "a.txt"},
      {"a", "txt", "a.txt", "a.txt"},
      {"a", ".txt", "a.txt", "a.txt"},
      {"a.tar.gz", "zip", "a.tar.gz.zip", "a.zip"},
      {"a.txt", "", "a.txt", "a"},
      {"a.txt", ".", "a.txt", "a"},
      {"", "txt", "", ""},
      {".", "txt", "", ""},
      {"..", "txt", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " + " + c.extension);
    EXPECT_EQ(c.added, FilePath(c.input).AddExtension(c.extension).value());
    EXPECT_EQ(c.added,
              FilePath(c.input).AddExtensionASCII(c.extension).value());
    EXPECT_EQ(c.replaced,
              FilePath(c.input).ReplaceExtension(c.extension).value());
  }
}

TEST(FilePathTest, PickleRoundTripsEveryText) {
  const std::string kTexts[] = {
      "",
      "/",
      "a/b",
      "//a/",
      "/tmp/\xC3\xA9t\xC3\xA9/ \n\t",
      "\xFF\xFE not UTF-8",
      std::string(300, 'x') + "/long",
  };
  Pickle pickle;
  for (const std::string& text : kTexts)
    FilePath(text).WriteToPickle(&pickle);

  PickleIterator iter(pickle);
  // Fields come back in the order they were written. The path starts as "before" so that a
  // successful read of the empty text is told apart from one that changed nothing.
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    FilePath path("before");
    // Stops the test on failure, since later reads would no longer line up with their texts.
    ASSERT_TRUE(path.ReadFromPickle(&iter));
    EXPECT_EQ(text, path.value());
  }
  FilePath path("after");
  EXPECT_FALSE(path.ReadFromPickle(&iter));
  EXPECT_EQ("after", path.value());
}

// A path and a plain string must produce identical pickles, so either can be read as the other.
TEST(FilePathTest, PickleFormIsTheStringField) {
  Pickle from_path;
  FilePath("ab").WriteToPickle(&from_path);
  Pickle from_string;
  from_string.WriteString("ab");
  // Sizes are asserted first because memcmp reads the same number of bytes from both buffers.
  ASSERT_EQ(from_string.size(), from_path.size());
  EXPECT_EQ(0, memcmp(from_string.data(), from_path.data(), from_path.size()));
}

// Bytes from elsewhere: a bad field is a failed read, never a crash or a
// read outside the message.
TEST(FilePathTest, ReadFromPickleRefusesBadFields) {
  // The first word is the payload size in bytes, the second the text length, then comes the text,
  // with words laid out in little-endian order. In "length beyond the payload" the payload of 8
  // leaves 4 bytes for text after the length word, but 5 are claimed. In "sizes that do not add
  // up" the header says 9 while 12 - 4 = 8 bytes follow.
  struct {
    const char* name;
    std::vector<uint32_t> words;  // The whole pickle, header first.
    size_t size;                  // Bytes of `words` in the pickle.
    bool keeps_path;
  } cases[] = {
      {"no field", {0}, 4, true},
      {"length only", {4, 3}, 8, true},
      {"length beyond the payload", {8, 5, 0x00636261}, 12, true},
      {"oversized length", {8, 0x7FFFFFFF, 0x00636261}, 12, true},
      {"negative length", {8, 0xFFFFFFFF, 0x00636261}, 12, true},
      {"truncated length", {2, 0}, 6, true},
      {"sizes that do not add up", {9, 1, 0x61}, 12, true},
      // "a", NUL, "b": read, but refused; the path keeps the text.
      {"embedded NUL", {8, 3, 0x00620061}, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size comes from the row and not from the vector, so a pickle can end inside a word:
    // "truncated length" passes 6 of its 8 bytes.
    Pickle pickle(reinterpret_cast<const char*>(c.words.data()), c.size);
    PickleIterator iter(pickle);
    FilePath path("kept");
    EXPECT_FALSE(path.ReadFromPickle(&iter));
    if (c.keeps_path)
      EXPECT_EQ("kept", path.value());
    else
      EXPECT_EQ(std::string("a\0b", 3), path.value());
  }
}

// MaybeAsASCII is all or nothing: one accented letter empties the whole result. The two bytes C3
// A9 become a single UTF-16 unit and convert back to the same bytes, and text coming from UTF-16
// is cut at its NUL as well.
TEST(FilePathTest, TextConversions) {
  const FilePath ascii("dir/file.txt");
  EXPECT_EQ("dir/file.txt", ascii.MaybeAsASCII());
  EXPECT_EQ("dir/file.txt", ascii.AsUTF8Unsafe());
  EXPECT_EQ(u"dir/file.txt", ascii.AsUTF16Unsafe());

  const FilePath accented("caf\xC3\xA9");
  EXPECT_EQ("", accented.MaybeAsASCII());
  EXPECT_EQ(u"caf\u00E9", accented.AsUTF16Unsafe());
  EXPECT_EQ("caf\xC3\xA9", FilePath::FromUTF16Unsafe(u"caf\u00E9").value());
  EXPECT_EQ("a", FilePath::FromUTF16Unsafe(std::u16string(u"a\0b", 3)).value());

  EXPECT_EQ("a/b", FilePath("a/b").NormalizePathSeparators().value());
  EXPECT_EQ("a\\b", FilePath("a\\b").NormalizePathSeparatorsTo('/').value());
}

TEST(FilePathTest, OrderIsByteOrderOfText) {
  // The walk's output order relies on this: "a.b" < "a/x" < "a0".
  EXPECT_LT(FilePath("/d/a.b"), FilePath("/d/a/x"));
  // The order follows from the bytes "." 0x2E, "/" 0x2F and "0" 0x30, so names continuing with "."
  // sort before the contents of the directory, and names continuing with "0" after them.
  EXPECT_LT(FilePath("/d/a/x"), FilePath("/d/a0"));
  EXPECT_LT(FilePath("a"), FilePath("ab"));
  EXPECT_LT(FilePath("Z"), FilePath("a"));
  // std::string compares its characters as unsigned, so 0xC3 sorts above "a" (0x61) even where
  // char is signed.
  EXPECT_LT(FilePath("a"), FilePath("\xC3\xA9"));
  EXPECT_EQ(FilePath("a/b"), FilePath("a/b"));
  // Equality is textual too: a trailing separator makes a different path, so strip both sides
  // before comparing directories.
  EXPECT_NE(FilePath("a/b"), FilePath("a/b/"));

  std::ostringstream out;
  out << FilePath("x/y");
  EXPECT_EQ("x/y", out.str());
}

// The table has two levels: the high byte of a code unit selects a page offset among the first 256
// entries, and the low byte is added to it. "A" is 0x0041, so its entry is at 0x0100 + 0x41 =
// 0x0141 and holds "a". A final index of 0x0AFF means 2816 entries: the index and ten pages.
TEST(FilePathTest, HFSTablePinsKnownEntries) {
  using internal::kHFSLowerCaseTable;
  // High-byte index: page offsets for 0x00, 0x01 and 0x20, none for 0x02.
  EXPECT_EQ(0x0100, kHFSLowerCaseTable[0x00]);
  EXPECT_EQ(0x0200, kHFSLowerCaseTable[0x01]);
  EXPECT_EQ(0x0000, kHFSLowerCaseTable[0x02]);
  const uint16_t page00 = kHFSLowerCaseTable[0x00];
  EXPECT_EQ(0xFFFF, kHFSLowerCaseTable[page00 + 0x00]);
  EXPECT_EQ('a', kHFSLowerCaseTable[page00 + 'A']);
  EXPECT_EQ('a', kHFSLowerCaseTable[page00 + 'a']);
  EXPECT_EQ(0x00E6, kHFSLowerCaseTable[page00 + 0xC6]);  // Æ -> æ
  const uint16_t page20 = kHFSLowerCaseTable[0x20];
  // An offset of 0 means there is no page; the lookups below would then read the index itself, so
  // the test stops here.
  ASSERT_NE(0, page20);
  EXPECT_EQ(0x0000, kHFSLowerCaseTable[page20 + 0x0D]);  // ZWJ is ignored.
  EXPECT_EQ(0x2000, kHFSLowerCaseTable[page20 + 0x00]);
  const uint16_t pageFF = kHFSLowerCaseTable[0xFF];
  ASSERT_NE(0, pageFF);
  EXPECT_EQ(0xFF41, kHFSLowerCaseTable[pageFF + 0x21]);  // Fullwidth A -> a
  EXPECT_EQ(0xFFFF, kHFSLowerCaseTable[0x0AFF]);  // Last entry of the table.
}

// Both texts must already be decomposed, as no accents are taken apart here. When one text ends
// first it sorts lower. Some literals are split because a hex escape takes in every hex digit that
// follows, so "\x8D" directly before "b" would be read as one number.
TEST(FilePathTest, HFSFastUnicodeCompare) {
  struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"", "", 0},
      {"abc", "ABC", 0},
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      // The zero-width joiner (E2 80 8D) is ignored.
      {"a\xE2\x80\x8D"
       "b",
       "ab", 0},
      // Æ (C3 86) folds to æ (C3 A6).
      {"\xC3\x86", "\xC3\xA6", 0},
      // Fullwidth A (EF BC A1) folds to fullwidth a (EF BD 81).
      {"\xEF\xBC\xA1", "\xEF\xBD\x81", 0},
      // A malformed sequence sorts below every code point.
      {"\xFF", "a", -1},
      {"a", "\xFF", 1},
      // Supplementary code points (four-byte sequences) compare by value.
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},
      {"\xF0\x9F\x98\x80", "a", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(c.expected, FilePath::HFSFastUnicodeCompare(c.a, c.b));
  }
  // NUL bytes inside the texts are skipped.
  EXPECT_EQ(0, FilePath::HFSFastUnicodeCompare(std::string("a\0b", 3), "ab"));
}

// In the first accented row C3 A9 is decomposed to "e" and CC 81, matching the other side. Text
// that is not UTF-8 has no decomposed form and is compared by bytes up to the shorter length: FF
// "ab" against FF "a" covers 2 bytes and gives 0, so there a 0 does not mean equal texts.
TEST(FilePathTest, CompareIgnoreCaseFollowsHFSPlus) {
  struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"abc", "ABC", 0},
      {"abc", "abd", -1},
      {"ABD", "abc", 1},
      // A precomposed letter equals its decomposed form, in either case.
      {"caf\xC3\xA9", "cafe\xCC\x81", 0},
      {"CAF\xC3\x89", "cafe\xCC\x81", 0},
      // The zero-width joiner is ignored.
      {"a\xE2\x80\x8D"
       "b",
       "AB", 0},
      // Text that is not UTF-8 falls back to the bytes of the common length.
      {"\xFF"
       "a",
       "\xFF"
       "b",
       -1},
      {"\xFF"
       "b",
       "\xFF"
       "a",
       1},
      {"\xFF"
       "ab",
       "\xFF"
       "a",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(c.expected, FilePath::CompareIgnoreCase(c.a, c.b));
  }
}

// The whole Extension() is compared, so "a.tar.gz" matches ".tar.gz" in any case but not ".gz". A
// name without an extension matches the empty text and not ".".
TEST(FilePathTest, MatchesExtensionIgnoresCase) {
  EXPECT_TRUE(FilePath("a.txt").MatchesExtension(".TXT"));
  EXPECT_TRUE(FilePath("a.tar.gz").MatchesExtension(".TAR.GZ"));
  EXPECT_FALSE(FilePath("a.tar.gz").MatchesExtension(".gz"));
  EXPECT_FALSE(FilePath("a.txt").MatchesExtension(".tx"));
  EXPECT_FALSE(FilePath("a").MatchesExtension("."));
  EXPECT_TRUE(FilePath("a").MatchesExtension(""));
}

// The decomposed form is longer than its source: "caf" with C3 A9 is 5 bytes and becomes 6. An
// empty result stands for failure as well as for empty input, which is why CompareIgnoreCase
// handles empty texts before converting.
TEST(FilePathTest, DecomposedFormAndDisplayText) {
  EXPECT_EQ("cafe\xCC\x81", FilePath::GetHFSDecomposedForm("caf\xC3\xA9"));
  EXPECT_EQ("", FilePath::GetHFSDecomposedForm("bad\xFF"));
  EXPECT_EQ("", FilePath::GetHFSDecomposedForm(""));

  // Display text keeps the letter precomposed, and a code point above U+FFFF becomes a surrogate
  // pair. One malformed byte empties the whole result instead of dropping just that byte.
  EXPECT_EQ(u"caf\u00E9", FilePath("caf\xC3\xA9").AsDisplayText16());
  EXPECT_EQ(u"\U0001F600", FilePath("\xF0\x9F\x98\x80").AsDisplayText16());
  EXPECT_EQ(u"", FilePath("bad\xFF").AsDisplayText16());
}

}  // namespace
}  // namespace base
