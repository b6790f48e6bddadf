// XDG autostart entries (.desktop files), the form login items are kept in:
// the reader, which anybody's file may reach (it is fuzzed), and the
// writer of the layer's own entries.
//
//   AutostartEntry entry;
//   std::string error;
//   if (ParseAutostartEntry(text, &entry, &error)) ... entry.exec_path ...
#ifndef COMPAT_INTERNAL_AUTOSTART_ENTRY_H_
#define COMPAT_INTERNAL_AUTOSTART_ENTRY_H_

#include <optional>
#include <string>
#include <string_view>

namespace compat::internal {

// The layer's own key for a login item's hidden state. The XDG key "Hidden"
// means something else: the entry was deleted.
inline constexpr char kHiddenLoginItemKey[] = "X-Compat-LoginItemHidden";

struct AutostartEntry {
  std::string name;
  // The program the entry starts: the first argument of its Exec line,
  // unquoted; empty when it has none.
  std::string exec_path;
  // "Hidden=true": the entry stands for one that was removed.
  bool deleted = false;
  // The login item's hidden state, when the entry records one.
  std::optional<bool> login_item_hidden;
};

// Reads the [Desktop Entry] group of a .desktop file. False, with a
// message, for text that is not UTF-8, lines that are neither groups,
// comments nor "Key=Value", or an Exec line whose quoting does not close.
bool ParseAutostartEntry(std::string_view text,
                         AutostartEntry* entry,
                         std::string* error);

// The text of an entry that starts `exec_path` (quoted, so that no byte of
// the path can change the command or add a line), with the hidden state
// when given.
std::string FormatAutostartEntry(std::string_view name,
                                 std::string_view exec_path,
                                 std::optional<bool> login_item_hidden);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_AUTOSTART_ENTRY_H_
