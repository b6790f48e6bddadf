// Builds a TracedValue from an arbitrary sequence of items (the bytes choose
// each call, its name and its value, within what the builder allows: members
// in dictionaries, elements in arrays) and checks what must always hold: the
// JSON text is valid JSON and, when every text is valid UTF-8, reads back as
// exactly the tree that ToBaseValue gives.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/strings/string_util.h"
#include "base/trace_event/traced_value.h"
#include "base/values.h"

namespace {

// Static names, kept by address.
const char* const kNames[] = {"a", "b", "", "q\"uote", "n\\l", "\xc3\xa9"};

// Reads the fuzz data front to back, consuming what it hands out. No read fails: past the end Byte
// gives 0 and Pod fills the missing bytes with zero, so a cut-off input still completes its last
// item.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  uint8_t Byte() {
    if (!size_)
      return 0;
    --size_;
    return *data_++;
  }
  template <typename T>
  T Pod() {
    // Zeroed first, so that a short tail leaves the bytes it does not reach at 0: with 2 bytes
    // left, an int takes its first 2 bytes from the input and the rest stay 0.
    T value{};
    const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  std::string Text() {
    // The length byte is reduced to 0 to 15. The loop also stops when the input runs out, so the
    // text may be shorter than that.
    const size_t n = Byte() % 16;
    std::string text;
    for (size_t i = 0; i < n && size_; ++i)
      text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Cleared by the first text that is not valid UTF-8 and set again for each input, since one
// process runs many inputs.
bool g_all_utf8 = true;

// Notes invalid UTF-8 in passing and returns the text unchanged, so broken bytes can still reach
// the builder.
std::string Checked(std::string text) {
  if (!base::IsStringUTF8(text))
    g_all_utf8 = false;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using base::trace_event::TracedValue;
  Input input(data, size);
  g_all_utf8 = true;
  TracedValue value;
  TracedValue child;
  child.SetInteger("x", 1);
  // The open containers, outermost first: true for a dictionary, false for an array. The first
  // entry is the root dictionary and is never popped. The last entry decides whether the next item
  // is a named member or an element.
  std::vector<bool> in_dictionary = {true};
  // Copied names and string values must outlive nothing: they are copied.
  while (!input.empty()) {
    // The low three bits choose the call, the top bit asks for a copied name, and the upper four
    // bits modulo 6 pick a static name: 0x34 opens a dictionary (4) named by entry 3.
    const uint8_t op = input.Byte();
    const bool dictionary = in_dictionary.back();
    const bool copy_name = op & 0x80;
    const char* static_name = kNames[(op >> 4) % 6];
    std::string copied_name = copy_name ? Checked(input.Text()) : "";
    if (!copy_name && !base::IsStringUTF8(static_name))
      g_all_utf8 = false;
    switch (op & 0x7) {
      case 0: {
        const int number = input.Pod<int>();
        if (!dictionary)
          value.AppendInteger(number);
        else if (copy_name)
          value.SetIntegerWithCopiedName(copied_name, number);
        else
          value.SetInteger(static_name, number);
        break;
      }
      case 1: {
        const double number = input.Pod<double>();
        if (!dictionary)
          value.AppendDouble(number);
        else if (copy_name)
          value.SetDoubleWithCopiedName(copied_name, number);
        else
          value.SetDouble(static_name, number);
        break;
      }
      case 2: {
        const bool flag = input.Byte() & 1;
        if (!dictionary)
          value.AppendBoolean(flag);
        else if (copy_name)
          value.SetBooleanWithCopiedName(copied_name, flag);
        else
          value.SetBoolean(static_name, flag);
        break;
      }
      case 3: {
        const std::string text = Checked(input.Text());
        if (!dictionary)
          value.AppendString(text);
        else if (copy_name)
          value.SetStringWithCopiedName(copied_name, text);
        else
          value.SetString(static_name, text);
        break;
      }
      case 4:
      case 5: {
        // The root counts too, so at most 63 containers are open inside it; past that the item is
        // dropped.
        if (in_dictionary.size() >= 64)
          break;
        const bool open_dictionary = (op & 0x7) == 4;
        if (!dictionary) {
          if (open_dictionary)
            value.BeginDictionary();
          else
            value.BeginArray();
        } else if (open_dictionary) {
          if (copy_name)
            value.BeginDictionaryWithCopiedName(copied_name);
          else
            value.BeginDictionary(static_name);
        } else {
          if (copy_name)
            value.BeginArrayWithCopiedName(copied_name);
          else
            value.BeginArray(static_name);
        }
        in_dictionary.push_back(open_dictionary);
        break;
      }
      case 6:
        // The root has to stay open, so an end with nothing else open is ignored.
        if (in_dictionary.size() > 1) {
          if (dictionary)
            value.EndDictionary();
          else
            value.EndArray();
          in_dictionary.pop_back();
        }
        break;
      case 7:
        // The child is only added under a name, so inside an array this item does nothing.
        if (!dictionary)
          break;
        if (copy_name)
          value.SetValueWithCopiedName(copied_name, &child);
        else
          value.SetValue(static_name, &child);
        break;
    }
  }
  // The input can end at any depth. Whatever is still open is closed innermost first, before the
  // text is taken.
  while (in_dictionary.size() > 1) {
    if (in_dictionary.back())
      value.EndDictionary();
    else
      value.EndArray();
    in_dictionary.pop_back();
  }

  std::string json;
  value.AppendAsTraceFormat(&json);
  std::optional<base::Value> parsed = base::JSONReader::ReadToOptional(json);
  if (!parsed || !parsed->is_dict())
    abort();
  std::unique_ptr<base::Value> tree = value.ToBaseValue();
  if (!tree->is_dict())
    abort();
  // Invalid UTF-8 excuses only this comparison; the text must still have parsed to a dictionary
  // above.
  if (g_all_utf8 && *parsed != *tree)
    abort();
  value.ToFormattedJSON();
  return 0;
}
