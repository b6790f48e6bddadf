// The backup system's item exclusion, as an extended attribute on the item.

#include <CoreServices/CoreServices.h>
#include <errno.h>
#include <sys/xattr.h>

#include <string>

#include "internal/cf_url.h"

namespace {

constexpr char kExcludeAttribute[] =
    "com.apple.metadata:com_apple_backup_excludeItem";
constexpr char kExcludeValue[] = "com.apple.backupd";

}  // namespace

extern "C" {

Boolean CSBackupIsItemExcluded(CFURLRef item, Boolean* exclude_by_path) {
  if (exclude_by_path)
    *exclude_by_path = false;
  if (!item)
    return false;
  return getxattr(item->path.c_str(), kExcludeAttribute, nullptr, 0, 0, 0) >= 0;
}

OSStatus CSBackupSetItemExcluded(CFURLRef item,
                                 Boolean exclude,
                                 Boolean exclude_by_path) {
  // Exclusion by path lives in the backup system's own settings, which
  // only an administrator changes: not modelled.
  if (!item || exclude_by_path)
    return paramErr;
  const char* path = item->path.c_str();
  const int result = exclude ? setxattr(path, kExcludeAttribute, kExcludeValue,
                                        sizeof(kExcludeValue) - 1, 0, 0)
                             : removexattr(path, kExcludeAttribute, 0);
  if (result == 0 || (!exclude && errno == ENOATTR))
    return noErr;
  return errno == ENOENT || errno == ENOTDIR ? fnfErr : kPOSIXErrorBase + errno;
}

}  // extern "C"
