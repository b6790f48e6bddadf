#include "base/base64.h"

#include <string.h>

#include <array>

namespace base {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any character outside the alphabet. OR-ing the four entries of a group
// gives at least this value when one of them is bad; valid groups stay below
// 2^24.
constexpr uint32_t kBadChar = 0x01FFFFFF;

// The character of a byte's upper six bits, and the character of its lower
// six bits (the alphabet four times over), so that the first and last
// character of a group are looked up by the byte itself.
constexpr std::array<char, 256> MakeHighTable() {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = kAlphabet[i >> 2];
  return t;
}
constexpr std::array<char, 256> MakeLowTable() {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = kAlphabet[i & 63];
  return t;
}
constexpr std::array<char, 256> kEncodeHigh = MakeHighTable();
constexpr std::array<char, 256> kEncodeLow = MakeLowTable();

constexpr int DecodeValue(int c) {
  for (int i = 0; i < 64; ++i) {
    if (kAlphabet[i] == c)
      return i;
  }
  return -1;
}

// One table per position in a group of four characters. Each entry holds the
// character's six bits at their place among the three output bytes, first
// output byte lowest.
constexpr std::array<uint32_t, 256> MakeDecodeTable(int position) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int v = DecodeValue(c);
    if (v < 0) {
      t[c] = kBadChar;
      continue;
    }
    uint32_t u = static_cast<uint32_t>(v);
    switch (position) {
      case 0:
        t[c] = u << 2;
        break;
      case 1:
        t[c] = (u >> 4) | ((u & 0xF) << 12);
        break;
      case 2:
        t[c] = ((u >> 2) << 8) | ((u & 0x3) << 22);
        break;
      default:
        t[c] = u << 16;
        break;
    }
  }
  return t;
}
constexpr std::array<uint32_t, 256> kDecode0 = MakeDecodeTable(0);
constexpr std::array<uint32_t, 256> kDecode1 = MakeDecodeTable(1);
constexpr std::array<uint32_t, 256> kDecode2 = MakeDecodeTable(2);
constexpr std::array<uint32_t, 256> kDecode3 = MakeDecodeTable(3);

inline uint32_t DecodeGroup(const unsigned char* p) {
  return kDecode0[p[0]] | kDecode1[p[1]] | kDecode2[p[2]] | kDecode3[p[3]];
}

}  // namespace

size_t Base64EncodeRaw(char* dest, const uint8_t* src, size_t n) {
  char* p = dest;
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2];
    p[0] = kEncodeHigh[b0];
    p[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    p[2] = kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    p[3] = kEncodeLow[b2];
    p += 4;
  }
  size_t left = n - i;
  if (left == 1) {
    uint8_t b0 = src[i];
    p[0] = kEncodeHigh[b0];
    p[1] = kAlphabet[(b0 & 0x03) << 4];
    p[2] = '=';
    p[3] = '=';
    p += 4;
  } else if (left == 2) {
    uint8_t b0 = src[i], b1 = src[i + 1];
    p[0] = kEncodeHigh[b0];
    p[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    p[2] = kAlphabet[(b1 & 0x0F) << 2];
    p[3] = '=';
    p += 4;
  }
  *p = '\0';
  return static_cast<size_t>(p - dest);
}

size_t Base64DecodeRaw(uint8_t* dest, const char* src, size_t n) {
  constexpr size_t kError = static_cast<size_t>(-1);
  if (n == 0)
    return 0;
  if (n < 4 || n % 4 != 0)
    return kError;

  // At most two final "=" are padding; any other "=" is a bad character.
  size_t m = n;
  if (src[m - 1] == '=') {
    --m;
    if (src[m - 1] == '=')
      --m;
  }
  size_t r = m % 4;
  size_t groups = m / 4;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);

  uint8_t* out = dest;
  for (size_t g = 0; g < groups; ++g) {
    uint32_t word = DecodeGroup(in);
    if (word >= kBadChar)
      return kError;
    // The buffer has room for a 4-byte store at every group (see
    // Base64DecodeBufferSize); the fourth byte is overwritten or unused.
    memcpy(out, &word, 4);
    in += 4;
    out += 3;
  }
  if (r == 2) {
    uint32_t word = kDecode0[in[0]] | kDecode1[in[1]];
    if (word >= kBadChar)
      return kError;
    out[0] = static_cast<uint8_t>(word);
    out += 1;
  } else if (r == 3) {
    uint32_t word = kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]];
    if (word >= kBadChar)
      return kError;
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
    out += 2;
  }
  return static_cast<size_t>(out - dest);
}

std::string Base64Encode(span<const uint8_t> input) {
  std::string output;
  output.resize(Base64EncodeBufferSize(input.size()));
  size_t written = Base64EncodeRaw(output.data(), input.data(), input.size());
  output.resize(written);
  return output;
}

void Base64Encode(StringPiece input, std::string* output) {
  *output = Base64Encode(span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(input.data()), input.size()));
}

bool Base64Decode(StringPiece input, std::string* output) {
  std::string temp;
  temp.resize(Base64DecodeBufferSize(input.size()));
  size_t n = Base64DecodeRaw(reinterpret_cast<uint8_t*>(temp.data()),
                             input.data(), input.size());
  if (n == static_cast<size_t>(-1))
    return false;
  temp.resize(n);
  output->swap(temp);
  return true;
}

}  // namespace base
