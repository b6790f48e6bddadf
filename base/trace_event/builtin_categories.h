// The built-in trace categories: the 223 entries at the start of the
// category registry that exist from load, in a fixed order.
//
// Entries 0 to 2 are reserved ("tracing categories exhausted; must increase
// kMaxCategories" is handed out when the table is full, "__metadata" holds
// the metadata events). Entries 3 to 137 are plain names, 138 to 222 names
// beginning with "disabled-by-default-", which only a configuration that
// names them switches on. Emitters of this system address their entry by
// its position, resolved at compile time:
//
//   constexpr size_t kBase = BuiltinCategories::Find("base");   // 8
#ifndef BASE_TRACE_EVENT_BUILTIN_CATEGORIES_H_
#define BASE_TRACE_EVENT_BUILTIN_CATEGORIES_H_

#include <stddef.h>

#include <string_view>

namespace base {
namespace trace_event {

// Pairs each built-in category name with a fixed index, wholly at compile time and without any
// object of the class. The category registry copies kNames into the front of its own table in the
// same order and starts its count of used entries at kCount. An index returned by Find therefore
// addresses the matching registry entry, and categories created at run time take the positions
// after the built-in ones. As both the array and that table are constants, no set-up call has to
// come first. The three numbers describe the layout of kNames and have to change together with it.
class BuiltinCategories {
 public:
  // Sizes kNames, bounds the scan in Find, and gives the registry its starting fill level, so the
  // first category created at run time lands at index 223, directly after the last built-in at
  // 222. Adding a name means raising this as well: with more names than the count, the array does
  // not compile. With fewer names, the tail of the array would be filled with null pointers, which
  // cannot be compared as names. It also has to stay within the registry's kMaxCategories, because
  // the table built from these names has only that many slots.
  static constexpr size_t kCount = 223;
  // Length of the leading block that the registry's IsMetaCategory treats as special. The test
  // there is half-open, from entry 0 up to but excluding this index, so entry 2 counts as meta and
  // entry 3 does not. The registry's pointers for the exhausted, already shut down and metadata
  // categories use the literal positions 0, 1 and 2. Changing this number therefore moves the end
  // of the block but not those pointers, and reordering the first names would make the pointers
  // refer to entries with other names.
  static constexpr size_t kNumReserved = 3;
  // Index of the first name with the prefix, and so one past the last plain name. It splits the
  // table into 135 plain names after the reserved ones (138 - 3) and 85 prefixed names (223 -
  // 138). For the split to hold, a new plain name has to go in before this position, which raises
  // both this value and kCount by one, while a new prefixed name goes in at or after it and raises
  // kCount alone. The value is written by hand, so the array's type does not enforce where the
  // boundary lies.
  static constexpr size_t kFirstDisabledByDefault = 138;

