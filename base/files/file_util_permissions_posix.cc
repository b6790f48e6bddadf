// Symbolic links, permission bits, the look-up of an executable along
// "PATH", pipes and descriptor flags, and the ownership of the directories
// on a path.

#include "base/files/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/environment.h"
#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

using internal::CloseDescriptor;
using internal::RetryOnEintr;

namespace {

// Whether the path itself (not what a link points to) belongs to
// `owner_uid`, is not a link, and can be changed by no one else: not by
// others, and by its group only when that is one of `group_gids`.
bool VerifySpecificPathControlledByUser(const FilePath& path,
                                        uid_t owner_uid,
                                        const std::set<gid_t>& group_gids) {
  stat_wrapper_t stat_info;
  if (File::Lstat(path.value().c_str(), &stat_info) != 0)
    return false;
  if (S_ISLNK(stat_info.st_mode))
    return false;
  if (stat_info.st_uid != owner_uid)
    return false;
  if ((stat_info.st_mode & S_IWGRP) &&
      group_gids.find(stat_info.st_gid) == group_gids.end()) {
    return false;
  }
  if (stat_info.st_mode & S_IWOTH)
    return false;
  return true;
}

// Adds `flag` to the descriptor's flags of kind `get`/`set` (F_GETFD and
// F_SETFD, or F_GETFL and F_SETFL) unless it is there already.
bool AddFlag(int fd, int get, int set, int flag) {
  const int flags = fcntl(fd, get);
  if (flags == -1)
    return false;
  if (flags & flag)
    return true;
  return RetryOnEintr([&] { return fcntl(fd, set, flags | flag); }) != -1;
}

}  // namespace

bool CreateSymbolicLink(const FilePath& target_path,
                        const FilePath& symlink_path) {
  return symlink(target_path.value().c_str(), symlink_path.value().c_str()) !=
         -1;
}

bool ReadSymbolicLink(const FilePath& symlink_path, FilePath* target_path) {
  // The system's limit on the length of a path, which no link text reaches.
  char buf[PATH_MAX];
  const ssize_t count =
      readlink(symlink_path.value().c_str(), buf, sizeof(buf));
  if (count <= 0) {
    target_path->clear();
    return false;
  }
  *target_path =
      FilePath(FilePath::StringType(buf, static_cast<size_t>(count)));
  return true;
}

bool GetPosixFilePermissions(const FilePath& path, int* mode) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  stat_wrapper_t file_info;
  if (File::Stat(path.value().c_str(), &file_info) != 0)
    return false;
  *mode = file_info.st_mode & 0777;
  return true;
}

bool SetPosixFilePermissions(const FilePath& path, int mode) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  stat_wrapper_t stat_buf;
  if (File::Stat(path.value().c_str(), &stat_buf) != 0)
    return false;
  // The set-user-id, set-group-id and sticky bits stay as they are.
  const mode_t updated_mode_bits = static_cast<mode_t>(
      (stat_buf.st_mode & ~mode_t{0777}) | (static_cast<mode_t>(mode) & 0777));
  return RetryOnEintr([&] {
           return chmod(path.value().c_str(), updated_mode_bits);
         }) == 0;
}

bool ExecutableExistsInPath(Environment* env,
                            const FilePath::StringType& executable) {
  std::string path;
  if (!env->GetVariable("PATH", &path)) {
    LOG(ERROR) << "No $PATH variable. Assuming no " << executable << ".";
    return false;
  }

  for (StringPiece cur_path :
       SplitStringPiece(path, ":", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY)) {
    const FilePath file(FilePath(cur_path).Append(executable));
    int permissions;
    // Only the owner's execute bit is looked at: neither who runs the
    // caller nor whether the entry is a directory.
    if (GetPosixFilePermissions(file, &permissions) &&
        (permissions & S_IXUSR)) {
      return true;
    }
  }
  return false;
}

bool CreatePipe(ScopedFD* read_fd, ScopedFD* write_fd, bool non_blocking) {
  int fds[2];
  const bool created =
      non_blocking ? CreateLocalNonBlockingPipe(fds) : (pipe(fds) == 0);
  if (!created)
    return false;
  read_fd->reset(fds[0]);
  write_fd->reset(fds[1]);
  return true;
}

bool CreateLocalNonBlockingPipe(int fds[2]) {
  int raw_fds[2];
  if (pipe(raw_fds) != 0)
    return false;
  if (!AddFlag(raw_fds[0], F_GETFD, F_SETFD, FD_CLOEXEC) ||
      !AddFlag(raw_fds[1], F_GETFD, F_SETFD, FD_CLOEXEC) ||
      !AddFlag(raw_fds[0], F_GETFL, F_SETFL, O_NONBLOCK) ||
      !AddFlag(raw_fds[1], F_GETFL, F_SETFL, O_NONBLOCK)) {
    CloseDescriptor(raw_fds[0]);
    CloseDescriptor(raw_fds[1]);
    return false;
  }
  fds[0] = raw_fds[0];
  fds[1] = raw_fds[1];
  return true;
}

bool SetCloseOnExec(int fd) {
  return AddFlag(fd, F_GETFD, F_SETFD, FD_CLOEXEC);
}

bool SetNonBlocking(int fd) {
  return AddFlag(fd, F_GETFL, F_SETFL, O_NONBLOCK);
}

bool VerifyPathControlledBy(const FilePath& base,
                            const FilePath& path,
                            uid_t owner_uid,
                            const std::set<gid_t>& group_gids) {
  if (base != path && !base.IsParent(path))
    return false;

  // The base, then each directory below it, one component at a time, down
  // to the path.
  std::vector<FilePath::StringType> base_components;
  std::vector<FilePath::StringType> path_components;
  base.GetComponents(&base_components);
  path.GetComponents(&path_components);

  FilePath current_path = base;
  if (!VerifySpecificPathControlledByUser(current_path, owner_uid, group_gids))
    return false;
  for (size_t i = base_components.size(); i < path_components.size(); ++i) {
    current_path = current_path.Append(path_components[i]);
    if (!VerifySpecificPathControlledByUser(current_path, owner_uid,
                                            group_gids)) {
      return false;
    }
  }
  return true;
}

bool VerifyPathControlledByAdmin(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  const FilePath kFileSystemRoot("/");
  // Members of these groups may administer the machine.
  const char* const kAdminGroupNames[] = {"admin", "wheel"};

  std::set<gid_t> allowed_group_ids;
  for (const char* group_name : kAdminGroupNames) {
    long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct group entry;
    struct group* group_record = nullptr;
    // A group that does not exist is left out.
    while (getgrnam_r(group_name, &entry, buffer.data(), buffer.size(),
                      &group_record) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    if (group_record)
      allowed_group_ids.insert(group_record->gr_gid);
  }

  return VerifyPathControlledBy(kFileSystemRoot, path, 0, allowed_group_ids);
}

}  // namespace base
