// Bundles inside the layer: what NSBundle reads of a Core Foundation
// bundle, and the readers of a bundle's files (also fuzzed).
#ifndef COMPAT_INTERNAL_CF_BUNDLE_H_
#define COMPAT_INTERNAL_CF_BUNDLE_H_

#include <CoreFoundation/CFBundle.h>

#include <string>
#include <string_view>

namespace compat::internal {

// The code standing for "none" in package information: '????'.
inline constexpr UInt32 kUnknownFourCharCode = 0x3F3F3F3F;

// A bundle for the directory at the absolute `path` (no trailing "/"), or
// null when no directory is there.
CFBundleRef NewBundle(std::string_view path);
// The bundle's directory: absolute, without a trailing "/".
const std::string& BundlePath(CFBundleRef bundle);
// Where the bundle's resources lie: Contents/Resources when it has a
// Contents directory, else the bundle directory itself.
std::string BundleResourcePath(CFBundleRef bundle);

// The package type and creator from the bytes of a PkgInfo file: its first
// eight bytes, big-endian; false (outputs untouched) for fewer bytes.
bool ParsePkgInfo(std::string_view bytes, UInt32* type, UInt32* creator);
// The code of a four-character string of bytes below 0x80; '????' for
// anything else (also for null).
UInt32 FourCharCodeOf(CFTypeRef string);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_CF_BUNDLE_H_