  // The order is part of the contract, since a name's position is its identity: inserting one in
  // the middle shifts every later index, and code that holds an index from Find has to be rebuilt
  // with the new table. The registry stores these pointers without copying the text, which works
  // because string literals live as long as the program. A run-time lookup of "base" scans the
  // same order and reaches entry 8, as Find does, so asking the registry to create that name
  // yields the existing entry. Names should stay unique, because both searches stop at the first
  // match and a later duplicate could not be reached.
  static constexpr const char* kNames[kCount] = {
      "tracing categories exhausted; must increase kMaxCategories",  // 0
      "tracing already shutdown",                                    // 1
      "__metadata",                                                  // 2
      "builtin_003",                                                 // 3
      "builtin_004",                                                 // 4
      "builtin_005",                                                 // 5
      "builtin_006",                                                 // 6
      "builtin_007",                                                 // 7
      "base",                                                        // 8
      "builtin_009",                                                 // 9
      "renderer",                                                    // 10
      "builtin_011",                                                 // 11
      "builtin_012",                                                 // 12
      "builtin_013",                                                 // 13
      "builtin_014",                                                 // 14
      "builtin_015",                                                 // 15
      "builtin_016",                                                 // 16
      "builtin_017",                                                 // 17
      "builtin_018",                                                 // 18
      "builtin_019",                                                 // 19
      "builtin_020",                                                 // 20
      "builtin_021",                                                 // 21
      "builtin_022",                                                 // 22
      "builtin_023",                                                 // 23
      "builtin_024",                                                 // 24
      "builtin_025",                                                 // 25
      "builtin_026",                                                 // 26
      "builtin_027",                                                 // 27
      "builtin_028",                                                 // 28
      "builtin_029",                                                 // 29
      "builtin_030",                                                 // 30
      "builtin_031",                                                 // 31
      "builtin_032",                                                 // 32
      "builtin_033",                                                 // 33
      "builtin_034",                                                 // 34
      "builtin_035",                                                 // 35
      "builtin_036",                                                 // 36
      "builtin_037",                                                 // 37
      "builtin_038",                                                 // 38
      "builtin_039",                                                 // 39
      "builtin_040",                                                 // 40
      "builtin_041",                                                 // 41
      "builtin_042",                                                 // 42
      "builtin_043",                                                 // 43
      "builtin_044",                                                 // 44
      "builtin_045",                                                 // 45
      "builtin_046",                                                 // 46
      "builtin_047",                                                 // 47
      "builtin_048",                                                 // 48
      "builtin_049",                                                 // 49
      "builtin_050",                                                 // 50
      "builtin_051",                                                 // 51
      "builtin_052",                                                 // 52
      "builtin_053",                                                 // 53
      "builtin_054",                                                 // 54
      "builtin_055",                                                 // 55
      "builtin_056",                                                 // 56
      "builtin_057",                                                 // 57
      "builtin_058",                                                 // 58
      "builtin_059",                                                 // 59
      "builtin_060",                                                 // 60
      "builtin_061",                                                 // 61
      "builtin_062",                                                 // 62
      "builtin_063",                                                 // 63
      "builtin_064",                                                 // 64
      "builtin_065",                                                 // 65
      "builtin_066",                                                 // 66
      "builtin_067",                                                 // 67
      "builtin_068",                                                 // 68
      "builtin_069",                                                 // 69
      "builtin_070",                                                 // 70
      "builtin_071",                                                 // 71
      "builtin_072",                                                 // 72
      "log",                                                         // 73
      "builtin_074",                                                 // 74
      "builtin_075",                                                 // 75
      "builtin_076",                                                 // 76
      "builtin_077",                                                 // 77
      "builtin_078",                                                 // 78
      "builtin_079",                                                 // 79
      "builtin_080",                                                 // 80
      "builtin_081",                                                 // 81
      "builtin_082",                                                 // 82
      "builtin_083",                                                 // 83
      "builtin_084",                                                 // 84
      "builtin_085",                                                 // 85
      "builtin_086",                                                 // 86
      "builtin_087",                                                 // 87
      "builtin_088",                                                 // 88
      "builtin_089",                                                 // 89
      "builtin_090",                                                 // 90
      "builtin_091",                                                 // 91
      "builtin_092",                                                 // 92
      "builtin_093",                                                 // 93
      "builtin_094",                                                 // 94
      "builtin_095",                                                 // 95
      "builtin_096",                                                 // 96
      "builtin_097",                                                 // 97
      "builtin_098",                                                 // 98
      "builtin_099",                                                 // 99
      "builtin_100",                                                 // 100
      "builtin_101",                                                 // 101
      "builtin_102",                                                 // 102
      "builtin_103",                                                 // 103
      "builtin_104",                                                 // 104
      "sequence_manager",                                            // 105
      "builtin_106",                                                 // 106
      "builtin_107",                                                 // 107
      "builtin_108",                                                 // 108
      "builtin_109",                                                 // 109
      "builtin_110",                                                 // 110
      "builtin_111",                                                 // 111
      "builtin_112",                                                 // 112
      "builtin_113",                                                 // 113
      "builtin_114",                                                 // 114
      "builtin_115",                                                 // 115
      "builtin_116",                                                 // 116
      "builtin_117",                                                 // 117
      "builtin_118",                                                 // 118
      "builtin_119",                                                 // 119
      "thread_pool",                                                 // 120
      "builtin_121",                                                 // 121
      "builtin_122",                                                 // 122
      "toplevel",                                                    // 123
      "builtin_124",                                                 // 124
      "builtin_125",                                                 // 125
      "builtin_126",                                                 // 126
      "builtin_127",                                                 // 127
      "builtin_128",                                                 // 128
      "builtin_129",                                                 // 129
      "builtin_130",                                                 // 130
      "builtin_131",                                                 // 131
      "builtin_132",                                                 // 132
      "builtin_133",                                                 // 133
      "builtin_134",                                                 // 134
      "builtin_135",                                                 // 135
      "builtin_136",                                                 // 136
      "builtin_137",                                                 // 137
      "disabled-by-default-builtin_138",                             // 138
      "disabled-by-default-builtin_139",                             // 139
      "disabled-by-default-builtin_140",                             // 140
      "disabled-by-default-builtin_141",                             // 141
      "disabled-by-default-builtin_142",                             // 142
      "disabled-by-default-builtin_143",                             // 143
      "disabled-by-default-builtin_144",                             // 144
      "disabled-by-default-builtin_145",                             // 145
      "disabled-by-default-builtin_146",                             // 146
      "disabled-by-default-builtin_147",                             // 147
      "disabled-by-default-builtin_148",                             // 148
      "disabled-by-default-builtin_149",                             // 149
      "disabled-by-default-builtin_150",                             // 150
      "disabled-by-default-builtin_151",                             // 151
      "disabled-by-default-builtin_152",                             // 152
      "disabled-by-default-builtin_153",                             // 153
      "disabled-by-default-builtin_154",                             // 154
      "disabled-by-default-builtin_155",                             // 155
      "disabled-by-default-builtin_156",                             // 156
      "disabled-by-default-builtin_157",                             // 157
      "disabled-by-default-builtin_158",                             // 158
      "disabled-by-default-builtin_159",                             // 159
      "disabled-by-default-devtools.timeline",                       // 160
      "disabled-by-default-builtin_161",                             // 161
      "disabled-by-default-builtin_162",                             // 162
      "disabled-by-default-builtin_163",                             // 163
      "disabled-by-default-builtin_164",                             // 164
      "disabled-by-default-builtin_165",                             // 165
      "disabled-by-default-builtin_166",                             // 166
      "disabled-by-default-builtin_167",                             // 167
      "disabled-by-default-builtin_168",                             // 168
      "disabled-by-default-builtin_169",                             // 169
      "disabled-by-default-builtin_170",                             // 170
      "disabled-by-default-builtin_171",                             // 171
      "disabled-by-default-builtin_172",                             // 172
      "disabled-by-default-builtin_173",                             // 173
      "disabled-by-default-builtin_174",                             // 174
      "disabled-by-default-builtin_175",                             // 175
      "disabled-by-default-builtin_176",                             // 176
      "disabled-by-default-builtin_177",                             // 177
      "disabled-by-default-builtin_178",                             // 178
      "disabled-by-default-lifecycles",                              // 179
      "disabled-by-default-builtin_180",                             // 180
      "disabled-by-default-builtin_181",                             // 181
      "disabled-by-default-memory-infra",                            // 182
      "disabled-by-default-builtin_183",                             // 183
      "disabled-by-default-builtin_184",                             // 184
      "disabled-by-default-builtin_185",                             // 185
      "disabled-by-default-builtin_186",                             // 186
      "disabled-by-default-builtin_187",                             // 187
      "disabled-by-default-builtin_188",                             // 188
      "disabled-by-default-builtin_189",                             // 189
      "disabled-by-default-sequence_manager",                        // 190
      "disabled-by-default-sequence_manager.debug",                  // 191
      "disabled-by-default-sequence_manager.verbose_snapshots",      // 192
      "disabled-by-default-builtin_193",                             // 193
      "disabled-by-default-builtin_194",                             // 194
      "disabled-by-default-builtin_195",                             // 195
      "disabled-by-default-builtin_196",                             // 196
      "disabled-by-default-builtin_197",                             // 197
      "disabled-by-default-builtin_198",                             // 198
      "disabled-by-default-toplevel.flow",                           // 199
      "disabled-by-default-toplevel.ipc",                            // 200
      "disabled-by-default-builtin_201",                             // 201
      "disabled-by-default-builtin_202",                             // 202
      "disabled-by-default-builtin_203",                             // 203
      "disabled-by-default-builtin_204",                             // 204
      "disabled-by-default-builtin_205",                             // 205
      "disabled-by-default-builtin_206",                             // 206
      "disabled-by-default-builtin_207",                             // 207
      "disabled-by-default-builtin_208",                             // 208
      "disabled-by-default-builtin_209",                             // 209
      "disabled-by-default-builtin_210",                             // 210
      "disabled-by-default-builtin_211",                             // 211
      "disabled-by-default-builtin_212",                             // 212
      "disabled-by-default-builtin_213",                             // 213
      "disabled-by-default-builtin_214",                             // 214
      "disabled-by-default-builtin_215",                             // 215
      "disabled-by-default-builtin_216",                             // 216
      "disabled-by-default-builtin_217",                             // 217
      "disabled-by-default-builtin_218",                             // 218
      "disabled-by-default-builtin_219",                             // 219
      "disabled-by-default-builtin_220",                             // 220
      "disabled-by-default-builtin_221",                             // 221
      "disabled-by-default-builtin_222",                             // 222
  };

