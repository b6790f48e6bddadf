// The layer's readers of /proc texts, over arbitrary text: the status and
// stat readers (which the crash handler's debugger test uses), the
// meminfo reader and the maps and smaps reader. Each answer is checked
// against a reading of the format written here.
//
// Input: a selector byte, then the text (for status and stat: the status
// text, a NUL, the stat text; for maps: eight bytes of address first).
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "compat/internal/proc_text.h"

namespace {

using compat::internal::MemInfo;
using compat::internal::Region;

void Require(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "proc_text_fuzzer: %s\n", what);
    abort();
  }
}

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == at) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

unsigned long long LeadingDecimal(std::string_view text) {
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

long long ReferenceStatusField(std::string_view status, std::string_view key) {
  for (std::string_view line : Split(status, '\n')) {
    if (line.substr(0, key.size()) != key)
      continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
      line.remove_prefix(1);
    return static_cast<long long>(LeadingDecimal(line));
  }
  return -1;
}

void CheckStatusAndStat(std::string_view input) {
  const size_t nul = input.find('\0');
  const std::string status(input.substr(0, nul));
  const std::string stat(nul == std::string_view::npos ? std::string_view()
                                                       : input.substr(nul + 1));
  for (const char* key : {"Tgid:", "TracerPid:", "\t"}) {
    Require(compat::internal::StatusField(status.c_str(), key) ==
                ReferenceStatusField(status, key),
            "status field");
  }

  // The fields after the last ')', at runs of blanks; field 3 first.
  const std::string text(stat.c_str());  // Up to its first NUL.
  const size_t paren = text.rfind(')');
  bool expected_ok = paren != std::string::npos;
  std::vector<std::string_view> fields;
  if (expected_ok) {
    for (std::string_view field :
         Split(std::string_view(text).substr(paren + 1), ' ')) {
      if (!field.empty())
        fields.push_back(field);
    }
    expected_ok = fields.size() >= 20;
  }
  unsigned long long ppid = 1234, start_ticks = 5678;
  const bool ok =
      compat::internal::ParseStatFields(text.c_str(), &ppid, &start_ticks);
  Require(ok == expected_ok, "stat result");
  if (ok) {
    Require(ppid == LeadingDecimal(fields[1]), "stat parent");
    Require(start_ticks == LeadingDecimal(fields[19]), "stat start");
  }
}

FILE* Open(std::string_view text, std::string* storage) {
  storage->assign(text.data(), text.size());
  // fmemopen refuses an empty buffer: a one-byte text of a NUL reads as
  // empty lines all the same.
  if (storage->empty())
    storage->push_back('\0');
  return fmemopen(storage->data(), storage->size(), "r");
}

void CheckMemInfo(std::string_view input) {
  std::string storage;
  FILE* file = Open(input, &storage);
  if (!file)
    return;
  MemInfo info;
  const bool ok = compat::internal::ReadMemInfoFrom(file, &info);
  fclose(file);
  // Every field found must have been read from a line of that name: the
  // file pages are the sum of two such lines, at most.
  if (ok) {
    Require(input.find("MemFree:") != std::string_view::npos, "free");
    Require(input.find("Active(file):") != std::string_view::npos, "file");
  }
}

void CheckMaps(std::string_view input) {
  if (input.size() < 8)
    return;
  uint64_t address;
  memcpy(&address, input.data(), sizeof(address));
  input.remove_prefix(8);
  std::string storage;
  FILE* file = Open(input, &storage);
  if (!file)
    return;
  Region region;
  const bool found = compat::internal::FindRegionIn(file, address, &region);
  fclose(file);
  if (!found)
    return;
  Require(region.end > address, "region ends above the address");
  // The access bits come only from a permissions field that spells them.
  const vm_prot_t known = VM_PROT_READ | VM_PROT_WRITE | VM_PROT_EXECUTE;
  Require((region.protection & ~known) == 0, "protection bits");

  // A region line's access and sharing come from its permissions field
  // alone, also when that is shorter than the four letters it should have.
  for (std::string_view line : Split(input, '\n')) {
    const std::string text(line);
    Region parsed;
    if (!compat::internal::ParseMapsLine(text.c_str(), &parsed))
      continue;
    int at = -1;
    unsigned long long ignored;
    if (sscanf(text.c_str(), "%llx-%llx %n", &ignored, &ignored, &at) < 2 ||
        at < 0) {
      continue;
    }
    std::string_view perms = std::string_view(text).substr(at);
    size_t length = 0;
    while (length < perms.size() && length < 7 &&
           !isspace(static_cast<unsigned char>(perms[length]))) {
      ++length;
    }
    perms = perms.substr(0, length);
    auto letter = [&](size_t i, char c) {
      return perms.size() > i && perms[i] == c;
    };
    const vm_prot_t expected = (letter(0, 'r') ? VM_PROT_READ : 0) |
                               (letter(1, 'w') ? VM_PROT_WRITE : 0) |
                               (letter(2, 'x') ? VM_PROT_EXECUTE : 0);
    Require(parsed.protection == expected, "maps protection");
    Require(parsed.shared == letter(3, 's'), "maps sharing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192)
    return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1,
                               size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckStatusAndStat(input);
      break;
    case 1:
      CheckMemInfo(input);
      break;
    case 2:
      CheckMaps(input);
      break;
  }
  return 0;
}
