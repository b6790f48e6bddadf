// FilePath: the path value of every file operation.
//
// A FilePath holds one byte string, the path text, UTF-8 by convention but
// never validated. Its operations are purely textual: splitting into the
// directory, the base name and the components, joining, deriving relative
// paths, extensions, parent references and text conversions. None of them
// touches the file system. "/" is the only separator.
//
//   base::FilePath dir("/tmp/work");
//   base::FilePath file = dir.Append("a.tar.gz");  // "/tmp/work/a.tar.gz"
//   file.DirName();                                // "/tmp/work"
//   file.BaseName().RemoveExtension();             // "a"
//   file.Extension();                              // ".tar.gz"
//
// Text given to a FilePath is cut at its first NUL, so a path handed to the
// system never carries one.
#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <stddef.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

class Pickle;
class PickleIterator;

class FilePath {
 public:
  using StringType = std::string;
  using CharType = StringType::value_type;
  using StringPieceType = BasicStringPiece<CharType>;

  // The separators a path may contain, as a NUL-terminated array, and their
  // number (the terminator not counted).
  static constexpr CharType kSeparators[] = "/";
  static constexpr size_t kSeparatorsLength = 1;
  static constexpr CharType kCurrentDirectory[] = ".";
  static constexpr CharType kParentDirectory[] = "..";
  static constexpr CharType kExtensionSeparator = '.';

  FilePath();
  FilePath(const FilePath& that);
  FilePath(FilePath&& that) noexcept;
  // The text up to its first NUL.
  explicit FilePath(StringPieceType path);
  ~FilePath();

  FilePath& operator=(const FilePath& that);
  FilePath& operator=(FilePath&& that) noexcept;

  bool operator==(const FilePath& that) const { return path_ == that.path_; }
  bool operator!=(const FilePath& that) const { return path_ != that.path_; }
  // Plain byte order of the texts; on a common prefix the shorter first.
  bool operator<(const FilePath& that) const { return path_ < that.path_; }

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  void clear() { path_.clear(); }

  static bool IsSeparator(CharType character);

  // Fills `components` (cleared first) with the components of the path, the
  // root first: "/a/b" gives "/", "a", "b"; "a/./b" gives "a", ".", "b".
  void GetComponents(std::vector<StringType>* components) const;

  // Whether this path is a strict component prefix of `child`. The
  // comparison is case-sensitive; "." has no components and is the parent
  // of nothing.
  bool IsParent(const FilePath& child) const;

  // As IsParent; when true and `path` is given, appends the components of
  // `child` below this path to `path`. With an empty `path`, "/a" and
  // "/a/b/c" give "b/c".
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;

  // The parent directory: "a/b" gives "a", "/a" gives "/", "//a" gives "//"
  // and a path without a directory part gives ".".
  FilePath DirName() const;

  // The last component: "a/b" gives "b", "a/" gives "a", "/" stays "/".
  FilePath BaseName() const;

  // The extension of the base name with its leading ".", or empty. Known
  // double extensions are kept whole: "a.tar.gz" gives ".tar.gz",
  // "a.user.js" gives ".user.js"; a name starting with "." is all extension.
  StringType Extension() const;

  // The base name from its last ".": "a.tar.gz" gives ".gz".
  StringType FinalExtension() const;

  // The path without Extension() (or FinalExtension()).
  FilePath RemoveExtension() const;
  FilePath RemoveFinalExtension() const;

  // "a.tar.gz" with " (1)" gives "a (1).tar.gz". An empty suffix gives the
  // path unchanged; a path whose base name is empty, "." or ".." gives the
  // empty path.
  FilePath InsertBeforeExtension(StringPieceType suffix) const;
  FilePath InsertBeforeExtensionASCII(StringPiece suffix) const;

  // Adds an extension, with a "." between unless one is there already:
  // "a." with "txt" gives "a.txt". An empty or "." extension gives the path
  // unchanged; a special base name (as above) gives the empty path.
  FilePath AddExtension(StringPieceType extension) const;
  FilePath AddExtensionASCII(StringPiece extension) const;

  // RemoveExtension() followed by AddExtension(extension): "a.tar.gz" with
  // "zip" gives "a.zip".
  FilePath ReplaceExtension(StringPieceType extension) const;

  // Whether Extension() equals `extension` (given with its ".") under
  // CompareIgnoreCase.
  bool MatchesExtension(StringPieceType extension) const;

  // The path joined with `component`, with one "/" between. Trailing
  // separators of this path are stripped first; "." with a non-empty
  // component gives the component alone. The component is not inspected: an
  // absolute component is appended as it stands ("a" with "/b" gives "a//b").
  FilePath Append(StringPieceType component) const;
  FilePath Append(const FilePath& component) const;
  FilePath AppendASCII(StringPiece component) const;

  // Whether the path starts with a separator.
  bool IsAbsolute() const;

  bool EndsWithSeparator() const;
  // The path followed by "/" unless it is empty or ends with one already.
  FilePath WithTrailingSeparator() const;

  // A copy without trailing separators; "/" and "//" stay as they are (a
  // leading "//" may name a root of its own).
  FilePath StripTrailingSeparators() const;

  // Whether some component is made only of ".", " ", "\n", "\r" and "\t" and
  // contains "..". File operations that refuse parent references test every
  // path they open, so the common case returns without splitting the path.
  bool ReferencesParent() const;

  // Text conversions. The "Unsafe" forms assume the path text is UTF-8.
  std::string AsUTF8Unsafe() const;
  string16 AsUTF16Unsafe() const;
  // The text when it is pure ASCII, else the empty string.
  std::string MaybeAsASCII() const;
  // The text as the system would display it, in UTF-16.
  string16 AsDisplayText16() const;

  static FilePath FromUTF8Unsafe(StringPiece utf8);
  static FilePath FromUTF16Unsafe(StringPiece16 utf16);

  // "/" is the only separator, so both return an unchanged copy.
  FilePath NormalizePathSeparators() const;
  FilePath NormalizePathSeparatorsTo(CharType separator) const;

  // The text as one string field of a pickle, and back. Reading fails,
  // leaving the path as it was, when the field is missing or malformed; it
  // also fails when the text read holds a NUL, which the path then keeps:
  // such a path must not reach the system, which would see only the text
  // before the NUL.
  void WriteToPickle(Pickle* pickle) const;
  [[nodiscard]] bool ReadFromPickle(PickleIterator* iter);

  // -1, 0 or 1: `string1` ordered before, equal to or after `string2` with
  // case ignored as the HFS Plus file system ignores it (a precomposed
  // letter equals its decomposed form; code points the file system ignores
  // are skipped).
  static int CompareIgnoreCase(StringPieceType string1,
                               StringPieceType string2);

  // The HFS Plus comparison of two texts already in decomposed form: -1, 0
  // or 1. Malformed UTF-8 sorts below every code point.
  static int HFSFastUnicodeCompare(StringPieceType string1,
                                   StringPieceType string2);

  // The canonical decomposed form that HFS Plus stores for a UTF-8 text, or
  // the empty string when the text cannot be converted.
  static StringType GetHFSDecomposedForm(StringPieceType string);

 private:
  // Removes trailing separators in place, keeping a lone "/" or "//".
  void StripTrailingSeparatorsInternal();

  StringType path_;
};

// Writes the path text.
std::ostream& operator<<(std::ostream& out, const FilePath& file_path);

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_H_
