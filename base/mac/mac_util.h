// Queries and small actions on the running macOS system: its version, the
// machine's model and serial number, the colour spaces for drawing, backup
// exclusion and quarantine of files, the application's login item, and how
// the application was launched.
//
//   if (base::mac::MacOSMinorVersion() >= 12) ...  // macOS 10.12 or later
//   base::mac::AddToLoginItems(/*hide_on_startup=*/true);
//
// Nothing here keeps state but the values computed once.
#ifndef BASE_MAC_MAC_UTIL_H_
#define BASE_MAC_MAC_UTIL_H_

#include <stdint.h>

#include <string>

typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct OpaqueLSSharedFileListItemRef* LSSharedFileListItemRef;

namespace base {

class FilePath;

namespace mac {

// The minor version of macOS (15 for 10.15): the Darwin major version minus
// 4, computed once. A kernel that is not Darwin 6 or later ends the process.
int MacOSMinorVersion();

// "macOS " (from 10.12 on) or "OS X ", then the system's version text
// ("Version 10.15 ...").
std::string GetOSDisplayName();

// The machine's model identifier ("MacBookPro11,1"); empty when the
// hardware registry has none.
std::string GetModelIdentifier();

// Splits an identifier such as "MacBookPro11,1" into its type
// ("MacBookPro"), major (11) and minor (1) numbers; false, with the outputs
// untouched, when it has no digit, no comma after the first digit, or
// numbers that do not parse.
[[nodiscard]] bool ParseModelIdentifier(const std::string& ident,
                                        std::string* type,
                                        int32_t* major,
                                        int32_t* minor);

// The machine's serial number; empty when the hardware registry has none
// as text.
std::string GetPlatformSerialNumber();

// Colour spaces made once and kept for the process: generic RGB, sRGB, and
// the main display's (a device RGB space where there is no display's own).
CGColorSpaceRef GetGenericRGBColorSpace();
CGColorSpaceRef GetSRGBColorSpace();
CGColorSpaceRef GetSystemColorSpace();

// Whether the backup system excludes the item; false when the path makes
// no URL.
bool GetFileBackupExclusion(const FilePath& file_path);
// Asks the backup system to exclude the item (not its path); false when
// that failed or the path makes no URL.
[[nodiscard]] bool SetFileBackupExclusion(const FilePath& file_path);

// Removes the file's "com.apple.quarantine" attribute; true when it was
// removed or the file had none.
[[nodiscard]] bool RemoveQuarantineAttribute(const FilePath& file_path);

// The application's item in the session login items (the caller releases
// it), or null.
LSSharedFileListItemRef GetLoginItemForApp();
// Whether the application has a login item; when it has one and `is_hidden`
// is given, whether the item is hidden.
bool CheckLoginItemStatus(bool* is_hidden);
// Makes the application a login item with that hidden state (an item with
// the other state is replaced).
void AddToLoginItems(bool hide_on_startup);
void RemoveFromLoginItems();

// Whether the login window launched this process (at login, or to resume
// it).
bool WasLaunchedAsLoginOrResumeItem();
// Launched by the login window to restore its state: when the login window
// keeps no "TALLogoutSavesState" preference, or keeps it true.
bool WasLaunchedAsLoginItemRestoreState();
// Launched by the login window as a hidden login item.
bool WasLaunchedAsHiddenLoginItem();

}  // namespace mac
}  // namespace base

#endif  // BASE_MAC_MAC_UTIL_H_
