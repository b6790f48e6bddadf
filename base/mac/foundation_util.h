// Foundation utilities: the base bundle identifier, which names the
// system's temporary files and directories, and paths from Foundation
// strings.
//
//   std::string name = base::StringPrintf(".%s.XXXXXX",
//   base::mac::BaseBundleID()); base::FilePath home =
//   base::mac::NSStringToFilePath(NSHomeDirectory());
//
// The identifier is set, if at all, during start-up before other threads
// read it: neither function is synchronised.
#ifndef BASE_MAC_FOUNDATION_UTIL_H_
#define BASE_MAC_FOUNDATION_UTIL_H_

// An Objective-C class, opaque to C++.
class NSString;

namespace base {

class FilePath;

namespace mac {

// The identifier set last with SetBaseBundleID, else
// "org.velmoran.Velmoran".
const char* BaseBundleID();

// Stores a copy of `new_base_bundle_id`; null returns to the default.
void SetBaseBundleID(const char* new_base_bundle_id);

// The path whose text is the string's file-system representation (the
// decomposed form the file system stores), cut at its first NUL. Empty for
// a null or empty string.
FilePath NSStringToFilePath(NSString* str);

}  // namespace mac
}  // namespace base

#endif  // BASE_MAC_FOUNDATION_UTIL_H_
