// Foundation utilities: the base bundle identifier, which names the
// system's temporary files and directories.
//
//   std::string name = base::StringPrintf(".%s.XXXXXX", base::mac::BaseBundleID());
//
// The identifier is set, if at all, during start-up before other threads
// read it: neither function is synchronised.
#ifndef BASE_MAC_FOUNDATION_UTIL_H_
#define BASE_MAC_FOUNDATION_UTIL_H_

namespace base {
namespace mac {

// The identifier set last with SetBaseBundleID, else
// "org.velmoran.Velmoran".
const char* BaseBundleID();

// Stores a copy of `new_base_bundle_id`; null returns to the default.
void SetBaseBundleID(const char* new_base_bundle_id);

}  // namespace mac
}  // namespace base

#endif  // BASE_MAC_FOUNDATION_UTIL_H_
