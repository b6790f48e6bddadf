#include "base/files/file_enumerator.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/stat.h>

#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

namespace {

// The status of the entry `name` of the open directory `dir`. Reading it
// relative to the directory spares the system a walk of the whole path for
// every entry.
void GetStat(DIR* dir, const char* name, bool show_links, stat_wrapper_t* st) {
  const int result =
      fstatat(dirfd(dir), name, st, show_links ? AT_SYMLINK_NOFOLLOW : 0);
  // An entry whose status cannot be read (a dangling link, one removed
  // meanwhile) counts as a file of size 0 and is not descended into.
  if (result < 0)
    memset(st, 0, sizeof(*st));
}

}  // namespace

FilePath FileEnumerator::Next() {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);

  ++current_directory_entry_;

  // While we've exhausted the entries in the current directory, do the next.
  while (current_directory_entry_ >= directory_entries_.size()) {
    if (pending_paths_.empty())
      return FilePath();

    root_path_ = pending_paths_.back().StripTrailingSeparators();
    pending_paths_.pop_back();

    DIR* dir = opendir(root_path_.value().c_str());
    if (!dir) {
      if (errno == 0 || error_policy_ == SKIP_ON_ERROR)
        continue;
      error_ = File::OSErrorToFileError(errno);
      // Once stopped, the walk stays over.
      pending_paths_.clear();
      return FilePath();
    }

    directory_entries_.clear();
    current_directory_entry_ = 0;

    const bool show_links = (file_type_ & SHOW_SYM_LINKS) != 0;
    for (;;) {
      errno = 0;
      struct dirent* dent = readdir(dir);
      if (!dent)
        break;

      FileInfo info;
      info.filename_ = FilePath(dent->d_name);

      if (ShouldSkip(info.filename_))
        continue;

      const bool is_pattern_matched = IsPatternMatched(info.filename_);

      // MATCH_ONLY policy enumerates files and directories that match the
      // pattern only; a walk that does not descend needs nothing else.
      if (!is_pattern_matched &&
          (folder_search_policy_ == SEARCH_MATCHING_ONLY || !recursive_)) {
        continue;
      }

      GetStat(dir, dent->d_name, show_links, &info.stat_);

      const bool is_dir = info.IsDirectory();

      // ".." is only ever reported: descending into it would walk up the
      // tree without end when visited directories are not tracked.
      if (recursive_ && is_dir &&
          info.filename_.value() != FilePath::kParentDirectory) {
        if (show_links ||
            visited_directories_
                .insert(DirectoryId(info.stat_.st_dev, info.stat_.st_ino))
                .second) {
          pending_paths_.push_back(root_path_.Append(info.filename_));
        }
      }

      if (is_pattern_matched && IsTypeMatched(is_dir))
        directory_entries_.push_back(std::move(info));
    }
    const int readdir_errno = errno;
    closedir(dir);
    if (readdir_errno != 0 && error_policy_ == STOP_ON_ERROR) {
      error_ = File::OSErrorToFileError(readdir_errno);
      directory_entries_.clear();
      pending_paths_.clear();
      return FilePath();
    }

    // MATCH_ONLY policy enumerates files in matched subfolders by "*"
    // pattern: the pattern filters the starting directory alone.
    if (folder_search_policy_ == SEARCH_MATCHING_ONLY)
      pattern_.clear();
  }

  return root_path_.Append(
      directory_entries_[current_directory_entry_].filename_);
}

bool FileEnumerator::IsPatternMatched(const FilePath& src) const {
  return pattern_.empty() ||
         !fnmatch(pattern_.c_str(), src.value().c_str(), FNM_NOESCAPE);
}

}  // namespace base
