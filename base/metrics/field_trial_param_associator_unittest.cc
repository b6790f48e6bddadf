/*
 * Checks the parameter store through its singleton, then the decoding of shared-memory trial
 * records. The store tests run against a fixture that supplies a fresh trial list and empties the
 * store afterwards, since the store outlives each test. The record tests need neither: they lay
 * out the bytes of an entry by hand and read it back through the entry's own methods. Between them
 * they pin down when a trial becomes active, which association is kept, and what a short or
 * inconsistent record yields.
 */
#include "base/metrics/field_trial_param_associator.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/field_trial.h"
#include "base/pickle.h"

namespace base {
namespace {

class FieldTrialParamsTest : public testing::Test {
 protected:
  FieldTrialParamsTest() : list_(nullptr) {}
  // The destructor body runs before members are destroyed, so `list_` still exists while
  // ClearAllParams calls into FieldTrialList. Without this clearing, a ("T", "G") pair left by one
  // test would make the next test's association return false.
  ~FieldTrialParamsTest() override { associator()->ClearAllParams(); }

  static FieldTrialParamAssociator* associator() {
    return FieldTrialParamAssociator::GetInstance();
  }

  FieldTrialList list_;
};

TEST_F(FieldTrialParamsTest, TheFirstAssociationOfAPairWins) {
  EXPECT_TRUE(associator()->AssociateFieldTrialParams("T", "G", {{"a", "1"}}));
  EXPECT_FALSE(associator()->AssociateFieldTrialParams("T", "G", {{"a", "2"}}));
  // Another group of the trial is another pair.
  EXPECT_TRUE(associator()->AssociateFieldTrialParams("T", "H", {{"a", "3"}}));
  FieldTrialParams params;
  ASSERT_TRUE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "G", &params));
  EXPECT_EQ(params, (FieldTrialParams{{"a", "1"}}));
}

TEST_F(FieldTrialParamsTest, AnActiveTrialsParametersAreFixed) {
  // Calling group() activates the trial, so the association below is refused before the map is
  // touched; the lookup after it confirms nothing was stored.
  FieldTrialList::CreateFieldTrial("T", "G")->group();
  EXPECT_FALSE(associator()->AssociateFieldTrialParams("T", "G", {{"a", "1"}}));
  FieldTrialParams params;
  EXPECT_FALSE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "G", &params));
}

TEST_F(FieldTrialParamsTest, ReadingATrialsParametersActivatesIt) {
  FieldTrialList::CreateFieldTrial("Bare", "G");
  FieldTrialParams params;
  // The result is false because neither the map nor a record has parameters, yet the trial still
  // activates: its group name is read before the lookup.
  EXPECT_FALSE(associator()->GetFieldTrialParams("Bare", &params));
  EXPECT_TRUE(FieldTrialList::IsTrialActive("Bare"));

  FieldTrialList::CreateFieldTrial("T", "G");
  // This has to precede the GetFieldTrialParams call, which activates "T" and so closes it to new
  // associations.
  ASSERT_TRUE(associator()->AssociateFieldTrialParams(
      "T", "G", {{"b", "2"}, {"a", "1"}}));
  ASSERT_TRUE(associator()->GetFieldTrialParams("T", &params));
  EXPECT_EQ(params, (FieldTrialParams{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(FieldTrialList::IsTrialActive("T"));

  EXPECT_FALSE(associator()->GetFieldTrialParams("Unknown", &params));
}

TEST_F(FieldTrialParamsTest, WithoutFallbackNeitherActivatesNorNeedsATrial) {
  FieldTrialList::CreateFieldTrial("T", "G");
  ASSERT_TRUE(associator()->AssociateFieldTrialParams("T", "G", {}));
  FieldTrialParams params{{"stale", "x"}};
  // An empty stored map is an answer, and replaces the output.
  EXPECT_TRUE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "G", &params));
  EXPECT_TRUE(params.empty());
  EXPECT_FALSE(FieldTrialList::IsTrialActive("T"));
}

TEST_F(FieldTrialParamsTest, ClearingForgetsAssociations) {
  ASSERT_TRUE(associator()->AssociateFieldTrialParams("T", "G", {{"a", "1"}}));
  ASSERT_TRUE(associator()->AssociateFieldTrialParams("T", "H", {{"a", "2"}}));
  associator()->ClearParams("T", "G");
  FieldTrialParams params;
  EXPECT_FALSE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "G", &params));
  EXPECT_TRUE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "H", &params));
  associator()->ClearAllCachedParams();
  EXPECT_FALSE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "H", &params));
  // The pair can be associated again because ClearParams erased it and no trial "T" was ever
  // activated.
  ASSERT_TRUE(associator()->AssociateFieldTrialParams("T", "G", {{"a", "3"}}));
  associator()->ClearAllParams();
  EXPECT_FALSE(
      associator()->GetFieldTrialParamsWithoutFallback("T", "G", &params));
}

