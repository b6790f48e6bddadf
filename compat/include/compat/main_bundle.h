// Gives the main bundle an identifier, as an application bundle's
// information file would:
//
//   compat::SetMainBundleIdentifier("org.example.App");
//   CFBundleGetIdentifier(CFBundleGetMainBundle());   // "org.example.App"
//
// Null returns to no identifier. Identifiers handed out earlier stay valid.
#ifndef COMPAT_COMPAT_MAIN_BUNDLE_H_
#define COMPAT_COMPAT_MAIN_BUNDLE_H_

namespace compat {

void SetMainBundleIdentifier(const char* identifier);

}  // namespace compat

#endif  // COMPAT_COMPAT_MAIN_BUNDLE_H_
