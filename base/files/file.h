// File: the error codes of file operations and the status reads that the
// file utilities share.
//
//   stat_wrapper_t info;
//   if (base::File::Stat(path.value().c_str(), &info) != 0)
//     return base::File::GetLastFileError();
//
// Every errno maps to one File::Error; the values are stable and stored by
// callers, so they never change.
#ifndef BASE_FILES_FILE_H_
#define BASE_FILES_FILE_H_

#include <sys/stat.h>

#include <string>

namespace base {

using stat_wrapper_t = struct stat;

class File {
 public:
  // Error codes of file operations. FILE_OK is success; every other value
  // is a failure. The type is a plain int so that any number can be held
  // and tested.
  enum Error : int {
    FILE_OK = 0,
    FILE_ERROR_FAILED = -1,
    FILE_ERROR_IN_USE = -2,
    FILE_ERROR_EXISTS = -3,
    FILE_ERROR_NOT_FOUND = -4,
    FILE_ERROR_ACCESS_DENIED = -5,
    FILE_ERROR_TOO_MANY_OPENED = -6,
    FILE_ERROR_NO_MEMORY = -7,
    FILE_ERROR_NO_SPACE = -8,
    FILE_ERROR_NOT_A_DIRECTORY = -9,
    FILE_ERROR_INVALID_OPERATION = -10,
    FILE_ERROR_SECURITY = -11,
    FILE_ERROR_ABORT = -12,
    FILE_ERROR_NOT_A_FILE = -13,
    FILE_ERROR_NOT_EMPTY = -14,
    FILE_ERROR_INVALID_URL = -15,
    FILE_ERROR_IO = -16,
  };

  // The status of `path` following symbolic links, of the link itself, and
  // of an open descriptor: the system call's result (0, or -1 with errno).
  static int Stat(const char* path, stat_wrapper_t* sb);
  static int Lstat(const char* path, stat_wrapper_t* sb);
  static int Fstat(int fd, stat_wrapper_t* sb);

  // The error for the current errno.
  static Error GetLastFileError();

  // The error for a system error number; numbers without an error of their
  // own (0 included) give FILE_ERROR_FAILED.
  static Error OSErrorToFileError(int saved_errno);

  // The name of the error ("FILE_OK", "FILE_ERROR_IO", ...), or the empty
  // string for a number that is not an error code.
  static std::string ErrorToString(Error error);
};

}  // namespace base

#endif  // BASE_FILES_FILE_H_
