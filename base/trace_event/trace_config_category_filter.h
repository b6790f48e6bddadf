// TraceConfigCategoryFilter: which trace categories a configuration
// switches on, as patterns of included, disabled-by-default and excluded
// names.
//
//   TraceConfigCategoryFilter filter;
//   filter.InitializeFromString("base,-toplevel,disabled-by-default-x*");
//   filter.IsCategoryGroupEnabled("base,toplevel");  // true
//
// Patterns take MatchPattern's wildcards ('*' any run, '?' zero or one
// character, '\' for a literal). A filter with no patterns at all enables
// every category group with a member that is not "disabled-by-default-";
// such categories are on only when a configuration names them.
#ifndef BASE_TRACE_EVENT_TRACE_CONFIG_CATEGORY_FILTER_H_
#define BASE_TRACE_EVENT_TRACE_CONFIG_CATEGORY_FILTER_H_

#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace base {

class Value;

namespace trace_event {

class TraceConfigCategoryFilter {
 public:
  using StringList = std::vector<std::string>;

  TraceConfigCategoryFilter();
  TraceConfigCategoryFilter(const TraceConfigCategoryFilter& other);
  TraceConfigCategoryFilter& operator=(const TraceConfigCategoryFilter& rhs);
  ~TraceConfigCategoryFilter();

  // Appends the patterns of a comma-separated filter string; a leading '-'
  // excludes.
  void InitializeFromString(StringPiece category_filter_string);
  // Reads the "included_categories" and "excluded_categories" lists of a
  // dictionary.
  void InitializeFromConfigDict(const Value& dict);

  // Whether a comma-separated group of categories is on.
  bool IsCategoryGroupEnabled(StringPiece category_group_name) const;
  // Whether one category is switched on by name (the excluded patterns play
  // no part).
  bool IsCategoryEnabled(StringPiece category_name) const;

  // A name that is not empty and neither begins nor ends with a blank.
  static bool IsCategoryNameAllowed(StringPiece str);

  // Adds `config`'s patterns; an include-everything side stays or makes
  // the result include everything.
  void Merge(const TraceConfigCategoryFilter& config);
  void Clear();

  // The two lists (included and disabled together), each only when not
  // empty.
  void ToDict(Value* dict) const;
  // Included, disabled, then excluded patterns with their '-', joined by
  // ','.
  std::string ToFilterString() const;

  const StringList& included_categories() const { return included_categories_; }
  const StringList& disabled_categories() const { return disabled_categories_; }
  const StringList& excluded_categories() const { return excluded_categories_; }

 private:
  void SetCategoriesFromIncludedList(const Value& included_list);
  void SetCategoriesFromExcludedList(const Value& excluded_list);
  void AddCategoriesToDict(const StringList& categories,
                           const char* param,
                           Value* dict) const;
  void WriteCategoryFilterString(const StringList& values,
                                 std::string* out,
                                 bool included) const;

  StringList included_categories_;
  StringList disabled_categories_;
  StringList excluded_categories_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_CONFIG_CATEGORY_FILTER_H_
