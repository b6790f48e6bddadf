/*
 * Turns typed argument cells into text, passes ownership of convertables between argument blocks,
 * and gathers an event's strings into one heap block. The type code beside a cell decides both how
 * its bits are read and whether the cell is owned, so code and cell have to travel together.
 * CopyStringsTo sizes the StringStorage first and then redirects the argument pointers into it.
 * From then on the arguments depend on that storage staying alive with its block unchanged. Moving
 * the storage keeps the block's address, so the redirected pointers survive a move.
 */
#include "base/trace_event/trace_arguments.h"

#include <inttypes.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>

#include "base/json/string_escape.h"
#include "base/process/memory.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

namespace {

// The array constructor stores type codes unchecked, so the default case can be reached.
const char* TypeName(unsigned char type) {
  switch (type) {
    case TRACE_VALUE_TYPE_BOOL:
      return "bool";
    case TRACE_VALUE_TYPE_UINT:
      return "uint";
    case TRACE_VALUE_TYPE_INT:
      return "int";
    case TRACE_VALUE_TYPE_DOUBLE:
      return "double";
    case TRACE_VALUE_TYPE_POINTER:
      return "pointer";
    case TRACE_VALUE_TYPE_STRING:
      return "string";
    case TRACE_VALUE_TYPE_COPY_STRING:
      return "copy_string";
    case TRACE_VALUE_TYPE_CONVERTABLE:
      return "convertable";
    default:
      return "UNKNOWN_TYPE";
  }
}

// NumberToString leaves out a fraction for integral values, so 1 becomes "1" and then "1.0", while
// "1e+300" already has an exponent and stays as it is. A text such as "-.25" gets its zero after
// the sign and becomes "-0.25".
void AppendDouble(double value, bool as_json, std::string* out) {
  if (isnan(value) || isinf(value)) {
    const char* word = isnan(value) ? "NaN"
                       : value < 0  ? "-Infinity"
                                    : "Infinity";
    // Bare words are not JSON.
    if (as_json)
      out->push_back('"');
    out->append(word);
    if (as_json)
      out->push_back('"');
    return;
  }
  std::string text = NumberToString(value);
  // Integral texts get a fraction, so that readers see a double.
  if (text.find_first_of(".eE") == std::string::npos)
    text.append(".0");
  // JSON numbers need a digit before the point.
  if (text[0] == '.')
    text.insert(0, "0");
  else if (text[0] == '-' && text[1] == '.')
    text.insert(1, "0");
  out->append(text);
}

}  // namespace

bool ConvertableToTraceFormat::AppendToProto(ProtoAppender* appender) {
  return false;
}

void ConvertableToTraceFormat::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  overhead->Add(TraceEventMemoryOverhead::kConvertableToTraceFormat,
                sizeof(void*));
}

std::string ConvertableToTraceFormat::ToString() const {
  std::string result;
  AppendAsTraceFormat(&result);
  return result;
}

void TraceValue::Append(unsigned char type,
                        bool as_json,
                        std::string* out) const {
  switch (type) {
    case TRACE_VALUE_TYPE_BOOL:
      out->append(as_bool ? "true" : "false");
      break;
    // Without the printf family, whose parsing of a format costs more than
    // the digits: a flush writes an integer for most arguments.
    case TRACE_VALUE_TYPE_UINT: {
      // The longest 64-bit texts have 20 characters, the largest unsigned value and the smallest
      // signed one with its sign. to_chars writes no NUL, so the returned end pointer gives the
      // length.
      char digits[24];
      out->append(digits,
                  std::to_chars(digits, digits + sizeof(digits), as_uint).ptr);
      break;
    }
    case TRACE_VALUE_TYPE_INT: {
      char digits[24];
      out->append(digits,
                  std::to_chars(digits, digits + sizeof(digits), as_int).ptr);
      break;
    }
    case TRACE_VALUE_TYPE_DOUBLE:
      AppendDouble(as_double, as_json, out);
      break;
    case TRACE_VALUE_TYPE_POINTER:
      // JSON has no hexadecimal numbers, hence the quotes. The cast gives the argument the width
      // that %llx reads, whatever the pointer size.
      StringAppendF(out, as_json ? "\"0x%llx\"" : "0x%llx",
                    static_cast<unsigned long long>(
                        reinterpret_cast<uintptr_t>(as_pointer)));
      break;
    case TRACE_VALUE_TYPE_STRING:
    case TRACE_VALUE_TYPE_COPY_STRING: {
      // A null string is written as the word NULL, quoted in JSON, so it reads the same as a real
      // string "NULL".
      const char* text = as_string ? as_string : "NULL";
      if (as_json)
        EscapeJSONString(text, true, out);
      else
        out->append(text);
      break;
    }
    case TRACE_VALUE_TYPE_CONVERTABLE:
      // An emitter that passed an empty owner gets a JSON null, not a
      // crash at flush time.
      if (as_convertable)
        as_convertable->AppendAsTraceFormat(out);
      else
        out->append("null");
      break;
    // An unknown code appends nothing, since there is no telling which member of the cell holds
    // the value.
    default:
      break;
  }
}

