// The XDG desktop-entry rules that autostart files follow: string values
// escape \s \n \t \r and \\; an Exec value quotes its arguments with double
// quotes, inside which \", \`, \$ and \\ stand for the character; %% is a
// literal %.

#include "internal/autostart_entry.h"

#include <string.h>

#include "internal/cf_string.h"

namespace compat::internal {
namespace {

// A carriage return is dropped at the end only, so files with CRLF line ends parse like any other.
// The result is a view into the caller's text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string UnescapeString(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      // For example \$ passes through with its backslash, so that FirstExecArgument can still see
      // it as an escape inside quotes.
      default:  // Not an escape of strings: kept for the Exec rules.
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

// Spaces at either end are escaped too: readers trim them.
std::string EscapeString(std::string_view value) {
  // Both are npos when the value is empty or all spaces, and then each space is escaped. Otherwise
  // only the outer ones are: " a b " becomes "\sa b\s".
  const size_t first = value.find_first_not_of(' ');
  const size_t last = value.find_last_not_of(' ');
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        if (first == std::string_view::npos || i < first || i > last)
          out += "\\s";
        else
          out.push_back(c);
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The first argument of an Exec command line (already string-unescaped).
bool FirstExecArgument(std::string_view command,
                       std::string* argument,
                       std::string* error) {
  // Quoted and bare pieces that touch form one argument: "/opt/a b"/c gives /opt/a b/c. An empty
  // or blank command succeeds with an empty argument.
  size_t i = 0;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t'))
    ++i;
  argument->clear();
  bool quoted = false;
  for (; i < command.size(); ++i) {
    const char c = command[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < command.size() &&
                 strchr("\"`$\\", command[i + 1])) {
        argument->push_back(command[++i]);
      } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
        argument->push_back('%');
        ++i;
      } else {
        argument->push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ' ' || c == '\t') {
      // The first blank outside quotes ends the argument; the rest of the command is not looked
      // at.
      break;
    } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      // Only the pair collapses. A single % is kept with whatever follows it.
      argument->push_back('%');
      ++i;
    } else {
      argument->push_back(c);
    }
  }
  if (quoted) {
    *error = "an Exec line whose quote does not close";
    return false;
  }
  return true;
}

// The inverse of FirstExecArgument for one argument: a$b% becomes "a\$b%%", quotes included. The
// quotes are written even when nothing needs them, so blanks in a path never split it.
std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      out.push_back('\\');
    out.push_back(c);
    if (c == '%')
      out.push_back('%');
  }
  out.push_back('"');
  return out;
}

}  // namespace

bool ParseAutostartEntry(std::string_view text,
                         AutostartEntry* entry,
                         std::string* error) {
  // The decoded units are not used; decoding only proves that the whole text is UTF-8 before any
  // of it reaches the entry. A later failure can leave the entry partly filled, so callers must
  // not use it after false.
  std::u16string check;
  if (!DecodeUTF8(text, &check)) {
    *error = "text that is not UTF-8";
    return false;
  }
  *entry = AutostartEntry();
  bool in_desktop_entry = false;
  bool saw_desktop_entry = false;
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a newline. Without the npos case, end + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        *error =
            "a malformed group header on line " + std::to_string(line_number);
        return false;
      }
      // Any other group header turns this off again, so a Name or Exec in a different group does
      // not overwrite the entry's own.
      in_desktop_entry = line == "[Desktop Entry]";
      saw_desktop_entry |= in_desktop_entry;
      continue;
    }
    // This comes before the group test, so a malformed line refuses the text even in a group whose
    // keys are ignored.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      *error = "a line that is no \"Key=Value\" on line " +
               std::to_string(line_number);
      return false;
    }
    if (!in_desktop_entry)
      continue;
    const std::string_view key = Trim(line.substr(0, equals));
    // Trimming has to come before unescaping: a space written as \s at either end is part of the
    // value and would otherwise be lost.
    const std::string value = UnescapeString(Trim(line.substr(equals + 1)));
    if (key == "Name") {
      entry->name = value;
    } else if (key == "Exec") {
      // Exec has two layers, undone in the reverse of the order in which FormatAutostartEntry
      // applies them: string escapes first, then quoting.
      if (!FirstExecArgument(value, &entry->exec_path, error))
        return false;
    } else if (key == "Hidden") {
      // Only the exact word true counts; other values mean false. When a key is repeated, the last
      // one wins.
      entry->deleted = value == "true";
    } else if (key == kHiddenLoginItemKey) {
      entry->login_item_hidden = value == "true";
    }
  }
  if (!saw_desktop_entry) {
    *error = "no [Desktop Entry] group";
    return false;
  }
  return true;
}

std::string FormatAutostartEntry(std::string_view name,
                                 std::string_view exec_path,
                                 std::optional<bool> login_item_hidden) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeString(name) + "\n";
  // Quoting comes first and string escaping second. The path /a$b is quoted as "/a\$b" and stored
  // as "/a\\$b", which ParseAutostartEntry turns back into /a$b.
  text += "Exec=" + EscapeString(QuoteExecArgument(exec_path)) + "\n";
  // Without a value the key is left out altogether, which differs from writing false.
  if (login_item_hidden) {
    text += std::string(kHiddenLoginItemKey) + "=" +
            (*login_item_hidden ? "true" : "false") + "\n";
  }
  return text;
}

}  // namespace compat::internal
