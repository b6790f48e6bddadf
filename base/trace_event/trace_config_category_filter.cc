/*
 * Sorts category patterns into three lists (included, disabled-by-default and excluded) and uses
 * them to decide whether a comma-separated group of categories is on. Text and dictionary input
 * both split names by prefix, so a disabled-by-default name has to be asked for explicitly and is
 * never switched on by a broad pattern. A group query first looks for a member enabled by name,
 * and consults the exclusions only if there is none. The writers join the lists again in forms the
 * readers can split the same way.
 */
#include "base/trace_event/trace_config_category_filter.h"

#include <utility>

#include "base/strings/pattern.h"
#include "base/strings/string_split.h"
#include "base/strings/string_tokenizer.h"
#include "base/strings/string_util.h"
#include "base/values.h"

namespace base {
namespace trace_event {

namespace {

constexpr char kIncludedCategoriesParam[] = "included_categories";
constexpr char kExcludedCategoriesParam[] = "excluded_categories";
constexpr char kDisabledByDefaultPrefix[] = "disabled-by-default-";
constexpr char kDisabledByDefaultPattern[] = "disabled-by-default-*";

bool IsDisabledByDefaultName(StringPiece name) {
  // The array size counts the terminating null, hence the minus one. A name shorter than the
  // prefix gives a shorter piece and compares unequal.
  return name.substr(0, sizeof(kDisabledByDefaultPrefix) - 1) ==
         kDisabledByDefaultPrefix;
}

bool IsDisabledByDefaultCategory(StringPiece category) {
  return MatchPattern(category, kDisabledByDefaultPattern);
}

}  // namespace

TraceConfigCategoryFilter::TraceConfigCategoryFilter() = default;
TraceConfigCategoryFilter::TraceConfigCategoryFilter(
    const TraceConfigCategoryFilter& other) = default;
TraceConfigCategoryFilter& TraceConfigCategoryFilter::operator=(
    const TraceConfigCategoryFilter& rhs) = default;
TraceConfigCategoryFilter::~TraceConfigCategoryFilter() = default;

// Appends to the lists without clearing them first. "base,-toplevel,disabled-by-default-cc" puts
// "base" in the included list, "toplevel" in the excluded one and the last name, prefix kept, in
// the disabled one.
void TraceConfigCategoryFilter::InitializeFromString(
    StringPiece category_filter_string) {
  for (std::string& piece : SplitString(category_filter_string, ",",
                                        TRIM_WHITESPACE, SPLIT_WANT_ALL)) {
    if (piece.empty())
      continue;
    // The minus is tested first, so "-disabled-by-default-cc" is an exclusion. Empty pieces were
    // skipped above, which makes reading piece[0] valid.
    if (piece[0] == '-')
      excluded_categories_.push_back(piece.substr(1));
    else if (IsDisabledByDefaultName(piece))
      disabled_categories_.push_back(std::move(piece));
    else
      included_categories_.push_back(std::move(piece));
  }
}

// A key that is absent or holds something other than a list leaves the matching categories as they
// were.
void TraceConfigCategoryFilter::InitializeFromConfigDict(const Value& dict) {
  if (!dict.is_dict())
    return;
  if (const Value* included = dict.FindListKey(kIncludedCategoriesParam))
    SetCategoriesFromIncludedList(*included);
  if (const Value* excluded = dict.FindListKey(kExcludedCategoriesParam))
    SetCategoriesFromExcludedList(*excluded);
}

bool TraceConfigCategoryFilter::IsCategoryGroupEnabled(
    StringPiece category_group_name) const {
  bool had_enabled_by_default = false;
  StringTokenizerT<StringPiece> tokens(category_group_name, ",");
  while (tokens.GetNext()) {
    const StringPiece category = tokens.token_piece();
    // One member switched on by name switches the group on.
    if (IsCategoryEnabled(category))
      return true;
    if (!IsDisabledByDefaultCategory(category))
      had_enabled_by_default = true;
  }
  // A group made up only of disabled-by-default members, or an empty one, ends here: an empty
  // included list does not turn it on.
  if (!had_enabled_by_default)
    return false;

  // Every enabled-by-default member is excluded, or only disabled-by-default
  // members follow an excluded one: the group is off.
  bool category_group_disabled = false;
  // The first pass used up the tokens, so the second has to start again from the front.
  tokens.Reset();
  while (tokens.GetNext()) {
    if (excluded_categories_.empty())
      break;
    const StringPiece category = tokens.token_piece();
    for (const std::string& excluded : excluded_categories_) {
      if (MatchPattern(category, excluded)) {
        category_group_disabled = true;
        break;
      }
      // A member that no exclusion matches clears the flag left by an earlier one. With "a" and
      // "b" excluded, "a,b" ends disabled, since "b" fails against "a" but then matches "b"; "a,c"
      // ends enabled. A disabled-by-default member leaves the flag alone, so
      // "a,disabled-by-default-x" stays disabled.
      if (!IsDisabledByDefaultCategory(category))
        category_group_disabled = false;
    }
    if (!category_group_disabled)
      break;
  }
  // With nothing included, everything not excluded is on.
  return !category_group_disabled && included_categories_.empty();
}

bool TraceConfigCategoryFilter::IsCategoryEnabled(
    StringPiece category_name) const {
  // These patterns must be tried before the prefix check below, which rejects every
  // disabled-by-default name still unmatched.
  for (const std::string& pattern : disabled_categories_) {
    if (MatchPattern(category_name, pattern))
      return true;
  }
  // Keeps wildcards in the included list from reaching these names: "*" there enables "base" but
  // not "disabled-by-default-cc".
  if (IsDisabledByDefaultCategory(category_name))
    return false;
  for (const std::string& pattern : included_categories_) {
    if (MatchPattern(category_name, pattern))
      return true;
  }
  return false;
}

// static
bool TraceConfigCategoryFilter::IsCategoryNameAllowed(StringPiece str) {
  // The empty test comes first because front() and back() need at least one character. Spaces
  // inside the name are accepted.
  return !str.empty() && str.front() != ' ' && str.back() != ' ';
}

void TraceConfigCategoryFilter::Merge(const TraceConfigCategoryFilter& config) {
  // An include-everything filter stays one, and makes the other one.
  if (!included_categories_.empty()) {
    if (config.included_categories_.empty()) {
      // An empty included list means everything, so appending nothing would wrongly keep the
      // narrower filter: "base" merged with "-toplevel" becomes everything except "toplevel".
      included_categories_.clear();
    } else {
      included_categories_.insert(included_categories_.end(),
                                  config.included_categories_.begin(),
                                  config.included_categories_.end());
    }
  }
  // Appended whichever way the included lists were merged, and duplicates are kept.
  disabled_categories_.insert(disabled_categories_.end(),
                              config.disabled_categories_.begin(),
                              config.disabled_categories_.end());
  excluded_categories_.insert(excluded_categories_.end(),
                              config.excluded_categories_.begin(),
                              config.excluded_categories_.end());
}

void TraceConfigCategoryFilter::Clear() {
  included_categories_.clear();
  disabled_categories_.clear();
  excluded_categories_.clear();
}

void TraceConfigCategoryFilter::ToDict(Value* dict) const {
  // Both kinds share one key, and the prefix lets SetCategoriesFromIncludedList separate them
  // again. The join is made in a copy, leaving the member list unchanged.
  StringList categories(included_categories_);
  categories.insert(categories.end(), disabled_categories_.begin(),
                    disabled_categories_.end());
  AddCategoriesToDict(categories, kIncludedCategoriesParam, dict);
  AddCategoriesToDict(excluded_categories_, kExcludedCategoriesParam, dict);
}

std::string TraceConfigCategoryFilter::ToFilterString() const {
  std::string filter_string;
  // The output order is fixed, whatever the input order: "-toplevel,base" is written back as
  // "base,-toplevel".
  WriteCategoryFilterString(included_categories_, &filter_string, true);
  WriteCategoryFilterString(disabled_categories_, &filter_string, true);
  WriteCategoryFilterString(excluded_categories_, &filter_string, false);
  return filter_string;
}

void TraceConfigCategoryFilter::SetCategoriesFromIncludedList(
    const Value& included_list) {
  // Only the included list is replaced; disabled-by-default names are added to those already held.
  included_categories_.clear();
  for (const Value& item : included_list.GetList()) {
    if (!item.is_string())
      continue;
    const std::string& category = item.GetString();
    if (IsDisabledByDefaultName(category))
      disabled_categories_.push_back(category);
    else
      included_categories_.push_back(category);
  }
}

void TraceConfigCategoryFilter::SetCategoriesFromExcludedList(
    const Value& excluded_list) {
  excluded_categories_.clear();
  for (const Value& item : excluded_list.GetList()) {
    if (item.is_string())
      excluded_categories_.push_back(item.GetString());
  }
}

void TraceConfigCategoryFilter::AddCategoriesToDict(
    const StringList& categories,
    const char* param,
    Value* dict) const {
  // An empty list writes no key at all, which InitializeFromConfigDict reads as nothing to set.
  if (categories.empty())
    return;
  Value list(Value::Type::LIST);
  for (const std::string& category : categories)
    list.Append(category);
  dict->SetKey(param, std::move(list));
}

void TraceConfigCategoryFilter::WriteCategoryFilterString(
    const StringList& values,
    std::string* out,
    bool included) const {
  // Text left by an earlier call needs a comma before the first value here, so successive calls
  // build one string without a leading or doubled comma.
  bool prepend_comma = !out->empty();
  for (const std::string& value : values) {
    if (prepend_comma)
      out->append(",");
    prepend_comma = true;
    if (!included)
      out->append("-");
    out->append(value);
  }
}

}  // namespace trace_event
}  // namespace base