StringStorage& StringStorage::operator=(StringStorage&& other) noexcept {
  // Without this test a self-move would free the block and then lose the pointer to it.
  if (this != &other) {
    free(data_);
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

StringStorage::~StringStorage() {
  free(data_);
}

// A null data_ makes realloc act as malloc, so the first allocation and a change of size share one
// path. With an 8-byte size_t, a 5-byte text area takes a block of 13 bytes.
void StringStorage::ResetSlow(size_t alloc_size) {
  if (alloc_size == 0) {
    free(data_);
    data_ = nullptr;
    return;
  }
  if (data_ && data_->size == alloc_size)
    return;
  const size_t block_size = sizeof(size_t) + alloc_size;
  void* block = realloc(data_, block_size);
  if (!block)
    TerminateBecauseOutOfMemory(block_size);
  data_ = static_cast<Data*>(block);
  data_->size = alloc_size;
}

// Arguments of other types are skipped, so a set without copied strings is contained even in empty
// storage. With no block, one copied-string argument is enough for false.
bool StringStorage::Contains(const TraceArguments& args) const {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args.types()[i] != TRACE_VALUE_TYPE_COPY_STRING)
      continue;
    const char* text = args.values()[i].as_string;
    if (!data_ || text < begin() || text >= end())
      return false;
  }
  return true;
}

TraceArguments::TraceArguments(int num_args,
                               const char* const* arg_names,
                               const unsigned char* arg_types,
                               const unsigned long long* arg_values) {
  // A negative count has to become 0 before the cast: -1 as size_t is huge, and min would then
  // pick kMaxSize and read two entries.
  if (num_args < 0)
    num_args = 0;
  size_ = static_cast<unsigned char>(
      std::min(static_cast<size_t>(num_args), kMaxSize));
  for (size_t i = 0; i < size_; ++i) {
    types_[i] = arg_types[i];
    names_[i] = arg_names[i];
    // The bits go in unchanged, and the type code later selects the member to read. An entry with
    // the convertable code thereby hands over its object, because Reset deletes by type code.
    values_[i].as_uint = arg_values[i];
  }
}

TraceArguments& TraceArguments::operator=(TraceArguments&& other) noexcept {
  if (this != &other) {
    // MoveFrom overwrites the cells without destroying anything, so the old convertables must go
    // first.
    Reset();
    MoveFrom(other);
  }
  return *this;
}

void TraceArguments::MoveFrom(TraceArguments& other) {
  size_ = other.size_;
  for (size_t i = 0; i < size_; ++i) {
    types_[i] = other.types_[i];
    names_[i] = other.names_[i];
    values_[i] = other.values_[i];
  }
  // The old cells keep their pointers, but a size of 0 keeps the source's Reset from visiting
  // them, so no convertable is deleted twice.
  other.size_ = 0;
}

void TraceArguments::DestroyConvertable(size_t index) {
  delete values_[index].as_convertable;
  values_[index].as_convertable = nullptr;
}

// Two passes that must select the same texts in the same way: the first adds up lengths, the
// second copies. The sources must not lie in `storage` already, since Reset may free or move its
// block before they are read.
void TraceArguments::CopyStringsTo(StringStorage* storage,
                                   bool copy_all_strings,
                                   const char** extra_string1,
                                   const char** extra_string2) {
  // One block for every text of the event, sized before it is made.
  size_t alloc_size = 0;
  auto count = [&alloc_size](const char* text) {
    if (text)
      alloc_size += strlen(text) + 1;
  };
  if (copy_all_strings) {
    count(*extra_string1);
    count(*extra_string2);
    for (size_t i = 0; i < size_; ++i)
      count(names_[i]);
  }
  for (size_t i = 0; i < size_; ++i) {
    if (copy_all_strings && types_[i] == TRACE_VALUE_TYPE_STRING)
      types_[i] = TRACE_VALUE_TYPE_COPY_STRING;
    if (types_[i] == TRACE_VALUE_TYPE_COPY_STRING)
      count(values_[i].as_string);
  }

  // Called for a size of 0 too, so that a block left from earlier use is freed.
  storage->Reset(alloc_size);
  if (alloc_size == 0)
    return;

  char* ptr = storage->begin();
  char* const end = storage->end();
  auto copy = [&ptr, end](const char** text) {
    if (!*text)
      return;
    // The length is measured again here, so it is held to the room left. A text cut short by that
    // still ends in a NUL, written over its last byte.
    const size_t room = static_cast<size_t>(end - ptr);
    const size_t length = std::min(strlen(*text) + 1, room);
    if (length == 0)
      return;
    memcpy(ptr, *text, length);
    ptr[length - 1] = '\0';
    *text = ptr;
    ptr += length;
  };
  if (copy_all_strings) {
    copy(extra_string1);
    copy(extra_string2);
    for (size_t i = 0; i < size_; ++i)
      copy(&names_[i]);
  }
  for (size_t i = 0; i < size_; ++i) {
    if (types_[i] == TRACE_VALUE_TYPE_COPY_STRING)
      copy(&values_[i].as_string);
  }
}

void TraceArguments::AppendDebugString(std::string* out) {
  out->append("TraceArguments(");
  for (size_t i = 0; i < size_; ++i) {
    if (i > 0)
      out->append(", ");
    out->append(names_[i] ? names_[i] : "NULL_NAME");
    out->append("=");
    out->append(TypeName(types_[i]));
    out->append("(");
    // The JSON form puts strings in quotes, as in a=string("x").
    values_[i].AppendAsJSON(types_[i], out);
    out->append(")");
  }
  out->append(")");
}

}  // namespace trace_event
}  // namespace base
