#include "base/files/file_path.h"

#include <string.h>

#include <algorithm>
#include <ostream>

#include <unicode/utf8.h>

#include "base/files/internal/hfs_lower_case_table.h"
#include "base/pickle.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

using StringType = FilePath::StringType;
using StringPieceType = FilePath::StringPieceType;

namespace {

// Extensions that combine with the one before them ("tar.gz"), and the one
// double extension matched whole.
const char* const kCommonDoubleExtensionSuffixes[] = {"gz", "xz", "bz2", "z",
                                                      "bz"};
const char kCommonDoubleExtension[] = "user.js";

const char kStringTerminator = '\0';

// "." and ".." count as names without an extension, like the empty name.
bool IsEmptyOrSpecialCase(const StringType& path) {
  return path.empty() || path == FilePath::kCurrentDirectory ||
         path == FilePath::kParentDirectory;
}

// The position of the "." that starts the extension of `path`, or npos.
StringType::size_type ExtensionSeparatorPosition(const StringType& path) {
  if (path == FilePath::kCurrentDirectory ||
      path == FilePath::kParentDirectory) {
    return StringType::npos;
  }

  const StringType::size_type last_dot =
      path.rfind(FilePath::kExtensionSeparator);

  // A name that starts with "." is all extension.
  if (last_dot == StringType::npos || last_dot == 0U)
    return last_dot;

  const StringType::size_type penultimate_dot =
      path.rfind(FilePath::kExtensionSeparator, last_dot - 1);
  const StringType::size_type last_separator =
      path.rfind(FilePath::kSeparators[0], last_dot - 1);

  if (penultimate_dot == StringType::npos ||
      (last_separator != StringType::npos &&
       penultimate_dot < last_separator)) {
    return last_dot;
  }

  if (EqualsCaseInsensitiveASCII(StringPiece(path).substr(penultimate_dot + 1),
                                 kCommonDoubleExtension)) {
    return penultimate_dot;
  }

  const StringPiece extension = StringPiece(path).substr(last_dot + 1);
  for (const char* suffix : kCommonDoubleExtensionSuffixes) {
    if (EqualsCaseInsensitiveASCII(extension, suffix)) {
      // Only a short middle part (1 to 4 characters) makes a double
      // extension: "a.tar.gz" does, "a.hello.gz" does not.
      if ((last_dot - penultimate_dot) <= 5U &&
          (last_dot - penultimate_dot) > 1U) {
        return penultimate_dot;
      }
    }
  }

  return last_dot;
}

// The path algorithms work on views of the text, so that splitting a path
// into components copies nothing but the components.

// `path` without trailing separators, keeping a lone "/" or a leading "//"
// (two leading separators may name a root of their own) unless that was
// reached by stripping a third ("///" becomes "/").
StringPieceType StripTrailingSeparatorsView(StringPieceType path) {
  // Without drive letters the first character that may be stripped is at
  // index 1: a lone "/" always stays.
  const size_t start = 1;
  size_t last_stripped = StringPieceType::npos;
  for (size_t pos = path.length();
       pos > start && FilePath::IsSeparator(path[pos - 1]); --pos) {
    if (pos != start + 1 || last_stripped == start + 2 ||
        !FilePath::IsSeparator(path[start - 1])) {
      path = path.substr(0, pos - 1);
      last_stripped = pos;
    }
  }
  return path;
}

StringPieceType DirNameView(StringPieceType path) {
  path = StripTrailingSeparatorsView(path);
  const size_t last_separator = path.rfind(FilePath::kSeparators[0]);
  if (last_separator == StringPieceType::npos) {
    // In the current directory.
    path = StringPieceType();
  } else if (last_separator == 0) {
    // In the root directory.
    path = path.substr(0, 1);
  } else if (last_separator == 1 && FilePath::IsSeparator(path[0])) {
    // In "//", which may name a root of its own: keep both separators.
    path = path.substr(0, 2);
  } else {
    path = path.substr(0, last_separator);
  }
  path = StripTrailingSeparatorsView(path);
  if (path.empty())
    return FilePath::kCurrentDirectory;
  return path;
}

StringPieceType BaseNameView(StringPieceType path) {
  path = StripTrailingSeparatorsView(path);
  // Everything after the final separator, unless the separator is the last
  // character ("/" and "//" stay whole).
  const size_t last_separator = path.rfind(FilePath::kSeparators[0]);
  if (last_separator != StringPieceType::npos &&
      last_separator < path.length() - 1) {
    path = path.substr(last_separator + 1);
  }
  return path;
}

// Views of the components of `path`, the root first: what repeatedly
// taking the base name and then the directory name yields, up to the root.
void GetComponentViews(StringPieceType path,
                       std::vector<StringPieceType>* components) {
  components->clear();
  if (path.empty())
    return;

  StringPieceType current = path;
  for (StringPieceType dir = DirNameView(current); current != dir;
       current = dir, dir = DirNameView(current)) {
    const StringPieceType base = BaseNameView(current);
    if (!base.empty() && base.find_first_not_of(FilePath::kSeparators) !=
                             StringPieceType::npos) {
      components->push_back(base);
    }
  }

  // The root ("/" or "//") is what remains; "." is none.
  const StringPieceType root = BaseNameView(current);
  if (!root.empty() && root != FilePath::kCurrentDirectory)
    components->push_back(root);

  std::reverse(components->begin(), components->end());
}

// `text` up to its first NUL.
StringPieceType CutAtNul(StringPieceType text) {
  return text.substr(0, text.find(kStringTerminator));
}

// Append() done in place on the text `path`, with `component` already cut
// at its first NUL.
void AppendComponentTo(StringType* path, StringPieceType component) {
  if (*path == FilePath::kCurrentDirectory && !component.empty()) {
    // Appending to "." yields the component alone, so that paths built from
    // the current directory do not all start with "./".
    path->assign(component.data(), component.size());
    return;
  }

  path->resize(StripTrailingSeparatorsView(CutAtNul(*path)).size());

  // Don't append a separator if the path is empty (the result is relative)
  // or if it already ends with one (it is the root "/" or "//").
  if (!component.empty() && !path->empty() &&
      !FilePath::IsSeparator(path->back())) {
    path->push_back(FilePath::kSeparators[0]);
  }
  path->append(component.data(), component.size());
}

// The next code point of `data` from `*index` that HFS Plus does not ignore,
// folded to lower case; 0 at the end of the text; negative for a malformed
// sequence.
int32_t HFSReadNextNonIgnorableCodepoint(const char* data,
                                         size_t length,
                                         size_t* index) {
  int32_t codepoint = 0;
  while (*index < length && codepoint == 0) {
    const uint8_t lead = static_cast<uint8_t>(data[*index]);
    const size_t left = length - *index;
    if (lead < 0x80) {
      codepoint = lead;
      ++*index;
    } else if (left >= 2 && lead >= 0xC2 && lead <= 0xDF &&
               (static_cast<uint8_t>(data[*index + 1]) & 0xC0) == 0x80) {
      codepoint = ((lead & 0x1F) << 6) |
                  (static_cast<uint8_t>(data[*index + 1]) & 0x3F);
      *index += 2;
    } else if (left >= 3 && lead >= 0xE0 && lead <= 0xEF &&
               (static_cast<uint8_t>(data[*index + 1]) & 0xC0) == 0x80 &&
               (static_cast<uint8_t>(data[*index + 2]) & 0xC0) == 0x80 &&
               // Overlong forms and surrogates are not three-byte sequences.
               (lead != 0xE0 ||
                static_cast<uint8_t>(data[*index + 1]) >= 0xA0) &&
               (lead != 0xED ||
                static_cast<uint8_t>(data[*index + 1]) < 0xA0)) {
      codepoint = ((lead & 0x0F) << 12) |
                  ((static_cast<uint8_t>(data[*index + 1]) & 0x3F) << 6) |
                  (static_cast<uint8_t>(data[*index + 2]) & 0x3F);
      *index += 3;
    } else {
      // The decoder works on 32-bit offsets: hand it the rest of the text
      // from here, which a path never makes longer than that.
      const int32_t rest = static_cast<int32_t>(
          std::min<size_t>(left, static_cast<size_t>(INT32_MAX)));
      const uint8_t* rest_data =
          reinterpret_cast<const uint8_t*>(data + *index);
      int32_t offset = 0;
      UChar32 decoded;
      U8_NEXT(rest_data, offset, rest, decoded);
      codepoint = decoded;
      *index += static_cast<size_t>(offset);
    }
    if (codepoint < 0)
      return codepoint;
    // The table covers the 16-bit code points only; the others fold to
    // themselves.
    if (codepoint > 0 && codepoint <= 0xFFFF) {
      const uint16_t page =
          internal::kHFSLowerCaseTable[(codepoint >> 8) & 0xFF];
      if (page != 0)
        codepoint = internal::kHFSLowerCaseTable[page + (codepoint & 0xFF)];
    }
  }
  return codepoint;
}

}  // namespace

