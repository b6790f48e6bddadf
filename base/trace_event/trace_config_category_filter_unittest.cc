/*
 * Checks the category filter from its reading to its writing: text or a dictionary becomes the
 * three pattern lists, the lists decide which groups and single names are on, and then go back to
 * text or a dictionary. The tests share no state; each builds its own filters, mostly through
 * FromString. Text fixtures keep the cases short, so a change to how the string form is split
 * shows up in the matching and merging tests as well as in the one on splitting.
 */
#include "base/trace_event/trace_config_category_filter.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace base {
namespace trace_event {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Serves in the table below both as a filter and as a group name, so the same text has to match
// itself as a pattern without wildcards.
constexpr char kMemoryInfra[] = "disabled-by-default-memory-infra";

// InitializeFromString appends to what a filter already holds, so starting from a fresh one makes
// the result hold the patterns of `text` alone.
TraceConfigCategoryFilter FromString(const std::string& text) {
  TraceConfigCategoryFilter filter;
  filter.InitializeFromString(text);
  return filter;
}

// Each row pairs a filter string with a group name and the expected answer. The order of a group's
// members can matter: with "-base", "base,disabled-by-default-x" is off while
// "disabled-by-default-x,base" is on. An included pattern wins over an equal excluded one, as
// "base,-base" shows.
TEST(TraceConfigCategoryFilterTest, GroupsAreOnByTheirMembers) {
  struct {
    const char* filter;
    const char* group;
    bool enabled;
  } kCases[] = {
      // An empty filter: everything not disabled by default.
      {"", "base", true},
      {"", "base,disabled-by-default-x", true},
      {"", "disabled-by-default-x", false},
      {"", "", false},
      {"", ",,", false},
      // Only excluding.
      {"-base", "toplevel", true},
      {"-base", "base", false},
      {"-base", "base,toplevel", true},
      {"-base", "base,disabled-by-default-x", false},
      // ... but one before an excluded member does not count.
      {"-base", "disabled-by-default-x,base", true},
      {"-base,-toplevel", "toplevel,base", false},
      // Only including: nothing else is on.
      {"base", "base", true},
      {"base", "toplevel,base", true},
      {"base", "toplevel", false},
      {"base,-base", "base", true},
      // Disabled-by-default names switch only themselves on; with nothing
      // included, the rest stays on.
      {kMemoryInfra, kMemoryInfra, true},
      {kMemoryInfra, "base", true},
      {kMemoryInfra, "disabled-by-default-other", false},
      {"disabled-by-default-*", "disabled-by-default-anything", true},
      {"disabled-by-default-*", "base", true},
      {"base,disabled-by-default-*", "toplevel", false},
      {"-disabled-by-default-x", "disabled-by-default-x", false},
      // Patterns: '?' matches zero or one character.
      {"ba*", "base", true},
      {"b?se", "base", true},
      {"b?se", "bse", true},
      {"b?se", "baase", false},
      {"base", "Base", false},
      {"-b*", "base,bar", false},
      {"-b*", "base,toplevel", true},
      // Group names are not trimmed.
      {"toplevel", "base, toplevel", false},
      {"toplevel", "base,toplevel", true},
  };
  for (const auto& c : kCases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace is what tells which row failed.
    SCOPED_TRACE(testing::Message()
                 << "filter '" << c.filter << "' group '" << c.group << "'");
    EXPECT_EQ(c.enabled, FromString(c.filter).IsCategoryGroupEnabled(c.group));
  }
}

// The single-name test asks only whether an included or disabled pattern matches. "toplevel" is
// off in the first filter because nothing names it, not because of "-toplevel". With "-base" the
// two tests even disagree: the group "toplevel" is on, the single category is off.
TEST(TraceConfigCategoryFilterTest, SingleCategoriesIgnoreExclusions) {
  const TraceConfigCategoryFilter filter =
      FromString("base,-toplevel,disabled-by-default-x");
  EXPECT_TRUE(filter.IsCategoryEnabled("base"));
  EXPECT_FALSE(filter.IsCategoryEnabled("toplevel"));
  EXPECT_TRUE(filter.IsCategoryEnabled("disabled-by-default-x"));
  EXPECT_FALSE(filter.IsCategoryEnabled("disabled-by-default-y"));
  // Nothing included: every single name is off.
  EXPECT_FALSE(FromString("-base").IsCategoryEnabled("toplevel"));
}

// Walks one untidy string through the split. Blanks and the tab around a piece go, the empty piece
// between two commas is dropped, a '-' sends the rest to the excluded list and the
// disabled-by-default prefix sends the whole name to the disabled one.
TEST(TraceConfigCategoryFilterTest, TheStringFormIsSplitAndTrimmed) {
  const TraceConfigCategoryFilter filter =
      FromString(" a ,\t-b ,, disabled-by-default-c,-, disabled-by-default-,a");
  // Duplicates are kept, in the order of the text: "a" stands first and last, so it is listed
  // twice.
  EXPECT_THAT(filter.included_categories(), ElementsAre("a", "a"));
  // The bare prefix with nothing after it already counts as a disabled-by-default name.
  EXPECT_THAT(filter.disabled_categories(),
              ElementsAre("disabled-by-default-c", "disabled-by-default-"));
  EXPECT_THAT(filter.excluded_categories(), ElementsAre("b", ""));
  // A lone '-' excludes the empty pattern, which matches nothing.
  EXPECT_TRUE(FromString("-").IsCategoryGroupEnabled("base"));
  // A name shorter than the prefix is a plain one.
  EXPECT_THAT(FromString("disabled-by-").included_categories(),
              ElementsAre("disabled-by-"));
  // Trimming happens on reading, so two spellings that differ only in blanks write the same text.
  EXPECT_EQ(FromString(" a , -b ").ToFilterString(),
            FromString("a,-b").ToFilterString());
}

TEST(TraceConfigCategoryFilterTest, WritesBackIncludedDisabledThenExcluded) {
  const TraceConfigCategoryFilter filter =
      FromString("a,-b,disabled-by-default-c");
  // The text is regrouped by list, not kept in input order: "-b" was second and comes out last.
  EXPECT_EQ("a,disabled-by-default-c,-b", filter.ToFilterString());
  EXPECT_EQ("", TraceConfigCategoryFilter().ToFilterString());
  EXPECT_EQ("-x,-y", FromString("-x,-y").ToFilterString());

  // The dictionary has no key for disabled names. They share "included_categories" with the
  // included ones, and reading has to part them again by their prefix, which the read-back below
  // checks list by list.
  Value dict(Value::Type::DICTIONARY);
  filter.ToDict(&dict);
  std::string json;
  ASSERT_TRUE(JSONWriter::Write(dict, &json));
  EXPECT_EQ(
      "{\"excluded_categories\":[\"b\"],"
      "\"included_categories\":[\"a\",\"disabled-by-default-c\"]}",
      json);

  TraceConfigCategoryFilter read_back;
  read_back.InitializeFromConfigDict(dict);
  EXPECT_EQ(filter.included_categories(), read_back.included_categories());
  EXPECT_EQ(filter.disabled_categories(), read_back.disabled_categories());
  EXPECT_EQ(filter.excluded_categories(), read_back.excluded_categories());

  // With nothing to write, no key is added at all, not even an empty list.
  Value empty(Value::Type::DICTIONARY);
  TraceConfigCategoryFilter().ToDict(&empty);
  EXPECT_TRUE(empty.DictEmpty());
}

TEST(TraceConfigCategoryFilterTest, TheDictionaryFormSkipsOtherTypes) {
  std::optional<Value> dict = JSONReader::ReadToOptional(
      "{\"included_categories\":[\"a\",1,\" b \",\"disabled-by-default-c\"],"
      "\"excluded_categories\":[null,\"d\"]}");
  ASSERT_TRUE(dict);
  // The filter starts with one pattern in each list, so the checks can tell a list that was
  // replaced from one that was added to.
  TraceConfigCategoryFilter filter = FromString("x,disabled-by-default-y,-z");
  filter.InitializeFromConfigDict(*dict);
  // The lists replace the included and excluded ones; disabled names add.
  EXPECT_THAT(filter.included_categories(), ElementsAre("a", " b "));
  EXPECT_THAT(filter.disabled_categories(),
              ElementsAre("disabled-by-default-y", "disabled-by-default-c"));
  EXPECT_THAT(filter.excluded_categories(), ElementsAre("d"));

  // Lists of another type count as absent; so does a non-dictionary.
  std::optional<Value> wrong =
      JSONReader::ReadToOptional("{\"included_categories\":\"a\"}");
  filter.InitializeFromConfigDict(*wrong);
  filter.InitializeFromConfigDict(Value(Value::Type::LIST));
  // An absent list leaves the earlier patterns alone rather than emptying them, so the result of
  // the first dictionary is still there. The blanks of " b " also survive, since the dictionary
  // form does not trim.
  EXPECT_THAT(filter.included_categories(), ElementsAre("a", " b "));
}

TEST(TraceConfigCategoryFilterTest, MergingKeepsIncludeEverything) {
  // "-x" includes nothing by name and so stands for everything. Taking over "a" would narrow it to
  // "a" alone, so the merge drops that pattern, while disabled and excluded ones are still
  // appended.
  TraceConfigCategoryFilter everything = FromString("-x");
  everything.Merge(FromString("a,disabled-by-default-d,-y"));
  EXPECT_THAT(everything.included_categories(), IsEmpty());
  EXPECT_THAT(everything.disabled_categories(),
              ElementsAre("disabled-by-default-d"));
  EXPECT_THAT(everything.excluded_categories(), ElementsAre("x", "y"));

  // The same rule from the other side: merging in a filter without included patterns empties this
  // one's list, which widens it from "a" to everything.
  TraceConfigCategoryFilter only_a = FromString("a");
  only_a.Merge(TraceConfigCategoryFilter());
  EXPECT_THAT(only_a.included_categories(), IsEmpty());

  // When both sides include something, the lists are joined without removing duplicates: "a,b" and
  // "b" give a, b, b.
  TraceConfigCategoryFilter a_then_b = FromString("a,b");
  a_then_b.Merge(FromString("b"));
  EXPECT_THAT(a_then_b.included_categories(), ElementsAre("a", "b", "b"));

  a_then_b.Clear();
  EXPECT_EQ("", a_then_b.ToFilterString());
}

// Only the space counts as a blank here, and only at the ends: "a b" and a leading tab pass. The
// string form, in contrast, trims a tab as well.
TEST(TraceConfigCategoryFilterTest, NamesMayNotBeginOrEndWithABlank) {
  EXPECT_TRUE(TraceConfigCategoryFilter::IsCategoryNameAllowed("a b"));
  EXPECT_TRUE(TraceConfigCategoryFilter::IsCategoryNameAllowed("\ta"));
  EXPECT_FALSE(TraceConfigCategoryFilter::IsCategoryNameAllowed(""));
  EXPECT_FALSE(TraceConfigCategoryFilter::IsCategoryNameAllowed(" a"));
  EXPECT_FALSE(TraceConfigCategoryFilter::IsCategoryNameAllowed("a "));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
