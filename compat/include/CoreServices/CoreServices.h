// Core Services, as far as the system uses it: the backup system's item
// exclusion (Backup Core) and the session login-items list (Launch
// Services' shared file lists).
//
// Exclusion is kept as the extended attribute
// "com.apple.metadata:com_apple_backup_excludeItem" on the item itself
// (sys/xattr.h), so it moves with the file. Exclusion by path is not
// modelled (paramErr).
//
// Login items are XDG autostart entries: one "<name>.desktop" file each in
// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart), in file-name order,
// whose Exec line names the item's path. The hidden property is kept under
// the key "X-Compat-LoginItemHidden" (the XDG key "Hidden" means an entry
// that was deleted; such entries are no items). Insertion always appends.
#ifndef COMPAT_CORESERVICES_CORESERVICES_H_
#define COMPAT_CORESERVICES_CORESERVICES_H_

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt16 OSErr;
enum {
  noErr = 0,
  ioErr = -36,
  fnfErr = -43,
  paramErr = -50,
};
// A POSIX error as a status: the base plus errno.
#define kPOSIXErrorBase 100000

// Backup Core.
Boolean CSBackupIsItemExcluded(CFURLRef item, Boolean* exclude_by_path);
OSStatus CSBackupSetItemExcluded(CFURLRef item,
                                 Boolean exclude,
                                 Boolean exclude_by_path);

// Shared file lists.
typedef struct OpaqueLSSharedFileListRef* LSSharedFileListRef;
typedef struct OpaqueLSSharedFileListItemRef* LSSharedFileListItemRef;
typedef struct OpaqueIconRef* IconRef;
typedef UInt32 LSSharedFileListResolutionFlags;

extern const CFStringRef kLSSharedFileListSessionLoginItems;
extern const CFStringRef kLSSharedFileListLoginItemHidden;
// Positions for LSSharedFileListInsertItemURL.
extern const LSSharedFileListItemRef kLSSharedFileListItemBeforeFirst;
extern const LSSharedFileListItemRef kLSSharedFileListItemLast;

CFTypeID LSSharedFileListGetTypeID(void);
CFTypeID LSSharedFileListItemGetTypeID(void);

// The list of that type (only the session login items), or null.
LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef allocator,
                                           CFStringRef list_type,
                                           CFTypeRef list_options);
// The items now in the list, an array to release.
CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef list, UInt32* seed);
// The item's file URL when its path exists; else null and, when `error` is
// given, an error (fnfErr) to release.
CFURLRef LSSharedFileListItemCopyResolvedURL(
    LSSharedFileListItemRef item,
    LSSharedFileListResolutionFlags flags,
    CFErrorRef* error);
// The item's property (kLSSharedFileListLoginItemHidden: a boolean), or
// null when it has none.
CFTypeRef LSSharedFileListItemCopyProperty(LSSharedFileListItemRef item,
                                           CFStringRef name);
// Adds an item for the file URL at the end of the list, with the boolean
// properties given; the new item (to release), or null when it could not
// be written.
LSSharedFileListItemRef LSSharedFileListInsertItemURL(
    LSSharedFileListRef list,
    LSSharedFileListItemRef insert_after,
    CFStringRef display_name,
    IconRef icon,
    CFURLRef url,
    CFDictionaryRef properties_to_set,
    CFArrayRef properties_to_clear);
OSStatus LSSharedFileListItemRemove(LSSharedFileListRef list,
                                    LSSharedFileListItemRef item);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_CORESERVICES_CORESERVICES_H_
