/*
 * Checks memory dumps from the single entry up to the whole dump: guid derivation, entry and size
 * rules, naming, ownership edges, merging, moving, JSON output and resident-page counts. Most
 * tests build a ProcessMemoryDump at a chosen level of detail, add dumps and edges with small
 * literal guids, then read the result back through the accessors, ListAllocatorDumpEdges or the
 * serialized text. Guids print as hexadecimal, so Guid(16) turns up as "10" in names and JSON.
 * Dumps are kept in order of name and edges in order of source guid, and the exact comparisons
 * rely on that rather than on insertion order. The residency tests at the end work on real
 * mappings and depend on which pages were written beforehand.
 */
#include "base/trace_event/process_memory_dump.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/check.h"
#include "base/json/json_reader.h"
#include "base/memory/shared_memory_mapping.h"
#include "base/memory/shared_memory_tracker.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/process/process_metrics.h"
#include "base/sha1.h"
#include "base/strings/string_number_conversions.h"
#include "base/token.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_allocator_dump_guid.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/traced_value.h"
#include "base/unguessable_token.h"
#include "base/values.h"

namespace base {
namespace trace_event {
namespace {

using Edge = ProcessMemoryDump::MemoryAllocatorDumpEdge;
using Guid = MemoryAllocatorDumpGuid;

// The two argument sets differ only in level of detail, so a test that behaves differently under
// the second one does so because of the background rules.
constexpr MemoryDumpArgs kDetailedArgs = {MemoryDumpLevelOfDetail::DETAILED, 0,
                                          1};
constexpr MemoryDumpArgs kBackgroundArgs = {MemoryDumpLevelOfDetail::BACKGROUND,
                                            0, 1};

// Goes through the same TracedValue path as a real trace, so the text includes its escaping and
// number formatting. The tests can compare it byte for byte.
std::string Serialize(const ProcessMemoryDump& pmd) {
  TracedValue value;
  pmd.SerializeAllocatorDumpsInto(&value);
  std::string json;
  value.AppendAsTraceFormat(&json);
  return json;
}

// The guid a text names, computed apart from the class under test.
uint64_t GuidOracle(const std::string& text) {
  // The digest is raw bytes in a std::string, not hex text, so digest[i] is one of the 20 SHA-1
  // bytes.
  const std::string digest = SHA1HashStringToString(text);
  uint64_t guid = 0;
  // Byte i lands at bit 8 * i, so the first digest byte is the lowest. The cast to uint8_t matters
  // where char is signed: a byte such as 0xa9 would otherwise sign-extend and set all the bits
  // above it.
  for (int i = 0; i < 8; ++i)
    guid |= uint64_t{static_cast<uint8_t>(digest[i])} << (8 * i);
  return guid;
}

// For "abc" the first eight digest bytes are a9 99 3e 36 47 06 81 6a. Read with the first byte
// lowest they give 0x6a810647363e99a9.
TEST(MemoryAllocatorDumpGuidTest, FirstEightDigestBytesLittleEndian) {
  // SHA-1("abc") = a9993e36 4706816a ba3e2571 ...
  EXPECT_EQ(0x6a810647363e99a9u, Guid(std::string("abc")).ToUint64());
  // The text form is lowercase hex without prefix or padding. It becomes part of dump names, so a
  // change of format would also change names such as "global/<guid>".
  EXPECT_EQ("6a810647363e99a9", Guid(std::string("abc")).ToString());
  EXPECT_EQ(GuidOracle("shared_memory/00"),
            Guid(std::string("shared_memory/00")).ToUint64());

  // A default guid is zero and still prints one digit, so a name built from it never ends in an
  // empty part.
  EXPECT_EQ("0", Guid().ToString());
  EXPECT_EQ("10", Guid(16).ToString());
  EXPECT_EQ("ffffffffffffffff", Guid(~uint64_t{0}).ToString());
}

// An entry counts as the size only if name, units and type all fit: "size", "bytes" and a scalar.
// Anything else leaves the result at 0.
TEST(MemoryAllocatorDumpTest, SizeIsTheFirstSizeInBytes) {
  const struct {
    const char* label;
    void (*fill)(MemoryAllocatorDump*);
    uint64_t size;
  } kCases[] = {
      {"bytes",
       [](MemoryAllocatorDump* d) { d->AddScalar("size", "bytes", 255); }, 255},
      {"objects are not a size",
       [](MemoryAllocatorDump* d) { d->AddScalar("size", "objects", 255); }, 0},
      {"a string is not a size",
       [](MemoryAllocatorDump* d) { d->AddString("size", "bytes", "255"); }, 0},
      {"the first of two",
       [](MemoryAllocatorDump* d) {
         // Both entries are stored, but the search stops at the first match, so the answer is 1
         // and not 2 or the sum 3.
         d->AddScalar("size", "bytes", 1);
         d->AddScalar("size", "bytes", 2);
       },
       1},
      {"no entries", [](MemoryAllocatorDump*) {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // A fresh dump for each case is needed because a size once found is remembered and would carry
    // over into the next row.
    MemoryAllocatorDump dump("x", MemoryDumpLevelOfDetail::DETAILED, Guid(1));
    c.fill(&dump);
    EXPECT_EQ(c.size, dump.GetSizeInternal());
  }

  // Found once, the size is kept even if more entries follow.
  MemoryAllocatorDump dump("x", MemoryDumpLevelOfDetail::DETAILED, Guid(1));
  // This early call is part of the test: if the 0 were remembered as an answer, the 7 added next
  // would not be seen.
  EXPECT_EQ(0u, dump.GetSizeInternal());  // not cached
  dump.AddScalar("size", "bytes", 7);
  EXPECT_EQ(7u, dump.GetSizeInternal());
}

TEST(MemoryAllocatorDumpTest, EntriesCompareAndPrint) {
  using Entry = MemoryAllocatorDump::Entry;
  // The explicit uint64_t selects the integer form of Entry; the std::string values further down
  // select the text form.
  EXPECT_EQ(Entry("a", "bytes", uint64_t{3}), Entry("a", "bytes", uint64_t{3}));
  EXPECT_FALSE(Entry("a", "bytes", uint64_t{3}) ==
               Entry("a", "bytes", uint64_t{4}));
  EXPECT_FALSE(Entry("a", "bytes", uint64_t{3}) ==
               Entry("a", "objects", uint64_t{3}));
  // The same digits as text and as a number are different entries, because the type takes part in
  // the comparison.
  EXPECT_FALSE(Entry("a", "", std::string("3")) == Entry("a", "", uint64_t{3}));
  // Only the value of the entry's own type counts.
  Entry text("a", "", std::string("s"));
  Entry other_text("a", "", std::string("s"));
  // The integer field of a text entry carries no meaning, so a leftover 9 there must not make two
  // equal texts differ.
  other_text.value_uint64 = 9;
  EXPECT_EQ(text, other_text);
  EXPECT_EQ(Entry::kString, Entry().entry_type);

  // The printed form quotes name, units and text values but not numbers. Numbers appear here in
  // decimal, unlike the hex used in the JSON.
  std::ostringstream out;
  out << Entry("size", "bytes", uint64_t{42})
      << Entry("n", "", std::string("v"));
  EXPECT_EQ("<Entry(\"size\", \"bytes\", 42)><Entry(\"n\", \"\", \"v\")>",
            out.str());
}

TEST(ProcessMemoryDumpTest, SerializesExactly) {
  ProcessMemoryDump empty(kDetailedArgs);
  // The graph is written even when it is empty, while "allocators" is left out altogether, so a
  // reader has to allow for the missing key.
  EXPECT_EQ("{\"allocators_graph\":[]}", Serialize(empty));

  ProcessMemoryDump pmd(kDetailedArgs);
  // "b" is created before "a/x" on purpose: the output lists "a/x" first, which shows that name
  // order decides.
  MemoryAllocatorDump* b = pmd.CreateAllocatorDumpWithGuid("b", Guid(2));
  b->AddScalar("size", "bytes", 255);
  // The non-zero flags appear as "flags":1 after the attributes. "a/x" has no flags set and its
  // record carries no such key.
  b->set_flags(MemoryAllocatorDump::kWeak);
  MemoryAllocatorDump* a = pmd.CreateAllocatorDumpWithGuid("a/x", Guid(0x1a));
  a->AddScalar("n", "objects", 16);
  // A second entry named "n" does not replace the first; both are written, in the order they were
  // added. The quotes inside the value come out escaped.
  a->AddString("n", "", "say \"hi\"");
  pmd.AddOwnershipEdge(Guid(0x1a), Guid(2), 3);
  // The two edges form a cycle, which is accepted as it stands. In the output source 2 comes
  // before source 0x1a (26), since edges sort by number and not by text or by time of adding.
  pmd.AddOwnershipEdge(Guid(2), Guid(0x1a), -1);

  // Scalar values are hex strings (16 is "10", 255 is "ff"), whereas importance is a plain signed
  // decimal number.
  EXPECT_EQ(
      "{\"allocators\":{"
      "\"a/x\":{\"guid\":\"1a\",\"attrs\":{"
      "\"n\":{\"type\":\"scalar\",\"units\":\"objects\",\"value\":\"10\"},"
      "\"n\":{\"type\":\"string\",\"units\":\"\",\"value\":\"say \\\"hi\\\"\"}"
      "}},"
      "\"b\":{\"guid\":\"2\",\"attrs\":{"
      "\"size\":{\"type\":\"scalar\",\"units\":\"bytes\",\"value\":\"ff\"}"
      "},\"flags\":1}"
      "},\"allocators_graph\":["
      "{\"source\":\"2\",\"target\":\"1a\",\"importance\":-1,"
      "\"type\":\"ownership\"},"
      "{\"source\":\"1a\",\"target\":\"2\",\"importance\":3,"
      "\"type\":\"ownership\"}"
      "]}",
      Serialize(pmd));
}

// Complements the exact-text test: here the JSON goes through a real parser and is compared with
// the dump's own maps, so escaping faults and lost or extra records show up without a fixed text.
TEST(ProcessMemoryDumpTest, WholeDumpParsesAsJsonWithItsGuidsAndEdges) {
  ProcessMemoryDump pmd(kDetailedArgs);
  MemoryAllocatorDump* malloc_dump = pmd.CreateAllocatorDump("malloc");
  malloc_dump->AddScalar("size", "bytes", 1 << 20);
  malloc_dump->AddScalar("virtual_size", "bytes", 1 << 21);
  MemoryAllocatorDump* cache = pmd.CreateAllocatorDump("cache/entries");
  cache->AddScalar("object_count", "objects", 12);
  // Tab, backslash, quote and the control byte 0x01 each need escaping in JSON. The parsed value
  // is compared with the original string below.
  cache->AddString("origin", "", "tab\tand \\ quote \" and \x01");
  // Adds a third dump besides "malloc" and "cache/entries", named after the guid of the cache. It
  // gets no entries from this test.
  pmd.AddSuballocation(cache->guid(), "malloc");
  MemoryAllocatorDump* global = pmd.CreateSharedGlobalAllocatorDump(Guid(77));
  global->AddScalar("size", "bytes", 4096);
  // GetDumpId only computes a guid, so this edge starts at a name for which no dump exists. It
  // must be written to the graph all the same.
  pmd.AddOwnershipEdge(pmd.GetDumpId("cache/entries/shm"), Guid(77), 2);

  std::optional<Value> root = JSONReader::ReadToOptional(Serialize(pmd));
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->is_dict());
  const Value* allocators = root->FindDictKey("allocators");
  ASSERT_TRUE(allocators);
  // The loop below looks up only names the dump knows; comparing the counts is what catches
  // surplus records in the JSON.
  EXPECT_EQ(pmd.allocator_dumps().size(), allocators->DictSize());
  for (const auto& entry : pmd.allocator_dumps()) {
    SCOPED_TRACE(entry.first);
    const Value* dump = allocators->FindDictKey(entry.first);
    ASSERT_TRUE(dump);
    ASSERT_TRUE(dump->FindStringKey("guid"));
    EXPECT_EQ(entry.second->guid().ToString(), *dump->FindStringKey("guid"));
    const Value* attrs = dump->FindDictKey("attrs");
    // "attrs" has to be present even for a dump without entries, such as the suballocation child.
    ASSERT_TRUE(attrs);
    for (const MemoryAllocatorDump::Entry& e : entry.second->entries()) {
      // Lookup by name works because entry names are unique within each dump here. With a repeated
      // name the parsed dictionary could not hold both values.
      const Value* attr = attrs->FindDictKey(e.name);
      ASSERT_TRUE(attr);
      if (e.entry_type == MemoryAllocatorDump::Entry::kUint64) {
        EXPECT_EQ("scalar", *attr->FindStringKey("type"));
        uint64_t parsed = 0;
        // Scalars travel as hex text, which keeps the full 64 bits that a JSON number might lose.
        // For example 1 << 20 is written as "100000".
        ASSERT_TRUE(HexStringToUInt64(*attr->FindStringKey("value"), &parsed));
        EXPECT_EQ(e.value_uint64, parsed);
      } else {
        EXPECT_EQ("string", *attr->FindStringKey("type"));
        EXPECT_EQ(e.value_string, *attr->FindStringKey("value"));
      }
      EXPECT_EQ(e.units, *attr->FindStringKey("units"));
    }
  }
  EXPECT_TRUE(allocators->FindDictKey("malloc/__" + cache->guid().ToString()));

  const Value* graph = root->FindKey("allocators_graph");
  ASSERT_TRUE(graph && graph->is_list());
  const std::vector<Edge> edges = pmd.ListAllocatorDumpEdges();
  ASSERT_EQ(edges.size(), graph->GetList().size());
  // Index i may be used on both sides because the list and the JSON array both follow the
  // source-guid order of the edge map.
  for (size_t i = 0; i < edges.size(); ++i) {
    const Value& edge = graph->GetList()[i];
    EXPECT_EQ(edges[i].source.ToString(), *edge.FindStringKey("source"));
    EXPECT_EQ(edges[i].target.ToString(), *edge.FindStringKey("target"));
    EXPECT_EQ(edges[i].importance, edge.FindIntKey("importance"));
    EXPECT_EQ("ownership", *edge.FindStringKey("type"));
  }
}

// Neither the object nor its level of detail enters the guid, only the process token and the full
// name. Providers can therefore refer to a dump by guid before it has been created.
TEST(ProcessMemoryDumpTest, DumpIdsAreStableWithinTheProcess) {
  ProcessMemoryDump first(kDetailedArgs);
  ProcessMemoryDump second(kBackgroundArgs);
  EXPECT_EQ(first.GetDumpId("malloc"), second.GetDumpId("malloc"));
  EXPECT_NE(first.GetDumpId("malloc"), first.GetDumpId("malloc/x"));
  EXPECT_EQ(first.GetDumpId("malloc"),
            first.CreateAllocatorDump("malloc")->guid());
}

// Each child is a fresh process with its own token, so the same name gets
// another guid there.
TEST(ProcessMemoryDumpDeathTest, DumpIdsDifferBetweenProcesses) {
  // The "threadsafe" style starts the test program anew for the child. A plain fork would copy the
  // parent's memory, including a token already made, and the two ids would be equal.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ProcessMemoryDump pmd(kDetailedArgs);
  // Set by the parent only: the child, which reruns this test, keeps it.
  setenv("RX_PARENT_MALLOC_DUMP_ID", pmd.GetDumpId("malloc").ToString().c_str(),
         0);
  // The child takes the parent's id from the environment and exits with 0 only if it was passed on
  // and differs from its own. _exit ends the child at once without running exit handlers, and the
  // empty pattern accepts whatever it prints.
  EXPECT_EXIT(
      {
        ProcessMemoryDump child(kDetailedArgs);
        const char* parent = getenv("RX_PARENT_MALLOC_DUMP_ID");
        _exit(parent && child.GetDumpId("malloc").ToString() != parent ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ProcessMemoryDumpTest, CreateReturnsTheExistingDumpOfAName) {
  ProcessMemoryDump pmd(kDetailedArgs);
  MemoryAllocatorDump* dump = pmd.CreateAllocatorDump("x");
  // For a name already in use the guid argument is ignored: the dump keeps the guid derived from
  // its name, as the check against Guid(5) confirms.
  EXPECT_EQ(dump, pmd.CreateAllocatorDumpWithGuid("x", Guid(5)));
  EXPECT_EQ(dump, pmd.GetOrCreateAllocatorDump("x"));
  EXPECT_EQ(dump, pmd.GetAllocatorDump("x"));
  EXPECT_EQ(nullptr, pmd.GetAllocatorDump("y"));
  EXPECT_NE(Guid(5), dump->guid());
  EXPECT_EQ(MemoryDumpLevelOfDetail::DETAILED, dump->level_of_detail());

  std::vector<std::unique_ptr<MemoryAllocatorDump>> more;
  more.push_back(std::make_unique<MemoryAllocatorDump>(
      "x", MemoryDumpLevelOfDetail::DETAILED, Guid(6)));
  more.push_back(std::make_unique<MemoryAllocatorDump>(
      "z", MemoryDumpLevelOfDetail::DETAILED, Guid(7)));
  // Of the two dumps handed over, "x" loses to the existing one and its guid 6 disappears, while
  // "z" is taken in with guid 7. Callers should not keep pointers to dumps they pass in here.
  pmd.AddAllocatorDumps(std::move(more));
  EXPECT_EQ(dump, pmd.GetAllocatorDump("x"));
  ASSERT_TRUE(pmd.GetAllocatorDump("z"));
  EXPECT_EQ(Guid(7), pmd.GetAllocatorDump("z")->guid());
}

TEST(ProcessMemoryDumpTest, BackgroundDumpsKeepAllowlistedNamesAndNoText) {
  ProcessMemoryDump pmd(kBackgroundArgs);
  MemoryAllocatorDump* malloc_dump = pmd.CreateAllocatorDump("malloc");
  // Shows that "malloc" is on the allow-list. Without this the entry count below could be checked
  // on the discarded dump by mistake.
  ASSERT_EQ(malloc_dump, pmd.GetAllocatorDump("malloc"));
  malloc_dump->AddScalar("size", "bytes", 10);
  malloc_dump->AddString("note", "", "text");
  // Only the scalar was stored. Text is dropped at background level even in a dump whose name is
  // allowed.
  ASSERT_EQ(1u, malloc_dump->entries().size());

  MemoryAllocatorDump* discarded = pmd.CreateAllocatorDump("not/listed");
  EXPECT_EQ("discarded", discarded->absolute_name());
  // All refused names share one object, so writes for different names mix in it. It must not be
  // read back as data about one of them.
  EXPECT_EQ(discarded, pmd.CreateAllocatorDump("also/not/listed"));
  EXPECT_EQ(discarded,
            pmd.CreateAllocatorDumpWithGuid("malloc/other", Guid(3)));
  // Lookup does not fall back to the discarded dump: null is how a caller learns that a name was
  // not recorded.
  EXPECT_EQ(nullptr, pmd.GetAllocatorDump("not/listed"));
  EXPECT_EQ(nullptr, pmd.GetAllocatorDump("discarded"));
  discarded->AddScalar("size", "bytes", 99);

  // Shared dumps survive; suballocations are not recorded.
  EXPECT_NE(discarded, pmd.CreateSharedGlobalAllocatorDump(Guid(0xabc)));
  // Guid 16 prints as "10", so the child would have been called "malloc/__10". Neither the child
  // nor its edge may appear.
  pmd.AddSuballocation(Guid(16), "malloc");
  EXPECT_EQ(nullptr, pmd.GetAllocatorDump("malloc/__10"));
  EXPECT_TRUE(pmd.allocator_dumps_edges().empty());

  // The discarded dump is never written.
  EXPECT_EQ(std::string::npos, Serialize(pmd).find("discarded"));
  // The two survivors are "malloc" and "global/abc".
  EXPECT_EQ(2u, pmd.allocator_dumps().size());
}

// One strong user is enough to make the shared dump strong, and providers run in no order the
// result may depend on, so both orders are tried.
TEST(ProcessMemoryDumpTest, SharedGlobalDumpsEndStrongInEitherOrder) {
  const Guid guid(0x1234abcd);
  {
    ProcessMemoryDump pmd(kDetailedArgs);
    MemoryAllocatorDump* weak = pmd.CreateWeakSharedGlobalAllocatorDump(guid);
    EXPECT_EQ("global/1234abcd", weak->absolute_name());
    EXPECT_EQ(guid, weak->guid());
    EXPECT_EQ(MemoryAllocatorDump::kWeak, weak->flags());
    // The strong call returns the same object with its flag cleared, so pointers obtained from the
    // weak call stay valid.
    EXPECT_EQ(weak, pmd.CreateSharedGlobalAllocatorDump(guid));
    EXPECT_EQ(0u, weak->flags());
    EXPECT_EQ(1u, pmd.allocator_dumps().size());
  }
  {
    ProcessMemoryDump pmd(kDetailedArgs);
    MemoryAllocatorDump* strong = pmd.CreateSharedGlobalAllocatorDump(guid);
    EXPECT_EQ(guid, strong->guid());
    EXPECT_EQ(strong, pmd.CreateWeakSharedGlobalAllocatorDump(guid));
    EXPECT_EQ(0u, strong->flags());
    EXPECT_EQ(strong, pmd.GetSharedGlobalAllocatorDump(guid));
    EXPECT_EQ(nullptr, pmd.GetSharedGlobalAllocatorDump(Guid(1)));
  }
}

TEST(ProcessMemoryDumpTest, EdgesKeepTheLargerImportance) {
  const Guid a(0xa), b(0xb), c(0xc);
  const struct {
    const char* label;
    // The rows are lambdas without captures, as a plain function pointer requires, so the guids
    // are passed in as arguments.
    void (*apply)(ProcessMemoryDump*, Guid, Guid, Guid);
    Edge expected;
  } kCases[] = {
      {"a later edge replaces the target, keeping the larger importance",
       [](ProcessMemoryDump* p, Guid a, Guid b, Guid c) {
         // The later edge decides the target and the maximum decides the importance: b is replaced
         // by c, and max(2, 1) keeps 2.
         p->AddOwnershipEdge(a, b, 2);
         p->AddOwnershipEdge(a, c, 1);
       },
       {a, c, 2, false}},
      {"the two-argument form raises a negative importance to 0",
       [](ProcessMemoryDump* p, Guid a, Guid b, Guid c) {
         // The form without an importance behaves as if given 0, so max(-3, 0) gives 0.
         p->AddOwnershipEdge(a, b, -3);
         p->AddOwnershipEdge(a, c);
       },
       {a, c, 0, false}},
      {"an overridable edge does not replace one",
       [](ProcessMemoryDump* p, Guid a, Guid b, Guid c) {
         // The refused edge leaves no trace: its importance 5 is not merged in, although it is
         // larger than 1.
         p->AddOwnershipEdge(a, b, 1);
         p->AddOverridableOwnershipEdge(a, c, 5);
       },
       {a, b, 1, false}},
      {"an ordinary edge replaces an overridable one",
       [](ProcessMemoryDump* p, Guid a, Guid b, Guid c) {
         // The importance of the replaced edge still counts, max(0, -1) = 0, and the result is no
         // longer overridable.
         p->AddOverridableOwnershipEdge(a, b, 0);
         p->AddOwnershipEdge(a, c, -1);
       },
       {a, c, 0, false}},
      {"an overridable edge alone",
       [](ProcessMemoryDump* p, Guid a, Guid b, Guid c) {
         p->AddOverridableOwnershipEdge(a, b, 4);
       },
       {a, b, 4, true}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.label);
    ProcessMemoryDump pmd(kDetailedArgs);
    k.apply(&pmd, a, b, c);
    ASSERT_EQ(1u, pmd.ListAllocatorDumpEdges().size());
    EXPECT_EQ(k.expected, pmd.ListAllocatorDumpEdges()[0]);
  }

  ProcessMemoryDump pmd(kDetailedArgs);
  pmd.AddOwnershipEdge(a, b, 1);
  // The edge from a is skipped whole because a already has one, so neither target c nor importance
  // 9 gets through. The edge from b is copied with its overridable flag intact.
  pmd.AddAllocatorDumpEdges({{a, c, 9, false}, {b, c, 2, true}});
  EXPECT_EQ((std::vector<Edge>{{a, b, 1, false}, {b, c, 2, true}}),
            pmd.ListAllocatorDumpEdges());
}

TEST(ProcessMemoryDumpTest, SuballocationMakesAChildOwnedByTheSource) {
  ProcessMemoryDump pmd(kDetailedArgs);
  // The source needs no dump of its own, only a guid. The edge runs from the source to the new
  // child with importance 0.
  pmd.AddSuballocation(Guid(16), "malloc");
  MemoryAllocatorDump* child = pmd.GetAllocatorDump("malloc/__10");
  ASSERT_TRUE(child);
  EXPECT_EQ(pmd.GetDumpId("malloc/__10"), child->guid());
  EXPECT_EQ((std::vector<Edge>{{Guid(16), child->guid(), 0, false}}),
            pmd.ListAllocatorDumpEdges());
}

TEST(ProcessMemoryDumpTest, SharedMemoryEdgesGoThroughTheLocalDump) {
  const UnguessableToken token = UnguessableToken::Create();
  ProcessMemoryDump pmd(kDetailedArgs);
  const Guid client(0xc1);
  pmd.CreateSharedMemoryOwnershipEdge(client, token, 1);
  // The weak call meets the two edges made by the first. Targets are the same and max(1, -2) is 1,
  // so both edges stay as they were.
  pmd.CreateWeakSharedMemoryOwnershipEdge(client, token, -2);

  const std::string token_text =
      Token(token.GetHighForSerialization(), token.GetLowForSerialization())
          .ToString();
  // The two guids come from the same text but differ: the local one also mixes in the process
  // token, while the global one is the bare hash, so that other processes reach the same value.
  const Guid local = pmd.GetDumpId("shared_memory/" + token_text);
  const Guid global(GuidOracle("shared_memory/" + token_text));
  EXPECT_EQ(global, SharedMemoryTracker::GetGlobalDumpIdForTracing(token));
  const std::vector<Edge> edges = pmd.ListAllocatorDumpEdges();
  ASSERT_EQ(2u, edges.size());
  EXPECT_EQ((Edge{client, local, 1, false}),
            pmd.allocator_dumps_edges().at(client));
  EXPECT_EQ((Edge{local, global, 1, false}),
            pmd.allocator_dumps_edges().at(local));
  // Only edges were made. The dumps they point to have to come from elsewhere.
  EXPECT_TRUE(pmd.allocator_dumps().empty());
}

TEST(ProcessMemoryDumpTest, TakeAllDumpsFromMovesWhatIsFree) {
  ProcessMemoryDump ours(kDetailedArgs);
  MemoryAllocatorDump* kept = ours.CreateAllocatorDumpWithGuid("x", Guid(1));
  ours.AddOwnershipEdge(Guid(1), Guid(2), 0);

  ProcessMemoryDump theirs(kDetailedArgs);
  theirs.CreateAllocatorDumpWithGuid("x", Guid(10));
  MemoryAllocatorDump* moved =
      theirs.CreateAllocatorDumpWithGuid("y", Guid(11));
  // Guid 1 already has an edge on the receiving side, so this one is dropped together with its
  // importance 5. The edge from guid 11 has no rival and moves over.
  theirs.AddOwnershipEdge(Guid(1), Guid(3), 5);
  theirs.AddOwnershipEdge(Guid(11), Guid(1), 0);

  ours.TakeAllDumpsFrom(&theirs);
  // On a name clash the receiver's dump wins. "y" moves as the same object, so its pointer remains
  // good after the transfer.
  EXPECT_EQ(kept, ours.GetAllocatorDump("x"));
  EXPECT_EQ(moved, ours.GetAllocatorDump("y"));
  EXPECT_EQ((std::vector<Edge>{{Guid(1), Guid(2), 0, false},
                               {Guid(11), Guid(1), 0, false}}),
            ours.ListAllocatorDumpEdges());
  // The source ends up empty even of the items that lost a clash.
  EXPECT_TRUE(theirs.allocator_dumps().empty());
  EXPECT_TRUE(theirs.allocator_dumps_edges().empty());

  // Moving into a background dump diverts names off the allow-list.
  ProcessMemoryDump background(kBackgroundArgs);
  // "x" and "y" are not on the allow-list and are not recorded, but edges are not filtered by
  // name, so both arrive.
  background.TakeAllDumpsFrom(&ours);
  EXPECT_TRUE(background.allocator_dumps().empty());
  EXPECT_EQ(2u, background.allocator_dumps_edges().size());

  // A dump emptied by a transfer can be filled again.
  ours.CreateAllocatorDump("z");
  ours.Clear();
  EXPECT_TRUE(ours.allocator_dumps().empty());
  EXPECT_TRUE(ours.allocator_dumps_edges().empty());
}

// Dumps are held by pointer, so moving the container leaves each dump at its address and
// providers' pointers survive. The dump arguments travel too.
TEST(ProcessMemoryDumpTest, MovesTakeEverything) {
  ProcessMemoryDump source(kBackgroundArgs);
  MemoryAllocatorDump* dump = source.CreateAllocatorDump("malloc");
  source.AddOwnershipEdge(Guid(1), Guid(2));
  ProcessMemoryDump moved(std::move(source));
  EXPECT_EQ(dump, moved.GetAllocatorDump("malloc"));
  EXPECT_EQ(1u, moved.allocator_dumps_edges().size());
  EXPECT_EQ(MemoryDumpLevelOfDetail::BACKGROUND,
            moved.dump_args().level_of_detail);

  ProcessMemoryDump assigned(kDetailedArgs);
  // The target began as a detailed dump and takes over the background level, which from then on
  // governs which names it accepts.
  assigned = std::move(moved);
  EXPECT_EQ(dump, assigned.GetAllocatorDump("malloc"));
  EXPECT_EQ(MemoryDumpLevelOfDetail::BACKGROUND,
            assigned.dump_args().level_of_detail);
}

TEST(ProcessMemoryDumpTest, DumpHeapUsageWritesTheOverheadRecord) {
  TraceEventMemoryOverhead overhead;
  overhead.Add(TraceEventMemoryOverhead::kTraceEvent, 100, 60);
  overhead.Add(TraceEventMemoryOverhead::kTraceEvent, 50, 40);
  // A record whose sizes are both zero produces no dump, which is why just one is expected below.
  overhead.AddBulk(TraceEventMemoryOverhead::kStdString, 3, 0, 0);
  ProcessMemoryDump pmd(kDetailedArgs);
  pmd.DumpHeapUsage(overhead, "malloc");

  ASSERT_EQ(1u, pmd.allocator_dumps().size());
  MemoryAllocatorDump* dump =
      pmd.GetAllocatorDump("tracing/heap_profiler_malloc/TraceEvent");
  ASSERT_TRUE(dump);
  using Entry = MemoryAllocatorDump::Entry;
  // The two Add calls are summed: 100 + 50 allocated, 60 + 40 resident, 2 objects. The order of
  // the entries is fixed as well.
  ASSERT_EQ(3u, dump->entries().size());
  EXPECT_EQ(Entry("size", "bytes", uint64_t{150}), dump->entries()[0]);
  EXPECT_EQ(Entry("resident_size", "bytes", uint64_t{100}), dump->entries()[1]);
  EXPECT_EQ(Entry("object_count", "objects", uint64_t{2}), dump->entries()[2]);
}

// Anonymous pages that are touched one by one, kept out of huge pages so
// that touching one page makes only that page resident.
class ScopedPages {
 public:
  // A private anonymous mapping starts with no page resident, so the later writes decide the exact
  // count.
  explicit ScopedPages(size_t size) : size_(size) {
    memory_ = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // mmap reports failure with MAP_FAILED, which is not a null pointer.
    CHECK(memory_ != MAP_FAILED);
    // Must come before the first write, since one touch could otherwise bring in a whole huge
    // page.
    madvise(memory_, size, MADV_NOHUGEPAGE);
  }
  // Unmapping the full range also works after a test has already removed a page from the middle,
  // because munmap accepts holes.
  ~ScopedPages() { munmap(memory_, size_); }
  char* at(size_t offset) { return memory_ + offset; }

 private:
  char* memory_;
  size_t size_;
};

TEST(ProcessMemoryDumpTest, CountResidentBytesWalksEveryChunk) {
  const size_t page = ProcessMemoryDump::GetSystemPageSize();
  EXPECT_EQ(GetPageSize(), page);
  const size_t kMiB = 1024 * 1024;
  // 20 MiB are asked about in three pieces (8, 8 and 4 MiB); touch pages
  // in the first and in the last.
  ScopedPages pages(20 * kMiB);
  *pages.at(0) = 1;
  *pages.at(17 * kMiB) = 1;
  *pages.at(20 * kMiB - page) = 1;
  *pages.at(20 * kMiB - 2 * page) = 1;
  // The touched pages lie at 0, at 17 MiB and in the last two places. Missing the last, shorter
  // piece would give 1 page instead of 4.
  EXPECT_EQ(4 * page,
            ProcessMemoryDump::CountResidentBytes(pages.at(0), 20 * kMiB));
  // The range from 16 to 20 MiB leaves out the page at 0. It shows that counting starts at the
  // given address and not at the start of the mapping.
  EXPECT_EQ(3 * page, ProcessMemoryDump::CountResidentBytes(pages.at(16 * kMiB),
                                                            4 * kMiB));
  // A size that is not a page multiple counts its last page whole.
  EXPECT_EQ(page, ProcessMemoryDump::CountResidentBytes(pages.at(0), 1));
  EXPECT_EQ(0u, ProcessMemoryDump::CountResidentBytes(pages.at(0), 0));
}

TEST(ProcessMemoryDumpTest, CountResidentBytesFailsToZero) {
  const size_t page = ProcessMemoryDump::GetSystemPageSize();
  ScopedPages pages(3 * page);
  // All three pages are made resident first, so a 0 below can only mean failure and not untouched
  // memory.
  for (size_t i = 0; i < 3; ++i)
    *pages.at(i * page) = 1;
  // Not page-aligned.
  EXPECT_EQ(0u, ProcessMemoryDump::CountResidentBytes(pages.at(1), page));
  // A hole in the range.
  ASSERT_EQ(0, munmap(pages.at(page), page));
  // One unmapped page spoils the whole range: the answer is 0 and not the two pages that are still
  // resident.
  EXPECT_EQ(0u, ProcessMemoryDump::CountResidentBytes(pages.at(0), 3 * page));
  EXPECT_EQ(page, ProcessMemoryDump::CountResidentBytes(pages.at(0), page));
}

TEST(ProcessMemoryDumpTest, CountResidentBytesInSharedMemory) {
  const size_t kSize = 16 * 4096;
  WritableSharedMemoryRegion region = WritableSharedMemoryRegion::Create(kSize);
  WritableSharedMemoryMapping mapping = region.Map();
  ASSERT_TRUE(mapping.IsValid());
  // Pages of a new region need not be resident until written, so the full count is expected only
  // after this.
  memset(mapping.memory(), 1, kSize);
  std::optional<size_t> resident =
      ProcessMemoryDump::CountResidentBytesInSharedMemory(mapping.memory(),
                                                          kSize);
  ASSERT_TRUE(resident);
  EXPECT_EQ(kSize, *resident);

  // An address that no region holds gives no count, and reads nothing.
  const size_t page = ProcessMemoryDump::GetSystemPageSize();
  // Unmapping the middle page of an own mapping yields an address known to be unused, with no
  // guess at a free one.
  ScopedPages pages(3 * page);
  ASSERT_EQ(0, munmap(pages.at(page), page));
  EXPECT_FALSE(ProcessMemoryDump::CountResidentBytesInSharedMemory(
      pages.at(page), page));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
