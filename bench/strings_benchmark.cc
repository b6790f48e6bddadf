// The text utilities against their standard peers, in the same run:
// NumberToString(double) against std::to_chars (both producing a
// std::string), UTF8ToUTF16 against ICU's u_strFromUTF8 (both producing a
// string16 of exactly the converted length) on ASCII, on mixed text and on
// the same scripts shuffled, and MatchPattern against fnmatch(3) on
// patterns of '*' and literals, where the two agree.
#include <fnmatch.h>
#include <unicode/ustring.h>

#include <charconv>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/strings/pattern.h"
#include "base/strings/string16.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// Doubles as they come in JSON and logs: whole numbers, short decimals,
// values with full 17-digit precision and tiny magnitudes, a quarter each.
// The benchmark argument picks all of them (0), only the whole numbers (1)
// or only the others (2).
std::vector<double> Doubles(int kind) {
  std::vector<double> values;
  uint64_t state = 88172645463325252ull;
  for (int i = 0; values.size() < 1024; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double unit = static_cast<double>(state >> 11) / (1ull << 53);
    double value;
    switch (i % 4) {
      case 0:
        value = static_cast<double>(state % 100000);
        break;
      case 1:
        value = static_cast<double>(state % 100000) / 100 + 0.01;
        break;
      case 2:
        value = unit * 1000;
        break;
      default:
        value = unit * 1e-30 * static_cast<double>(state % 1000000);
        break;
    }
    if (kind == 0 || (kind == 1) == (i % 4 == 0))
      values.push_back(value);
  }
  return values;
}

void BM_NumberToStringDouble(benchmark::State& state) {
  const std::vector<double> values = Doubles(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    std::string text = base::NumberToString(values[i++ & 1023]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_NumberToStringDouble)->Arg(0)->Arg(1)->Arg(2);

void BM_PeerToCharsDouble(benchmark::State& state) {
  const std::vector<double> values = Doubles(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    char buffer[32];
    auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), values[i++ & 1023]);
    std::string text(buffer, result.ptr);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PeerToCharsDouble)->Arg(0)->Arg(1)->Arg(2);

std::string Repeat(const std::string& unit, size_t size) {
  std::string text;
  while (text.size() < size)
    text += unit;
  return text;
}

const std::string& AsciiText() {
  static const std::string* text = new std::string(
      Repeat("The quick brown fox jumps over the lazy dog; 0123456789 "
             "{\"path\": \"/usr/share/doc\", \"size\": 4096}\n",
             16 << 10));
  return *text;
}

// Mostly ASCII with accented Latin letters, some CJK and the odd emoji: the
// mix of one- to four-byte sequences that file names and JSON strings carry.
const std::string& MixedText() {
  static const std::string* text = new std::string(
      Repeat("Gr\xC3\xB6\xC3\x9F"
             "e na\xC3\xAFve caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 "
             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87 "
             "\xF0\x9F\x98\x80 /home/user/Dokumente/\xC3\x9C"
             "bersicht.txt\n",
             16 << 10));
  return *text;
}

// The same scripts in words of random length and order, so that no line
// repeats and branch history cannot learn where the multi-byte characters
// fall, as in real file names and strings.
const std::string& ShuffledText() {
  static const std::string* text = [] {
    static const char* const kLetters[] = {"e",
                                           "n",
                                           "a",
                                           "r",
                                           "\xC3\xA9",
                                           "\xC3\xB6",
                                           "\xC3\x9F",
                                           "\xD0\xB4",
                                           "\xE6\x97\xA5",
                                           "\xE8\xAA\x9E",
                                           "\xF0\x9F\x98\x80"};
    auto* result = new std::string;
    uint64_t state = 2463534242ull;
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    while (result->size() < (16 << 10)) {
      // Mostly ASCII words; one in four of another script or mixed.
      const bool ascii = next() % 4 != 0;
      for (uint64_t n = 1 + next() % 10; n > 0; --n)
        *result += kLetters[next() % (ascii ? 4 : std::size(kLetters))];
      *result += next() % 6 ? " " : "/";
    }
    return result;
  }();
  return *text;
}

void ConvertOurs(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    base::string16 result = base::UTF8ToUTF16(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void ConvertIcu(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    base::string16 result(text.size(), 0);
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(result.data(), static_cast<int32_t>(result.size()), &length,
                  text.data(), static_cast<int32_t>(text.size()), &error);
    result.resize(static_cast<size_t>(length));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_UTF8ToUTF16Ascii(benchmark::State& state) {
  ConvertOurs(state, AsciiText());
}
BENCHMARK(BM_UTF8ToUTF16Ascii);

void BM_PeerIcuUTF8ToUTF16Ascii(benchmark::State& state) {
  ConvertIcu(state, AsciiText());
}
BENCHMARK(BM_PeerIcuUTF8ToUTF16Ascii);

void BM_UTF8ToUTF16Mixed(benchmark::State& state) {
  ConvertOurs(state, MixedText());
}
BENCHMARK(BM_UTF8ToUTF16Mixed);

void BM_PeerIcuUTF8ToUTF16Mixed(benchmark::State& state) {
  ConvertIcu(state, MixedText());
}
BENCHMARK(BM_PeerIcuUTF8ToUTF16Mixed);

void BM_UTF8ToUTF16Shuffled(benchmark::State& state) {
  ConvertOurs(state, ShuffledText());
}
BENCHMARK(BM_UTF8ToUTF16Shuffled);

void BM_PeerIcuUTF8ToUTF16Shuffled(benchmark::State& state) {
  ConvertIcu(state, ShuffledText());
}
BENCHMARK(BM_PeerIcuUTF8ToUTF16Shuffled);

struct PatternCase {
  const char* pattern;
  std::string text;
};

// 0: a category-filter pattern against a category name; 1: many stars
// against a long name that almost matches, where backtracking would explode.
PatternCase Pattern(int kind) {
  if (kind == 0)
    return {"disabled-by-default-*", "disabled-by-default-memory-infra"};
  return {"*a*a*a*a*a*b", std::string(4096, 'a')};
}

void BM_MatchPattern(benchmark::State& state) {
  const PatternCase c = Pattern(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(base::MatchPattern(c.text, c.pattern));
}
BENCHMARK(BM_MatchPattern)->Arg(0)->Arg(1);

void BM_PeerFnmatch(benchmark::State& state) {
  const PatternCase c = Pattern(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(fnmatch(c.pattern, c.text.c_str(), 0));
}
BENCHMARK(BM_PeerFnmatch)->Arg(0)->Arg(1);

}  // namespace
