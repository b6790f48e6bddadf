// FileEnumerator: walks a directory, optionally recursively, and returns the
// paths of its entries one at a time, filtered by type and by a shell
// wildcard pattern on the entry name.
//
//   base::FileEnumerator walk(dir, /*recursive=*/true,
//                             base::FileEnumerator::FILES);
//   for (base::FilePath path = walk.Next(); !path.empty();
//        path = walk.Next()) {
//     int64_t size = walk.GetInfo().GetSize();
//   }
//
// Symbolic links are followed unless SHOW_SYM_LINKS is given; a recursive
// walk descends into each directory (named by device and serial number) at
// most once, so links back to an ancestor do not loop. Within a directory
// the order is the system's; callers that need a stable order sort.
#ifndef BASE_FILES_FILE_ENUMERATOR_H_
#define BASE_FILES_FILE_ENUMERATOR_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <set>
#include <utility>
#include <vector>

#include "base/containers/circular_deque.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/time/time.h"

namespace base {

class FileEnumerator {
 public:
  // One entry found by the walk: its status record (all zero when it could
  // not be read) and its name.
  class FileInfo {
   public:
    FileInfo();
    ~FileInfo();

    bool IsDirectory() const;

    // The name of the entry alone, without the directory it is in.
    FilePath GetName() const { return filename_; }

    int64_t GetSize() const;

    // The modification time in whole seconds.
    Time GetLastModifiedTime() const;

    // The status record, following links unless the walk shows them.
    const stat_wrapper_t& stat() const { return stat_; }

   private:
    friend class FileEnumerator;

    stat_wrapper_t stat_;
    FilePath filename_;
  };

  enum FileType {
    // Entries that are not directories.
    FILES = 1 << 0,
    DIRECTORIES = 1 << 1,
    // Also the ".." entry of each directory read (never descended into).
    INCLUDE_DOT_DOT = 1 << 2,
    // Examine entries with the link status: a symbolic link is reported as
    // a non-directory and never followed, and visited directories are not
    // tracked.
    SHOW_SYM_LINKS = 1 << 4,
  };

  enum FolderSearchPolicy {
    // An entry that does not match the pattern is neither reported nor
    // descended into. The pattern is cleared once the starting directory
    // has been read, so everything below a matching directory is reported.
    SEARCH_MATCHING_ONLY = 0,
    // Every directory is descended into; the pattern filters what is
    // reported at every level.
    SEARCH_ALL_FOLDERS = 1,
  };

  enum ErrorPolicy {
    // A directory that cannot be opened or read to the end is skipped (the
    // entries read from it before the failure stay).
    SKIP_ON_ERROR = 0,
    // The first such failure ends the walk; GetError() tells why.
    STOP_ON_ERROR = 1,
  };

  // `file_type` is a mask of FileType bits. `pattern` is a shell wildcard
  // matched against entry names, backslash being an ordinary character; an
  // empty pattern matches everything. Nothing but the starting directory's
  // own status is read before the first Next().
  FileEnumerator(const FilePath& root_path, bool recursive, int file_type);
  FileEnumerator(const FilePath& root_path,
                 bool recursive,
                 int file_type,
                 const FilePath::StringType& pattern);
  FileEnumerator(const FilePath& root_path,
                 bool recursive,
                 int file_type,
                 const FilePath::StringType& pattern,
                 FolderSearchPolicy folder_search_policy);
  FileEnumerator(const FilePath& root_path,
                 bool recursive,
                 int file_type,
                 const FilePath::StringType& pattern,
                 FolderSearchPolicy folder_search_policy,
                 ErrorPolicy error_policy);
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;
  ~FileEnumerator();

  // The next path, or the empty path once the walk is over (and on every
  // later call).
  FilePath Next();

  // The entry of the path last returned by Next(); a default FileInfo when
  // Next() has not returned one.
  FileInfo GetInfo() const;

  // FILE_OK unless a STOP_ON_ERROR walk ended at a failure.
  File::Error GetError() const { return error_; }

  // The tests Next() applies to each entry.
  bool IsPatternMatched(const FilePath& src) const;
  bool ShouldSkip(const FilePath& path);
  bool IsTypeMatched(bool is_dir) const;

 private:
  // Visited directories are named by device and serial number together: a
  // serial number alone repeats across file systems.
  using DirectoryId = std::pair<dev_t, ino_t>;

  std::vector<FileInfo> directory_entries_;
  std::set<DirectoryId> visited_directories_;
  // Index of the entry Next() returned last; past the end when the entries
  // of the current directory are used up.
  size_t current_directory_entry_ = 0;
  // The directory whose entries are in `directory_entries_`.
  FilePath root_path_;
  const bool recursive_;
  const int file_type_;
  FilePath::StringType pattern_;
  const FolderSearchPolicy folder_search_policy_;
  const ErrorPolicy error_policy_;
  File::Error error_ = File::FILE_OK;
  // Directories still to read; the last one pushed is read first.
  circular_deque<FilePath> pending_paths_;
};

}  // namespace base

#endif  // BASE_FILES_FILE_ENUMERATOR_H_