FilePath::FilePath() = default;
FilePath::FilePath(const FilePath& that) = default;
FilePath::FilePath(FilePath&& that) noexcept = default;

FilePath::FilePath(StringPieceType path) : path_(path.data(), path.size()) {
  const StringType::size_type nul_pos = path_.find(kStringTerminator);
  if (nul_pos != StringType::npos)
    path_.erase(nul_pos, StringType::npos);
}

FilePath::~FilePath() = default;

FilePath& FilePath::operator=(const FilePath& that) = default;
FilePath& FilePath::operator=(FilePath&& that) noexcept = default;

// static
bool FilePath::IsSeparator(CharType character) {
  for (size_t i = 0; i < kSeparatorsLength; ++i) {
    if (character == kSeparators[i])
      return true;
  }
  return false;
}

void FilePath::GetComponents(std::vector<StringType>* components) const {
  std::vector<StringPieceType> views;
  GetComponentViews(path_, &views);
  components->assign(views.begin(), views.end());
}

bool FilePath::IsParent(const FilePath& child) const {
  return AppendRelativePath(child, nullptr);
}

bool FilePath::AppendRelativePath(const FilePath& child, FilePath* path) const {
  // The common case, a child whose text is this path's text, a separator
  // and more, needs no splitting of this path: as long as this path ends in
  // no separator, the child's components are exactly this path's followed
  // by the separated names of the rest. "." alone has no components.
  const StringType& child_text = child.path_;
  if (!path_.empty() && !IsSeparator(path_.back()) &&
      child_text.size() > path_.size() + 1 &&
      IsSeparator(child_text[path_.size()]) &&
      child_text.compare(0, path_.size(), path_) == 0) {
    if (path_ == kCurrentDirectory)
      return false;
    const StringPieceType rest =
        StringPieceType(child_text).substr(path_.size() + 1);
    if (rest.find_first_not_of(kSeparators) == StringPieceType::npos)
      return false;
    if (path != nullptr) {
      // Built apart and assigned last: `path` may be `child` or this path.
      StringType result = path->path_;
      for (size_t begin = 0; begin < rest.size();) {
        size_t end = rest.find(kSeparators[0], begin);
        if (end == StringPieceType::npos)
          end = rest.size();
        if (end > begin)
          AppendComponentTo(&result, CutAtNul(rest.substr(begin, end - begin)));
        begin = end + 1;
      }
      path->path_ = std::move(result);
    }
    return true;
  }

  // Views into both texts: comparing needs no copies of the components.
  std::vector<StringPieceType> parent_components;
  std::vector<StringPieceType> child_components;
  GetComponentViews(path_, &parent_components);
  GetComponentViews(child.path_, &child_components);

  if (parent_components.empty() ||
      parent_components.size() >= child_components.size()) {
    return false;
  }

  auto parent_comp = parent_components.begin();
  auto child_comp = child_components.begin();
  for (; parent_comp != parent_components.end(); ++parent_comp, ++child_comp) {
    if (*parent_comp != *child_comp)
      return false;
  }

  if (path != nullptr) {
    // Built apart and assigned last: `path` may be `child` or this path,
    // whose text the views read.
    StringType result = path->path_;
    for (; child_comp != child_components.end(); ++child_comp)
      AppendComponentTo(&result, CutAtNul(*child_comp));
    path->path_ = std::move(result);
  }
  return true;
}