// A record as another process writes it: the two header words, then the
// pickle of `strings`, in 8-byte aligned storage.
class EntryBuffer {
 public:
  explicit EntryBuffer(const std::vector<std::string>& strings) {
    Pickle pickle;
    for (const std::string& text : strings)
      pickle.WriteString(text);
    const uint32_t header[2] = {0, static_cast<uint32_t>(pickle.size())};
    // Rounds up to whole 8-byte words. For {"T", "G", "a", "1"} the pickle is 36 bytes, a 4-byte
    // header plus four strings of 8, so (8 + 36 + 7) / 8 gives 6 words.
    words_.resize((sizeof(header) + pickle.size() + 7) / 8);
    memcpy(words_.data(), header, sizeof(header));
    memcpy(reinterpret_cast<char*>(words_.data()) + sizeof(header),
           pickle.data(), pickle.size());
  }

  // The reference points into `words_`, so it is valid only while this buffer lives.
  const FieldTrialEntry& entry() const {
    return *reinterpret_cast<const FieldTrialEntry*>(words_.data());
  }

 private:
  std::vector<uint64_t> words_;
};

TEST(FieldTrialEntryTest, ReadsNamesAndParametersFromTheRecord) {
  const struct {
    std::vector<std::string> strings;
    bool names_ok;
    bool params_ok;
    // The expected output even when `params_ok` is false, since pairs read before the cut remain.
    FieldTrialParams params;
  } kCases[] = {
      {{"T", "G"}, true, true, {}},
      {{"T", "G", "a", "1", "b", "2"}, true, true, {{"a", "1"}, {"b", "2"}}},
      // Cut short after a key: the pairs before it are kept.
      {{"T", "G", "a", "1", "b"}, true, false, {{"a", "1"}}},
      // An empty key at the end is the end.
      {{"T", "G", "a", "1", ""}, true, true, {{"a", "1"}}},
      // A later equal key replaces the earlier value.
      {{"T", "G", "k", "1", "k", "2"}, true, true, {{"k", "2"}}},
      {{"T"}, false, false, {}},
      {{}, false, false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.strings.size());
    EntryBuffer buffer(c.strings);
    StringPiece trial_name;
    StringPiece group_name;
    ASSERT_EQ(buffer.entry().GetTrialAndGroupName(&trial_name, &group_name),
              c.names_ok);
    if (c.names_ok) {
      EXPECT_EQ(trial_name, "T");
      EXPECT_EQ(group_name, "G");
    }
    FieldTrialParams params;
    EXPECT_EQ(buffer.entry().GetParams(&params), c.params_ok);
    EXPECT_EQ(params, c.params);
  }
}

TEST(FieldTrialEntryTest, ARecordMustHoldThePickleItAnnounces) {
  FieldTrialEntry header = {};
  header.pickle_size = 24;
  // The 8-byte entry header counts too: 8 + 24 is exactly 32.
  EXPECT_TRUE(header.FitsIn(32));
  EXPECT_FALSE(header.FitsIn(31));
  // A size near 2^32 from a damaged segment must not wrap around.
  header.pickle_size = 0xFFFFFFFC;
  // In 32-bit arithmetic 0xFFFFFFFC + 8 would wrap to 4 and seem to fit in 64 bytes.
  EXPECT_FALSE(header.FitsIn(64));
  EXPECT_TRUE(header.FitsIn(size_t{0xFFFFFFFC} + 8));
}

TEST(FieldTrialEntryTest, APickleWhoseSizeDisagreesIsUnreadable) {
  EntryBuffer buffer({"T", "G", "a", "1"});
  // The pickle's own payload size no longer matches the record's.
  auto& entry = const_cast<FieldTrialEntry&>(buffer.entry());
  // The record now announces 32 bytes, while the pickle's header still claims a 32-byte payload,
  // which needs 36 with that header.
  entry.pickle_size -= 4;
  StringPiece trial_name;
  StringPiece group_name;
  EXPECT_FALSE(entry.GetTrialAndGroupName(&trial_name, &group_name));
  FieldTrialParams params;
  EXPECT_FALSE(entry.GetParams(&params));
  // Unlike a record cut short after a key, this one yields no pairs at all.
  EXPECT_TRUE(params.empty());
}

}  // namespace
}  // namespace base
