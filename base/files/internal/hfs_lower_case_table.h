// The case-folding table of the HFS Plus volume format, used by
// FilePath::HFSFastUnicodeCompare.
//
// The first 256 entries are indexed by the high byte of a UTF-16 code point
// and hold either 0 (every code point with that high byte folds to itself)
// or the offset of a 256-entry page. A page entry, indexed by the low byte,
// is the folded code point, or 0 for a code point that comparisons ignore.
#ifndef BASE_FILES_INTERNAL_HFS_LOWER_CASE_TABLE_H_
#define BASE_FILES_INTERNAL_HFS_LOWER_CASE_TABLE_H_

#include <stddef.h>
#include <stdint.h>

namespace base {
namespace internal {

inline constexpr size_t kHFSLowerCaseTableSize = 2816;
extern const uint16_t kHFSLowerCaseTable[kHFSLowerCaseTableSize];

}  // namespace internal
}  // namespace base

#endif  // BASE_FILES_INTERNAL_HFS_LOWER_CASE_TABLE_H_
