// Free functions over FilePath: reading and writing whole files and
// streams, asking the file system about a path, creating directories and
// the working directory.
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

#include <string>

#include "base/containers/span.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace base {

// Reading whole files and streams ------------------------------------------

// Reads the whole file into `contents` (cleared first; may be null to only
// test that the file reads). Refuses a path that references its parent
// (FilePath::ReferencesParent) without touching the file system. Keeps the
// capacity `contents` already has, so a caller reading many files into one
// string allocates once for the largest.
bool ReadFileToString(const FilePath& path, std::string* contents);

// As ReadFileToString, but fails when the file is larger than `max_size`;
// `contents` then holds its first `max_size` bytes.
bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size);

// Reads `stream` from its start (or from where it is, when it cannot seek)
// to its end into `contents` (cleared first; may be null).
bool ReadStreamToString(FILE* stream, std::string* contents);

// As ReadStreamToString, but fails when more than `max_size` bytes remain;
// `contents` then holds the first `max_size` of them.
bool ReadStreamToStringWithMaxSize(FILE* stream,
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
int ReadFile(const FilePath& filename, char* data, int max_size);

// Reads until `bytes` bytes are read; false at end of data or on an error
// before that.
bool ReadFromFD(int fd, char* buffer, size_t bytes);

// Creates the file (permission bits 0666 before the file-creation mask) or
// truncates an existing one and writes `size` bytes: `size`, or -1.
int WriteFile(const FilePath& filename, const char* data, int size);

// The same for a whole buffer, which must be shorter than 2^31 bytes (a
// longer one is a fatal error): true when every byte was written.
bool WriteFile(const FilePath& filename, span<const uint8_t> data);
bool WriteFile(const FilePath& filename, StringPiece data);

// Writes until `size` bytes are written; true also for a size of 0 or less.
bool WriteFileDescriptor(int fd, const char* data, int size);

// Appends to an existing file, which is not created: true when every byte
// was appended. Failures are logged at verbose level 1.
bool AppendToFile(const FilePath& filename, const char* data, int size);

// Reads up to `max_bytes` of the file and discards them, to bring the file
// into the system's cache. The executable flag changes nothing.
bool PreReadFile(const FilePath& file_path, int64_t max_bytes);
bool PreReadFile(const FilePath& file_path, bool is_executable,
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
bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error);
bool CreateDirectory(const FilePath& full_path);

bool GetCurrentDirectory(FilePath* path);
bool SetCurrentDirectory(const FilePath& path);

// The canonical absolute path (links resolved, "." and ".." removed), or
// the empty path when the path cannot be resolved (it does not exist, for
// instance).
FilePath MakeAbsoluteFilePath(const FilePath& input);

// MakeAbsoluteFilePath for a path that must not be a directory: true and
// `real_path` set on success, `real_path` untouched otherwise.
bool NormalizeFilePath(const FilePath& path, FilePath* real_path);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
