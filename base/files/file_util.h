// Free functions over FilePath: reading and writing whole files and
// streams, asking the file system about a path, creating directories and
// the working directory; deleting, copying, moving and comparing files and
// trees; temporary files and the standard directories; links, permissions,
// pipes and the ownership of a path.
//
//   std::string contents;
//   if (!base::ReadFileToString(path, &contents))
//     return false;
//   if (!base::WriteFile(out_path, contents))
//     return false;
//
// Every function reports failure only through its result (false, -1, an
// empty path or null) and, apart from AppendToFile's verbose messages, logs
// nothing. System calls interrupted by a signal are retried; a close that
// reports EINTR counts as done.
#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <set>
#include <string>

#include "base/containers/span.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/strings/string_piece.h"

namespace base {

class Environment;

// Reading whole files and streams ------------------------------------------

// Reads the whole file into `contents` (cleared first; may be null to only
// test that the file reads). Refuses a path that references its parent
// (FilePath::ReferencesParent) without touching the file system. Keeps the
// capacity `contents` already has, so a caller reading many files into one
// string allocates once for the largest.
[[nodiscard]] bool ReadFileToString(const FilePath& path,
                                    std::string* contents);

// As ReadFileToString, but fails when the file is larger than `max_size`;
// `contents` then holds its first `max_size` bytes.
[[nodiscard]] bool ReadFileToStringWithMaxSize(const FilePath& path,
                                               std::string* contents,
                                               size_t max_size);

// Reads `stream` from its start (or from where it is, when it cannot seek)
// to its end into `contents` (cleared first; may be null).
[[nodiscard]] bool ReadStreamToString(FILE* stream, std::string* contents);

// As ReadStreamToString, but fails when more than `max_size` bytes remain;
// `contents` then holds the first `max_size` of them.
[[nodiscard]] bool ReadStreamToStringWithMaxSize(FILE* stream,
                                                 size_t max_size,
                                                 std::string* contents);

// Streams ---------------------------------------------------------------

// Opens a stream in `mode` ("rb", "w", ...) that is closed on exec; null on
// failure.
FILE* OpenFile(const FilePath& filename, const char* mode);

// Closes `file`; true for null or a successful close.
bool CloseFile(FILE* file);

// Cuts the file behind `file` at the stream's current position.
bool TruncateFile(FILE* file);

// A stream over the File's descriptor, which the stream then owns (the
// File gives it up); null on failure, the File keeping its descriptor.
FILE* FileToFILE(File file, const char* mode);

// A File over a duplicate of the stream's descriptor; the stream keeps its
// own. Invalid for a null stream or a failed duplication.
File FILEToFile(FILE* file_stream);

// Descriptors and buffers -------------------------------------------------

// One read of up to `max_size` bytes from the start of the file: the bytes
// read (a short count is returned as it is), or -1.
[[nodiscard]] int ReadFile(const FilePath& filename, char* data, int max_size);

// Reads until `bytes` bytes are read; false at end of data or on an error
// before that.
[[nodiscard]] bool ReadFromFD(int fd, char* buffer, size_t bytes);

// Creates the file (permission bits 0666 before the file-creation mask) or
// truncates an existing one and writes `size` bytes: `size`, or -1.
[[nodiscard]] int WriteFile(const FilePath& filename,
                            const char* data,
                            int size);

// The same for a whole buffer, which must be shorter than 2^31 bytes (a
// longer one is a fatal error): true when every byte was written.
[[nodiscard]] bool WriteFile(const FilePath& filename,
                             span<const uint8_t> data);
[[nodiscard]] bool WriteFile(const FilePath& filename, StringPiece data);

// Writes until `size` bytes are written; true also for a size of 0 or less.
[[nodiscard]] bool WriteFileDescriptor(int fd, const char* data, int size);

// Appends to an existing file, which is not created: true when every byte
// was appended. Failures are logged at verbose level 1.
[[nodiscard]] bool AppendToFile(const FilePath& filename,
                                const char* data,
                                int size);

// Reads up to `max_bytes` of the file and discards them, to bring the file
// into the system's cache. The executable flag changes nothing.
bool PreReadFile(const FilePath& file_path, int64_t max_bytes);
bool PreReadFile(const FilePath& file_path,
                 bool is_executable,
                 int64_t max_bytes);

// Path queries -------------------------------------------------------------

// Whether the path exists (following links: a dangling link does not).
bool PathExists(const FilePath& path);

// Whether the process may write the path.
bool PathIsWritable(const FilePath& path);

// Whether the path is a directory, or a link to one.
bool DirectoryExists(const FilePath& path);

// Whether the path itself is a symbolic link.
bool IsLink(const FilePath& file_path);

// The status of the path (links followed); false when it cannot be read.
bool GetFileInfo(const FilePath& file_path, File::Info* info);

// The size of the file; `file_size` is untouched on failure.
bool GetFileSize(const FilePath& file_path, int64_t* file_size);

// Sets the access and modification times of an existing file.
bool TouchFile(const FilePath& path,
               const Time& last_accessed,
               const Time& last_modified);

// Whether a directory holds no entries but "." and "..". A path that is not
// a readable directory counts as empty.
bool IsDirectoryEmpty(const FilePath& dir_path);

// The sum of the sizes of every file below `root_path`, links followed.
int64_t ComputeDirectorySize(const FilePath& root_path);

// The longest file name allowed in the file system holding `path`, or -1.
int GetMaximumPathComponentLength(const FilePath& path);

// Directories and the working directory --------------------------------------

// Creates the directory and its missing ancestors (permission bits 0700
// before the file-creation mask). True when the directory exists at the
// end; otherwise `error`, when given, tells why. Directories created before
// a failure stay.
[[nodiscard]] bool CreateDirectoryAndGetError(const FilePath& full_path,
                                              File::Error* error);
[[nodiscard]] bool CreateDirectory(const FilePath& full_path);

bool GetCurrentDirectory(FilePath* path);
bool SetCurrentDirectory(const FilePath& path);

// The canonical absolute path (links resolved, "." and ".." removed), or
// the empty path when the path cannot be resolved (it does not exist, for
// instance).
FilePath MakeAbsoluteFilePath(const FilePath& input);

// MakeAbsoluteFilePath for a path that must not be a directory: true and
// `real_path` set on success, `real_path` untouched otherwise.
bool NormalizeFilePath(const FilePath& path, FilePath* real_path);

// Deleting, copying, moving and comparing ---------------------------------

// Deletes a file, a symbolic link (never what it points to) or an empty
// directory. True also when there is nothing to delete: the path, or a
// directory on it, is missing.
bool DeleteFile(const FilePath& path);

// Deletes the path and, for a directory, everything below it. Links inside
// the tree are removed as links, and the walk never leaves the tree, even
// when a directory inside it is swapped for a link while the walk runs. A
// failure does not stop the rest of the work; the result is false when
// anything could not be removed.
bool DeletePathRecursively(const FilePath& path);

// Renames `from_path` onto `to_path`, atomically replacing what is there.
// On failure `error`, when given, tells why.
bool ReplaceFile(const FilePath& from_path,
                 const FilePath& to_path,
                 File::Error* error);

// Copies the data of a file, not its metadata, creating or truncating
// `to_path`. Refuses paths that reference their parent, and a target that
// is the source file itself (which truncating would empty).
bool CopyFile(const FilePath& from_path, const FilePath& to_path);

// Copies a file or a directory; `recursive` copies the directories below it
// too. Copying a directory recursively into an existing directory creates
// the source's directory inside it; onto a missing path, creates that path
// with the source's contents. Regular files and directories are copied;
// links, pipes, sockets and devices inside the tree are skipped, and the
// copy never follows a link found inside the source or the destination.
// The first failure (a directory that cannot be read is one) ends the copy,
// leaving what was copied. A tree is never copied into itself.
bool CopyDirectory(const FilePath& from_path,
                   const FilePath& to_path,
                   bool recursive);

// As CopyDirectory, but fails when a destination file or directory already
// exists.
bool CopyDirectoryExcl(const FilePath& from_path,
                       const FilePath& to_path,
                       bool recursive);

// Moves a file or a tree: a rename, or, where the rename fails because the
// two paths are on different file systems, a recursive copy followed by
// deleting the source; any other failed rename fails the move. A copy that
// cannot carry everything across (a link, a pipe, a socket or a device in
// the tree) fails the move and keeps the source. Refuses paths that
// reference their parent; a directory never replaces a file, nor a file a
// directory.
bool Move(const FilePath& from_path, const FilePath& to_path);

// Whether both files can be opened and hold the same bytes.
bool ContentsEqual(const FilePath& filename1, const FilePath& filename2);

// Whether both files can be opened and hold the same lines, whatever their
// line ends ("\r\n" or "\n"). A last line without a line end differs from
// one with it.
bool TextContentsEqual(const FilePath& filename1, const FilePath& filename2);

namespace internal {

// Move without the test for parent references.
bool MoveUnsafe(const FilePath& from_path, const FilePath& to_path);

}  // namespace internal

// Temporary files and standard directories ----------------------------------
//
// Temporary files and the directories of CreateNewTempDirectory are hidden:
// "." and the base bundle identifier (base/mac/foundation_util.h), then
// "." and six random characters. Files are created with permission bits
// 0600, directories with 0700.

// Creates and opens (for reading and writing) a new file in `dir`, whose
// path goes to `path`; an invalid ScopedFD on failure.
ScopedFD CreateAndOpenFdForTemporaryFileInDir(const FilePath& dir,
                                              FilePath* path);

// The same, as a File (invalid on failure).
File CreateAndOpenTemporaryFileInDir(const FilePath& dir, FilePath* temp_file);

// The same, closed again: true when the file was created.
bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file);