FilePath FilePath::DirName() const {
  return FilePath(DirNameView(path_));
}

FilePath FilePath::BaseName() const {
  return FilePath(BaseNameView(path_));
}

StringType FilePath::Extension() const {
  const FilePath base(BaseName());
  const StringType::size_type dot = ExtensionSeparatorPosition(base.path_);
  if (dot == StringType::npos)
    return StringType();
  return base.path_.substr(dot, StringType::npos);
}

StringType FilePath::FinalExtension() const {
  const FilePath base(BaseName());
  const StringType::size_type dot = base.path_.rfind(kExtensionSeparator);
  if (dot == StringType::npos || IsEmptyOrSpecialCase(base.path_))
    return StringType();
  return base.path_.substr(dot, StringType::npos);
}

FilePath FilePath::RemoveExtension() const {
  if (Extension().empty())
    return *this;

  const StringType::size_type dot = ExtensionSeparatorPosition(path_);
  if (dot == StringType::npos)
    return *this;

  return FilePath(StringPieceType(path_).substr(0, dot));
}

FilePath FilePath::RemoveFinalExtension() const {
  if (FinalExtension().empty() || IsEmptyOrSpecialCase(path_))
    return *this;

  const StringType::size_type dot = path_.rfind(kExtensionSeparator);
  if (dot == StringType::npos)
    return *this;

  return FilePath(StringPieceType(path_).substr(0, dot));
}

