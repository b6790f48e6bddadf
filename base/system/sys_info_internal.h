// Details of SysInfo that its tests reach.
#ifndef BASE_SYSTEM_SYS_INFO_INTERNAL_H_
#define BASE_SYSTEM_SYS_INFO_INTERNAL_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {
namespace internal {

// The architecture name for uname's system and machine names.
std::string ArchitectureFromUname(StringPiece system_name, StringPiece machine);

}  // namespace internal
}  // namespace base

#endif  // BASE_SYSTEM_SYS_INFO_INTERNAL_H_