// The same, as a stream opened with mode "a+"; null on failure.
FILE* CreateAndOpenTemporaryStreamInDir(const FilePath& dir, FilePath* path);

// The same in the temporary directory (GetTempDir).
bool CreateTemporaryFile(FilePath* path);
FILE* CreateAndOpenTemporaryStream(FilePath* path);

// Creates a new directory in `base_dir` named `prefix` and six random
// characters. `new_dir` is set only on success.
[[nodiscard]] bool CreateTemporaryDirInDir(const FilePath& base_dir,
                                           const FilePath::StringType& prefix,
                                           FilePath* new_dir);

// Creates a new hidden directory in the temporary directory; `prefix` is not
// used. `new_temp_path` is set only on success.
[[nodiscard]] bool CreateNewTempDirectory(const FilePath::StringType& prefix,
                                          FilePath* new_temp_path);

// The temporary directory: the value of "MAC_VELMORAN_TMPDIR" when that is
// set (even empty, which names the working directory), else the user's
// temporary directory. False, `path` untouched, when there is none.
bool GetTempDir(FilePath* path);

// GetTempDir; the executable flag changes nothing.
bool GetSharedMemoryTempDir(bool executable, FilePath* path);

// The user's home directory, else the temporary directory, else "/tmp".
FilePath GetHomeDir();