FilePath FilePath::InsertBeforeExtension(StringPieceType suffix) const {
  if (suffix.empty())
    return FilePath(path_);

  if (IsEmptyOrSpecialCase(BaseName().path_))
    return FilePath();

  StringType ret = RemoveExtension().path_;
  ret.append(suffix.data(), suffix.size());
  ret.append(Extension());
  return FilePath(ret);
}

FilePath FilePath::InsertBeforeExtensionASCII(StringPiece suffix) const {
  return InsertBeforeExtension(suffix);
}

FilePath FilePath::AddExtension(StringPieceType extension) const {
  if (IsEmptyOrSpecialCase(BaseName().path_))
    return FilePath();

  // Adding nothing, or only the separator, changes nothing.
  if (extension.empty() ||
      (extension.size() == 1 && extension[0] == kExtensionSeparator)) {
    return *this;
  }

  StringType str = path_;
  if (extension[0] != kExtensionSeparator &&
      *(str.end() - 1) != kExtensionSeparator) {
    str.append(1, kExtensionSeparator);
  }
  str.append(extension.data(), extension.size());
  return FilePath(str);
}

FilePath FilePath::AddExtensionASCII(StringPiece extension) const {
  return AddExtension(extension);
}

FilePath FilePath::ReplaceExtension(StringPieceType extension) const {
  if (IsEmptyOrSpecialCase(BaseName().path_))
    return FilePath();

  const FilePath no_ext = RemoveExtension();
  // Replacing by nothing, or only by the separator, removes the extension.
  if (extension.empty() ||
      (extension.size() == 1 && extension[0] == kExtensionSeparator)) {
    return no_ext;
  }

  StringType str = no_ext.path_;
  if (extension[0] != kExtensionSeparator)
    str.append(1, kExtensionSeparator);
  str.append(extension.data(), extension.size());
  return FilePath(str);
}

bool FilePath::MatchesExtension(StringPieceType extension) const {
  const StringType current_extension = Extension();
  if (current_extension.length() != extension.length())
    return false;
  return CompareIgnoreCase(extension, current_extension) == 0;
}

