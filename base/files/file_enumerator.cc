/*
 * Holds the parts of the directory walk that make no directory reads: the entry record, the walk's
 * starting state and the filters. The constructors funnel into the last one, which queues the
 * starting directory. Next() then takes directories from that queue, passes each entry through
 * ShouldSkip() and IsTypeMatched(), and moves the index that GetInfo() reads.
 */
#include "base/files/file_enumerator.h"

#include <string.h>

namespace base {

FileEnumerator::FileInfo::FileInfo() {
  // A zero mode is not a directory, so a record left like this counts as a file of size 0.
  memset(&stat_, 0, sizeof(stat_));
}

FileEnumerator::FileInfo::~FileInfo() = default;

bool FileEnumerator::FileInfo::IsDirectory() const {
  return S_ISDIR(stat_.st_mode);
}

int64_t FileEnumerator::FileInfo::GetSize() const {
  return stat_.st_size;
}

Time FileEnumerator::FileInfo::GetLastModifiedTime() const {
  return Time::FromTimeT(stat_.st_mtime);
}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type)
    : FileEnumerator(root_path,
                     recursive,
                     file_type,
                     FilePath::StringType(),
                     SEARCH_MATCHING_ONLY) {}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type,
                               const FilePath::StringType& pattern)
    : FileEnumerator(root_path,
                     recursive,
                     file_type,
                     pattern,
                     SEARCH_MATCHING_ONLY) {}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type,
                               const FilePath::StringType& pattern,
                               FolderSearchPolicy folder_search_policy)
    : FileEnumerator(root_path,
                     recursive,
                     file_type,
                     pattern,
                     folder_search_policy,
                     SKIP_ON_ERROR) {}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type,
                               const FilePath::StringType& pattern,
                               FolderSearchPolicy folder_search_policy,
                               ErrorPolicy error_policy)
    : root_path_(root_path),
      recursive_(recursive),
      file_type_(file_type),
      pattern_(pattern),
      folder_search_policy_(folder_search_policy),
      error_policy_(error_policy) {
  // The starting directory counts as visited, so that a link back to it is
  // not descended into.
  if (recursive_ && !(file_type_ & SHOW_SYM_LINKS)) {
    stat_wrapper_t st;
    memset(&st, 0, sizeof(st));
    if (File::Stat(root_path.value().c_str(), &st) != 0)
      memset(&st, 0, sizeof(st));
    // Next() queues a subdirectory only when its insertion into this set is new.
    visited_directories_.insert(DirectoryId(st.st_dev, st.st_ino));
  }
  // Queued even when the status read above failed: opendir() in Next() then meets the error, and
  // the error policy decides.
  pending_paths_.push_back(root_path);
}

FileEnumerator::~FileEnumerator() = default;

FileEnumerator::FileInfo FileEnumerator::GetInfo() const {
  // True before the first Next(), when index and size are both 0, and after the walk has ended.
  if (current_directory_entry_ >= directory_entries_.size())
    return FileInfo();
  return directory_entries_[current_directory_entry_];
}

bool FileEnumerator::ShouldSkip(const FilePath& path) {
  const FilePath::StringType& name = path.value();
  // Compares the whole path, so pass a bare entry name: "a/.." is not skipped.
  return name == FilePath::kCurrentDirectory ||
         (name == FilePath::kParentDirectory &&
          !(file_type_ & INCLUDE_DOT_DOT));
}

bool FileEnumerator::IsTypeMatched(bool is_dir) const {
  // With FILES alone a directory gives 1 & 2 = 0 and is not reported, yet a recursive Next() has
  // already queued it.
  return (file_type_ & (is_dir ? DIRECTORIES : FILES)) != 0;
}

}  // namespace base