// 0 when nothing exists at `path`; else the first n from 1 to 100 for which
// nothing exists at the path with " (n)" inserted before its extension
// ("a (1).tar.gz"); -1 when all are taken.
int GetUniquePathNumber(const FilePath& path);

// The path, its first free numbered variant (see GetUniquePathNumber), or
// the empty path when all are taken.
FilePath GetUniquePath(const FilePath& path);

// Links, permissions, pipes and ownership --------------------------------

// Creates a symbolic link at `symlink_path` whose text is `target_path`.
bool CreateSymbolicLink(const FilePath& target_path,
                        const FilePath& symlink_path);

// The text of the link at `symlink_path`; false, with an empty
// `target_path`, when it is not a link or cannot be read.
bool ReadSymbolicLink(const FilePath& symlink_path, FilePath* target_path);

// The permission bits (mode & 0777) of the path, links followed.
bool GetPosixFilePermissions(const FilePath& path, int* mode);

// Sets the permission bits to `mode` & 0777, keeping the set-user-id,
// set-group-id and sticky bits.
bool SetPosixFilePermissions(const FilePath& path, int mode);

// Whether a directory of `env`'s "PATH" holds an entry named `executable`
// with the owner-execute bit. Logs an error when "PATH" is not set.
bool ExecutableExistsInPath(Environment* env,
                            const FilePath::StringType& executable);

// Creates a pipe, whose read end goes to `read_fd` and write end to
// `write_fd`; `non_blocking` makes both ends non-blocking and close-on-exec.
bool CreatePipe(ScopedFD* read_fd, ScopedFD* write_fd, bool non_blocking);

// Creates a pipe with both ends non-blocking and close-on-exec: `fds[0]`
// reads, `fds[1]` writes. Nothing stays open on failure.
bool CreateLocalNonBlockingPipe(int fds[2]);

// Give the descriptor the flag; true when it has it afterwards.
bool SetCloseOnExec(int fd);
bool SetNonBlocking(int fd);

// Whether `base` and every directory from it down to `path` are owned by
// `owner_uid`, are not symbolic links, are not writable by others, and,
// when writable by their group, belong to one of `group_gids`. False when
// `base` is neither `path` nor a parent of it.
bool VerifyPathControlledBy(const FilePath& base,
                            const FilePath& path,
                            uid_t owner_uid,
                            const std::set<gid_t>& group_gids);

// VerifyPathControlledBy from "/" with owner root and the groups "admin"
// and "wheel" (those that exist).
bool VerifyPathControlledByAdmin(const FilePath& path);

// Makes the file cover `offset` + `size` bytes (new bytes read as zero) and
// that region take disk space, so that writing it through a mapping cannot
// fail for want of space. False for a negative offset, or a region whose
// end is past the largest file offset.
bool AllocateFileRegion(File* file, int64_t offset, size_t size);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
