/*
 * Decides which providers and allocator dumps a background dump may use, by looking a name up in
 * one of two null-terminated tables. A provider's name has to match an entry exactly. A dump's
 * name is first tried against two fixed prefixes, which settle the answer by themselves when they
 * apply; any other name is rewritten by ToPattern, so that addresses no longer tell names apart,
 * and then looked up. Both lookups read the table through an atomic pointer, which the testing
 * hooks can repoint and which is the only state that changes.
 */
#include "base/trace_event/memory_infra_background_allowlist.h"

#include <string.h>

#include <atomic>

#include "base/strings/string_piece.h"

namespace base {
namespace trace_event {

namespace {

// Providers that may run in a background dump. The first two are this
// library's own; the rest are held for components built on it, which
// register under these names.
const char* const kDumpProviderAllowlist[] = {
    "Malloc",
    "SharedMemoryTracker",
    "ReservedProvider01",
    "ReservedProvider02",
    "ReservedProvider03",
    "ReservedProvider04",
    "ReservedProvider05",
    "ReservedProvider06",
    "ReservedProvider07",
    "ReservedProvider08",
    "ReservedProvider09",
    "ReservedProvider10",
    "ReservedProvider11",
    "ReservedProvider12",
    "ReservedProvider13",
    "ReservedProvider14",
    "ReservedProvider15",
    "ReservedProvider16",
    "ReservedProvider17",
    "ReservedProvider18",
    "ReservedProvider19",
    "ReservedProvider20",
    "ReservedProvider21",
    "ReservedProvider22",
    "ReservedProvider23",
    "ReservedProvider24",
    "ReservedProvider25",
    "ReservedProvider26",
    "ReservedProvider27",
    "ReservedProvider28",
    "ReservedProvider29",
    "ReservedProvider30",
    "ReservedProvider31",
    "ReservedProvider32",
    "ReservedProvider33",
    "ReservedProvider34",
    "ReservedProvider35",
    "ReservedProvider36",
    "ReservedProvider37",
    "ReservedProvider38",
    "ReservedProvider39",
    "ReservedProvider40",
    "ReservedProvider41",
    "ReservedProvider42",
    "ReservedProvider43",
    "ReservedProvider44",
    "ReservedProvider45",
    nullptr,
};

// Allocator-dump names that survive a background dump, each run of
// hexadecimal digits after "0x" written as "0x?". Apart from the malloc
// totals the entries are held for components built on this library.
const char* const kAllocatorDumpNameAllowlist[] = {
    "malloc",
    "malloc/allocated_objects",
    "reserved/pool_001/0x?",
    "reserved/pool_002/0x?",
    "reserved/pool_003/0x?",
    "reserved/pool_004/0x?",
    "reserved/pool_005/0x?",
    "reserved/pool_006/0x?",
    "reserved/pool_007/0x?",
    "reserved/pool_008/0x?",
    "reserved/pool_009/0x?",
    "reserved/pool_010/0x?",
    "reserved/pool_011/0x?",
    "reserved/pool_012/0x?",
    "reserved/pool_013/0x?",
    "reserved/pool_014/0x?",
    "reserved/pool_015/0x?",
    "reserved/pool_016/0x?",
    "reserved/pool_017/0x?",
    "reserved/pool_018/0x?",
    "reserved/pool_019/0x?",
    "reserved/pool_020/0x?",
    "reserved/pool_021/0x?",
    "reserved/pool_022/0x?",
    "reserved/pool_023/0x?",
    "reserved/pool_024/0x?",
    "reserved/pool_025/0x?",
    "reserved/pool_026/0x?",
    "reserved/pool_027/0x?",
    "reserved/pool_028/0x?",
    "reserved/pool_029/0x?",
    "reserved/pool_030/0x?",
    "reserved/pool_031/0x?",
    "reserved/pool_032/0x?",
    "reserved/pool_033/0x?",
    "reserved/pool_034/0x?",
    "reserved/pool_035/0x?",
    "reserved/pool_036/0x?",
    "reserved/pool_037/0x?",
    "reserved/pool_038/0x?",
    "reserved/pool_039/0x?",
    "reserved/pool_040/0x?",
    "reserved/pool_041/0x?",
    "reserved/pool_042/0x?",
    "reserved/pool_043/0x?",
    "reserved/pool_044/0x?",
    "reserved/pool_045/0x?",
    "reserved/pool_046/0x?",
    "reserved/pool_047/0x?",
    "reserved/pool_048/0x?",
    "reserved/pool_049/0x?",
    "reserved/pool_050/0x?",
    "reserved/pool_051/0x?",
    "reserved/pool_052/0x?",
    "reserved/pool_053/0x?",
    "reserved/pool_054/0x?",
    "reserved/pool_055/0x?",
    "reserved/pool_056/0x?",
    "reserved/pool_057/0x?",
    "reserved/pool_058/0x?",
    "reserved/pool_059/0x?",
    "reserved/pool_060/0x?",
    "reserved/pool_061/0x?",
    "reserved/pool_062/0x?",
    "reserved/pool_063/0x?",
    "reserved/pool_064/0x?",
    "reserved/pool_065/0x?",
    "reserved/pool_066/0x?",
    "reserved/pool_067/0x?",
    "reserved/pool_068/0x?",
    "reserved/pool_069/0x?",
    "reserved/pool_070/0x?",
    "reserved/pool_071/0x?",
    "reserved/pool_072/0x?",
    "reserved/pool_073/0x?",
    "reserved/pool_074/0x?",
    "reserved/pool_075/0x?",
    "reserved/pool_076/0x?",
    "reserved/pool_077/0x?",
    "reserved/pool_078/0x?",
    "reserved/pool_079/0x?",
    "reserved/pool_080/0x?",
    "reserved/pool_081/0x?",
    "reserved/pool_082/0x?",
    "reserved/pool_083/0x?",
    "reserved/pool_084/0x?",
    "reserved/pool_085/0x?",
    "reserved/pool_086/0x?",
    "reserved/pool_087/0x?",
    "reserved/pool_088/0x?",
    "reserved/pool_089/0x?",
    "reserved/pool_090/0x?",
    "reserved/pool_091/0x?",
    "reserved/pool_092/0x?",
    "reserved/pool_093/0x?",
    "reserved/pool_094/0x?",
    "reserved/pool_095/0x?",
    "reserved/pool_096/0x?",
    "reserved/pool_097/0x?",
    "reserved/pool_098/0x?",
    "reserved/pool_099/0x?",
    "reserved/pool_100/0x?",
    "reserved/pool_101/0x?",
    "reserved/pool_102/0x?",
    "reserved/pool_103/0x?",
    "reserved/pool_104/0x?",
    "reserved/pool_105/0x?",
    "reserved/pool_106/0x?",
    "reserved/pool_107/0x?",
    "reserved/pool_108/0x?",
    "reserved/pool_109/0x?",
    "reserved/pool_110/0x?",
    "reserved/pool_111/0x?",
    "reserved/pool_112/0x?",
    "reserved/pool_113/0x?",
    "reserved/pool_114/0x?",
    "reserved/pool_115/0x?",
    "reserved/pool_116/0x?",
    "reserved/pool_117/0x?",
    "reserved/pool_118/0x?",
    "reserved/pool_119/0x?",
    "reserved/pool_120/0x?",
    "reserved/pool_121/0x?",
    "reserved/pool_122/0x?",
    "reserved/pool_123/0x?",
    "reserved/pool_124/0x?",
    "reserved/pool_125/0x?",
    "reserved/pool_126/0x?",
    "reserved/pool_127/0x?",
    "reserved/pool_128/0x?",
    "reserved/pool_129/0x?",
    "reserved/pool_130/0x?",
    "reserved/pool_131/0x?",
    "reserved/pool_132/0x?",
    "reserved/pool_133/0x?",
    "reserved/pool_134/0x?",
    "reserved/pool_135/0x?",
    "reserved/pool_136/0x?",
    "reserved/pool_137/0x?",
    "reserved/pool_138/0x?",
    "reserved/pool_139/0x?",
    "reserved/pool_140/0x?",
    "reserved/pool_141/0x?",
    "reserved/pool_142/0x?",
    "reserved/pool_143/0x?",
    "reserved/pool_144/0x?",
    "reserved/pool_145/0x?",
    "reserved/pool_146/0x?",
    "reserved/pool_147/0x?",
    "reserved/pool_148/0x?",
    "reserved/pool_149/0x?",
    "reserved/pool_150/0x?",
    "reserved/pool_151/0x?",
    "reserved/pool_152/0x?",
    "reserved/pool_153/0x?",
    "reserved/pool_154/0x?",
    "reserved/pool_155/0x?",
    "reserved/pool_156/0x?",
    "reserved/pool_157/0x?",
    "reserved/pool_158/0x?",
    "reserved/pool_159/0x?",
    "reserved/pool_160/0x?",
    "reserved/pool_161/0x?",
    "reserved/pool_162/0x?",
    "reserved/pool_163/0x?",
    "reserved/pool_164/0x?",
    "reserved/pool_165/0x?",
    "reserved/pool_166/0x?",
    "reserved/pool_167/0x?",
    "reserved/pool_168/0x?",
    "reserved/pool_169/0x?",
    "reserved/pool_170/0x?",
    "reserved/pool_171/0x?",
    "reserved/pool_172/0x?",
    "reserved/pool_173/0x?",
    "reserved/pool_174/0x?",
    "reserved/pool_175/0x?",
    "reserved/pool_176/0x?",
    "reserved/pool_177/0x?",
    "reserved/pool_178/0x?",
    "reserved/pool_179/0x?",
    "reserved/pool_180/0x?",
    "reserved/pool_181/0x?",
    "reserved/pool_182/0x?",
    "reserved/pool_183/0x?",
    "reserved/pool_184/0x?",
    "reserved/pool_185/0x?",
    "reserved/pool_186/0x?",
    "reserved/pool_187/0x?",
    "reserved/pool_188/0x?",
    "reserved/pool_189/0x?",
    "reserved/pool_190/0x?",
    "reserved/pool_191/0x?",
    "reserved/pool_192/0x?",
    "reserved/pool_193/0x?",
    "reserved/pool_194/0x?",
    "reserved/pool_195/0x?",
    "reserved/pool_196/0x?",
    "reserved/pool_197/0x?",
    "reserved/pool_198/0x?",
    "reserved/pool_199/0x?",
    "reserved/pool_200/0x?",
    "reserved/pool_201/0x?",
    "reserved/pool_202/0x?",
    "reserved/pool_203/0x?",
    "reserved/pool_204/0x?",
    "reserved/area_001",
    "reserved/area_002",
    "reserved/area_003",
    "reserved/area_004",
    "reserved/area_005",
    "reserved/area_006",
    "reserved/area_007",
    "reserved/area_008",
    "reserved/area_009",
    "reserved/area_010",
    "reserved/area_011",
    "reserved/area_012",
    "reserved/area_013",
    "reserved/area_014",
    "reserved/area_015",
    "reserved/area_016",
    "reserved/area_017",
    "reserved/area_018",
    "reserved/area_019",
    "reserved/area_020",
    "reserved/area_021",
    "reserved/area_022",
    "reserved/area_023",
    "reserved/area_024",
    "reserved/area_025",
    "reserved/area_026",
    "reserved/area_027",
    "reserved/area_028",
    "reserved/area_029",
    "reserved/area_030",
    "reserved/area_031",
    "reserved/area_032",
    "reserved/area_033",
    "reserved/area_034",
    "reserved/area_035",
    "reserved/area_036",
    "reserved/area_037",
    "reserved/area_038",
    "reserved/area_039",
    "reserved/area_040",
    "reserved/area_041",
    "reserved/area_042",
    "reserved/area_043",
    "reserved/area_044",
    "reserved/area_045",
    "reserved/area_046",
    "reserved/area_047",
    "reserved/area_048",
    "reserved/area_049",
    "reserved/area_050",
    "reserved/area_051",
    "reserved/area_052",
    "reserved/area_053",
    "reserved/area_054",
    "reserved/area_055",
    "reserved/area_056",
    "reserved/area_057",
    "reserved/area_058",
    "reserved/area_059",
    "reserved/area_060",
    "reserved/area_061",
    "reserved/area_062",
    "reserved/area_063",
    "reserved/area_064",
    "reserved/area_065",
    "reserved/area_066",
    "reserved/area_067",
    "reserved/area_068",
    "reserved/area_069",
    "reserved/area_070",
    "reserved/area_071",
    "reserved/area_072",
    "reserved/area_073",
    "reserved/area_074",
    "reserved/area_075",
    "reserved/area_076",
    "reserved/area_077",
    "reserved/area_078",
    "reserved/area_079",
    "reserved/area_080",
    "reserved/area_081",
    "reserved/area_082",
    "reserved/area_083",
    "reserved/area_084",
    "reserved/area_085",
    "reserved/area_086",
    "reserved/area_087",
    "reserved/area_088",
    "reserved/area_089",
    "reserved/area_090",
    "reserved/area_091",
    "reserved/area_092",
    "reserved/area_093",
    "reserved/area_094",
    "reserved/area_095",
    "reserved/area_096",
    "reserved/area_097",
    "reserved/area_098",
    "reserved/area_099",
    "reserved/area_100",
    "reserved/area_101",
    "reserved/area_102",
    "reserved/area_103",
    nullptr,
};

// Swapped only by the testing hooks, which must not race with dumps; the
// atomics keep a swap that does race well defined.
std::atomic<const char* const*> g_dump_provider_allowlist{
    kDumpProviderAllowlist};
// Holds only the address of the array, so a swap copies nothing. The release store in the hooks
// pairs with the acquire load in the lookups: a thread that sees the new pointer also sees the
// entries written before it was stored.
std::atomic<const char* const*> g_allocator_dump_name_allowlist{
    kAllocatorDumpNameAllowlist};

// Takes both letter cases, so "0xff" and "0xFF" end up as the same pattern.
bool IsHexDigit(char c) {
  // Plain range tests do not depend on the locale, and a negative char simply fails all three,
  // whereas isxdigit is undefined for most negative values.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Empty text passes, since no character fails; that is why a bare "global/" is allowed.
bool IsAllHex(StringPiece text) {
  for (char c : text) {
    // One other character is enough to refuse the whole text: "0x12" fails on its 'x' and "12/x"
    // on its '/'.
    if (!IsHexDigit(c))
      return false;
  }
  return true;
}

// A linear scan that ends at the null entry. A list without that entry would be read past its end;
// a list holding nothing else matches no name.
bool IsInList(StringPiece name, const char* const* list) {
  for (size_t i = 0; list[i]; ++i) {
    // Compares length and bytes, not addresses or prefixes, so "Mallo" and "Malloc " both miss
    // "Malloc".
    if (name == list[i])
      return true;
  }
  return false;
}

// `name` with each "0x" and the hexadecimal run after it written as "0x?".
// The character that ends a run is read afresh, so it may begin the next
// "0x"; a '0' inside a run only belongs to the run.
std::string ToPattern(StringPiece name) {
  std::string pattern;
  // A hint, not a limit. The pattern is longer than the name when a run is empty: "pool/0x" has 7
  // characters and becomes "pool/0x?" with 8.
  pattern.reserve(name.size());
  size_t i = 0;
  // Both paths through the body move `i` forward by at least one, so the loop ends.
  while (i < name.size()) {
    // The bound is tested before the second character is read, so a '0' at the very end is just
    // copied. Digits without "0x" are copied too: in "reserved/pool_012/0x1F" the '0' of "012" is
    // followed by '1', and the result is "reserved/pool_012/0x?".
    if (name[i] == '0' && i + 1 < name.size() && name[i + 1] == 'x') {
      pattern.append("0x?");
      i += 2;
      // Takes the longest run, including letters that belong to a following word: "0x12cache"
      // becomes "0x?he", because 'c', 'a' and 'c' are hexadecimal digits. A listed name needs a
      // separator such as '/' after the address.
      while (i < name.size() && IsHexDigit(name[i]))
        ++i;
      // The character that stopped the run has not been consumed; the next pass copies it. So
      // "pool/0x10x5" gives "pool/0x?x5": the run is "10", then 'x' and '5' are copied.
      continue;
    }
    pattern.push_back(name[i]);
    ++i;
  }
  return pattern;
}

}  // namespace

bool IsMemoryDumpProviderInAllowlist(const char* mdp_name) {
  // Has to come first: making a StringPiece of a null pointer would read through it to find the
  // length.
  if (!mdp_name)
    return false;
  // The pointer is loaded once per call, so a whole scan stays on one list even if a hook swaps it
  // meanwhile.
  return IsInList(mdp_name,
                  g_dump_provider_allowlist.load(std::memory_order_acquire));
}

// The prefix tests come before the list and return at once, so an entry starting with either
// prefix would never be consulted.
bool IsMemoryAllocatorDumpNameInAllowlist(const std::string& name) {
  // Guids of shared dumps are random numbers, so they are allowed as a
  // form rather than listed.
  const StringPiece text(name);
  // GetSharedGlobalAllocatorDumpName in process_memory_dump.cc puts the same text before a guid.
  // The two must stay alike, or shared dumps would drop out of background dumps.
  constexpr StringPiece kGlobalPrefix = "global/";
  constexpr StringPiece kSharedMemoryPrefix = "shared_memory/";
  // The rest is checked as it stands, without ToPattern, so "global/0x12" is refused although
  // "0x12" is a number. A name such as "globa/12" lacks the whole prefix and goes on to the list.
  if (text.starts_with(kGlobalPrefix))
    return IsAllHex(text.substr(kGlobalPrefix.size()));
  if (text.starts_with(kSharedMemoryPrefix))
    return IsAllHex(text.substr(kSharedMemoryPrefix.size()));
  // The temporary string lives until the end of the full expression, so the StringPiece made from
  // it stays valid throughout the scan. Entries are compared as written: one spelled "pool/0x12"
  // could never match, because the name's digits have already become '?'.
  return IsInList(ToPattern(text), g_allocator_dump_name_allowlist.load(
                                       std::memory_order_acquire));
}

// The built-in array has internal linkage and the old pointer is not handed back, so a caller
// outside cannot restore it; the swap lasts for the rest of the process.
void SetDumpProviderAllowlistForTesting(const char* const* list) {
  g_dump_provider_allowlist.store(list, std::memory_order_release);
}

// Changes only the list lookup; names under "global/" and "shared_memory/" are judged as before.
// Entries in `list` have to use the "0x?" form for addresses.
void SetAllocatorDumpNameAllowlistForTesting(const char* const* list) {
  g_allocator_dump_name_allowlist.store(list, std::memory_order_release);
}

}  // namespace trace_event
}  // namespace base