FilePath FilePath::Append(StringPieceType component) const {
  const StringPieceType appended = CutAtNul(component);
  // One allocation for the joined text.
  FilePath new_path;
  new_path.path_.reserve(path_.size() + 1 + appended.size());
  new_path.path_ = path_;
  AppendComponentTo(&new_path.path_, appended);
  return new_path;
}

FilePath FilePath::Append(const FilePath& component) const {
  return Append(StringPieceType(component.value()));
}

FilePath FilePath::AppendASCII(StringPiece component) const {
  return Append(component);
}

bool FilePath::IsAbsolute() const {
  return !path_.empty() && IsSeparator(path_[0]);
}

bool FilePath::EndsWithSeparator() const {
  if (empty())
    return false;
  return IsSeparator(path_.back());
}

FilePath FilePath::WithTrailingSeparator() const {
  if (EndsWithSeparator() || path_.empty())
    return *this;

  StringType path_str;
  path_str.reserve(path_.length() + 1);
  path_str = path_;
  path_str.append(&kSeparators[0], 1);
  return FilePath(path_str);
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath new_path(path_);
  new_path.StripTrailingSeparatorsInternal();
  return new_path;
}

bool FilePath::ReferencesParent() const {
  if (path_.find(kParentDirectory) == StringType::npos) {
    // No "..", so no component can be made of dots and blanks containing
    // one: skip splitting the path.
    return false;
  }

  std::vector<StringType> components;
  GetComponents(&components);

  for (const StringType& component : components) {
    // Blanks around ".." do not stop some file systems from reading the
    // component as the parent, so such components count as parent
    // references too.
    if (component.find_first_not_of(". \n\r\t") == StringType::npos &&
        component.find(kParentDirectory) != StringType::npos) {
      return true;
    }
  }
  return false;
}

std::string FilePath::AsUTF8Unsafe() const {
  return value();
}

string16 FilePath::AsUTF16Unsafe() const {
  return UTF8ToUTF16(value());
}

std::string FilePath::MaybeAsASCII() const {
  if (IsStringASCII(path_))
    return path_;
  return std::string();
}

// static
FilePath FilePath::FromUTF8Unsafe(StringPiece utf8) {
  return FilePath(utf8);
}

// static
FilePath FilePath::FromUTF16Unsafe(StringPiece16 utf16) {
  return FilePath(UTF16ToUTF8(utf16));
}

FilePath FilePath::NormalizePathSeparators() const {
  return NormalizePathSeparatorsTo(kSeparators[0]);
}

FilePath FilePath::NormalizePathSeparatorsTo(CharType separator) const {
  return *this;
}

void FilePath::WriteToPickle(Pickle* pickle) const {
  pickle->WriteString(path_);
}

bool FilePath::ReadFromPickle(PickleIterator* iter) {
  if (!iter->ReadString(&path_))
    return false;
  // Only here can a path get a NUL: the bytes came from elsewhere.
  return path_.find(kStringTerminator) == StringType::npos;
}

// static
int FilePath::HFSFastUnicodeCompare(StringPieceType string1,
                                    StringPieceType string2) {
  size_t index1 = 0;
  size_t index2 = 0;
  for (;;) {
    const int32_t codepoint1 = HFSReadNextNonIgnorableCodepoint(
        string1.data(), string1.length(), &index1);
    const int32_t codepoint2 = HFSReadNextNonIgnorableCodepoint(
        string2.data(), string2.length(), &index2);
    if (codepoint1 != codepoint2)
      return (codepoint1 < codepoint2) ? -1 : 1;
    if (codepoint1 == 0)
      return 0;
  }
}

void FilePath::StripTrailingSeparatorsInternal() {
  path_.resize(StripTrailingSeparatorsView(path_).size());
}

std::ostream& operator<<(std::ostream& out, const FilePath& file_path) {
  return out << file_path.value();
}

}  // namespace base
