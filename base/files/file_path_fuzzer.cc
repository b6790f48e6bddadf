// Runs the FilePath operations over arbitrary path texts and checks the
// laws that tie them together: appending a plain component adds exactly
// that component, and makes the path its parent; the parent reference test
// agrees with the components; an extension removed and put back gives the
// path again; separators stripped stay stripped; the case-insensitive
// comparison is an order.
//
// Input: the path, a line feed, a component, a line feed, a second path
// (both cut at their first NUL, as every operation cuts its input).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/files/file_path.h"

namespace {

using base::FilePath;

std::vector<std::string> Components(const FilePath& path) {
  std::vector<std::string> components;
  path.GetComponents(&components);
  return components;
}

// A component made only of ".", blanks, line ends and tabs, holding "..".
bool IsParentReference(const std::string& component) {
  return component.find("..") != std::string::npos &&
         component.find_first_not_of(". \n\r\t") == std::string::npos;
}

bool IsSpecialBaseName(const FilePath& path) {
  const std::string base = path.BaseName().value();
  return base.empty() || base == "." || base == "..";
}

int Sign(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024)
    return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  const size_t first_break = input.find('\n');
  const std::string path_text(input.substr(0, first_break));
  std::string_view rest = first_break == std::string_view::npos
                              ? std::string_view()
                              : input.substr(first_break + 1);
  const size_t second_break = rest.find('\n');
  const std::string component(rest.substr(0, second_break));
  const std::string other_text(second_break == std::string_view::npos
                                   ? std::string_view()
                                   : rest.substr(second_break + 1));

  const FilePath path(path_text);
  const std::vector<std::string> components = Components(path);

  // Appending a plain component: one more component, and a child. ("."
  // appended to "." gives "." again, which has no components; "./" counts
  // its "." as a component while "./c" does not, so a path that strips to
  // "." is left out.)
  const bool plain = !component.empty() && component != "." &&
                     component.find('/') == std::string::npos;
  const bool dot_with_separators =
      path_text != "." && path.StripTrailingSeparators().value() == ".";
  if (plain && !dot_with_separators) {
    const FilePath child = path.Append(component);
    std::vector<std::string> expected = components;
    expected.push_back(component);
    CHECK(Components(child) == expected) << path_text << " + " << component;
    CHECK_EQ(!components.empty(), path.IsParent(child));
    FilePath relative;
    CHECK_EQ(!components.empty(), path.AppendRelativePath(child, &relative));
    if (!components.empty())
      CHECK_EQ(component, relative.value());
    CHECK(!child.IsParent(path));
  }
  CHECK(!path.IsParent(path));

  bool references_parent = false;
  for (const std::string& c : components)
    references_parent |= IsParentReference(c);
  CHECK_EQ(references_parent, path.ReferencesParent()) << path_text;

  CHECK_EQ(!path_text.empty() && path_text[0] == '/', path.IsAbsolute());
  const FilePath stripped = path.StripTrailingSeparators();
  CHECK(stripped == stripped.StripTrailingSeparators());
  CHECK(stripped == path.WithTrailingSeparator().StripTrailingSeparators());
  if (!stripped.value().empty() &&
      stripped.value().find_first_not_of('/') != std::string::npos) {
    CHECK(!stripped.EndsWithSeparator());
  }
  const std::string base_name = path.BaseName().value();
  if (base_name.find_first_not_of('/') != std::string::npos)
    CHECK_EQ(std::string::npos, base_name.find('/')) << path_text;

  // An extension taken off and put back.
  const std::string extension = path.Extension();
  if (!extension.empty() && !path.EndsWithSeparator()) {
    CHECK_EQ(path_text, path.RemoveExtension().value() + extension);
    CHECK(path.MatchesExtension(extension));
  }
  // The final extension is the end of the extension.
  const std::string final_extension = path.FinalExtension();
  CHECK_GE(extension.size(), final_extension.size());
  CHECK_EQ(final_extension,
           extension.substr(extension.size() - final_extension.size()));
  if (plain && !IsSpecialBaseName(path)) {
    CHECK_EQ(path.RemoveExtension().value() + component + extension,
             path.InsertBeforeExtension(component).value());
  }

  const FilePath other(other_text);
  const int forward = FilePath::CompareIgnoreCase(path.value(), other.value());
  const int backward = FilePath::CompareIgnoreCase(other.value(), path.value());
  CHECK_EQ(Sign(forward), -Sign(backward));
  CHECK_EQ(0, FilePath::CompareIgnoreCase(path.value(), path.value()));
  return 0;
}