  // The position of a built-in category; a name that is not built in does
  // not compile.
  static consteval size_t Find(std::string_view name) {
    // A plain linear scan is enough, because consteval makes the compiler do the walk and leaves
    // just the resulting number in the program. The index i is itself the answer, with no separate
    // mapping to maintain. For "base" the entries 0 to 7 fail to match and the loop returns 8; for
    // "disabled-by-default-sequence_manager" it passes the plain "sequence_manager" at 105 and
    // returns 190. The scan starts at 0, so reserved names can be found too: "__metadata" gives 2.
    // The bound has to be kCount, since reading past the array is not allowed in a constant
    // expression and would stop the build.
    for (size_t i = 0; i < kCount; ++i) {
      // Since name is a string_view, the entry is converted to one as well and the comparison
      // covers length and characters. With two const char pointers the same operator would compare
      // addresses, which need not be equal for equal literals. The whole name has to match,
      // including case: "disabled-by-default-sequence_manager" matches entry 190 and not 191,
      // whose name continues with ".debug", and an empty name matches nothing in the table. The
      // conversion reads up to the terminating zero, so each entry has to be a real string; a null
      // pointer met here would make the call fail to compile.
      if (name == kNames[i])
        return i;
    }
    // Reached once i has run through all 223 entries without a match. A throw that escapes cannot
    // be part of a constant expression, and each direct call of a consteval function has to be
    // one, so getting here makes the call ill-formed and nothing is thrown at run time. It also
    // stands in for a return value on this path. Returning a marker such as kCount would be risky:
    // 223 is the position the registry gives to the first category created at run time, so a
    // misspelt name would quietly address some other category instead of stopping the build.
    throw "not a built-in trace category";
  }
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_BUILTIN_CATEGORIES_H_
