// File: owns one open file descriptor together with the outcome of opening
// it, and reads, writes and queries it.
//
//   base::File file(path, base::File::FLAG_OPEN | base::File::FLAG_READ);
//   if (!file.IsValid())
//     return file.error_details();
//   char buffer[64];
//   int read = file.Read(0, buffer, sizeof(buffer));
//
// Every errno maps to one File::Error; the values are stable and stored by
// callers, so they never change. Calls that can block run inside a
// blocking-call scope, and every operation reports its begin and end to a
// file-tracing provider when one is installed (base/files/file_tracing.h).
// A File has no lock: its owner serialises its use.
#ifndef BASE_FILES_FILE_H_
#define BASE_FILES_FILE_H_

#include <stdint.h>
#include <sys/stat.h>

#include <string>

#include "base/containers/span.h"
#include "base/files/file_path.h"
#include "base/files/file_tracing.h"
#include "base/files/scoped_file.h"
#include "base/time/time.h"

namespace base {

using stat_wrapper_t = struct stat;

class File {
 public:
  // How to open a file. The first five are exclusive; bits not listed are
  // accepted and ignored.
  enum Flags : uint32_t {
    FLAG_OPEN = 1 << 0,            // Opens an existing file.
    FLAG_CREATE = 1 << 1,          // Creates a file that must not exist.
    FLAG_OPEN_ALWAYS = 1 << 2,     // Opens, creating the file when missing.
    FLAG_CREATE_ALWAYS = 1 << 3,   // Creates, truncating an existing file.
    FLAG_OPEN_TRUNCATED = 1 << 4,  // Opens an existing file, truncated.
    FLAG_READ = 1 << 5,
    FLAG_WRITE = 1 << 6,
    FLAG_APPEND = 1 << 7,
    FLAG_EXCLUSIVE_READ = 1 << 8,
    FLAG_EXCLUSIVE_WRITE = 1 << 9,
    FLAG_ASYNC = 1 << 10,
    // The name is removed as soon as the file is open.
    FLAG_DELETE_ON_CLOSE = 1 << 13,
    // Opens a terminal without making it the controlling one, and without
    // waiting.
    FLAG_TERMINAL_DEVICE = 1 << 16,
  };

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

  // Seek origins, passed to the system as SEEK_SET, SEEK_CUR and SEEK_END.
  enum Whence {
    FROM_BEGIN = 0,
    FROM_CURRENT = 1,
    FROM_END = 2,
  };

  // What the status record of a file tells; all zero (null times) when
  // default-constructed.
  struct Info {
    Info();
    ~Info();

    void FromStat(const stat_wrapper_t& stat_info);

    int64_t size = 0;
    bool is_directory = false;
    bool is_symbolic_link = false;
    Time last_modified;
    Time last_accessed;
    // The birth time; null where the file system keeps none.
    Time creation_time;
  };

  // Invalid, with FILE_ERROR_FAILED.
  File();
  // Opens `path`; IsValid() and error_details() tell the outcome.
  File(const FilePath& path, uint32_t flags);
  // Adopts a descriptor (-1 gives an invalid File with FILE_OK).
  // Every constructor registers the new File with the tracing provider.
  explicit File(ScopedFD platform_file);
  explicit File(int platform_file);
  File(ScopedFD platform_file, bool async);
  File(int platform_file, bool async);
  // Invalid, carrying `error_details`.
  explicit File(Error error_details);
  // Takes the other's descriptor (leaving it invalid), tracing path, error
  // and flags; assignment closes this file first.
  File(File&& other);
  File& operator=(File&& other);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file, then removes it from the tracing provider.
  ~File();

  // Opens `path` as the constructor does. A path that references its
  // parent is refused (FILE_ERROR_ACCESS_DENIED, errno EACCES) unopened.
  // While tracing is enabled the path is kept for the trace events.
  void Initialize(const FilePath& path, uint32_t flags);

  bool IsValid() const { return file_.is_valid(); }
  bool created() const { return created_; }
  bool async() const { return async_; }
  Error error_details() const { return error_details_; }

  int GetPlatformFile() const { return file_.get(); }
  // Gives up the descriptor without closing it.
  int TakePlatformFile();

  void Close();

  // The new position, or -1.
  int64_t Seek(Whence whence, int64_t offset);

  // Best effort: loop until `size` bytes are transferred, the end of the
  // file is reached or an error occurs. The bytes transferred if any, else
  // 0 at the end of the file or -1 on an error (and for a negative size).
  [[nodiscard]] int Read(int64_t offset, char* data, int size);
  [[nodiscard]] int ReadAtCurrentPos(char* data, int size);
  // Writes at `offset`, or at the end when the file is in append mode.
  [[nodiscard]] int Write(int64_t offset, const char* data, int size);
  [[nodiscard]] int WriteAtCurrentPos(const char* data, int size);

  // One system call each, retried only when interrupted.
  [[nodiscard]] int ReadNoBestEffort(int64_t offset, char* data, int size);
  [[nodiscard]] int ReadAtCurrentPosNoBestEffort(char* data, int size);
  [[nodiscard]] int WriteAtCurrentPosNoBestEffort(const char* data, int size);

  // Whether the best-effort call transferred the whole span, which must be
  // shorter than 2^31 bytes (a longer one is a fatal error).
  [[nodiscard]] bool ReadAndCheck(int64_t offset, span<uint8_t> data);
  bool ReadAtCurrentPosAndCheck(span<uint8_t> data);
  [[nodiscard]] bool WriteAndCheck(int64_t offset, span<const uint8_t> data);
  bool WriteAtCurrentPosAndCheck(span<const uint8_t> data);

  // The size, or -1.
  int64_t GetLength();
  bool SetLength(int64_t length);
  bool SetTimes(Time last_access_time, Time last_modified_time);
  // Fills `info` on success; leaves it untouched otherwise.
  bool GetInfo(Info* info);

  // An advisory lock on the whole file; never waits: a conflicting lock
  // fails at once.
  Error Lock(bool exclusive);
  Error Unlock();

  // A new File over a duplicate of the descriptor.
  File Duplicate() const;

  // Makes written data durable.
  bool Flush();

  // The status of `path` following symbolic links, of the link itself, and
  // of an open descriptor: the system call's result (0, or -1 with errno).
  static int Stat(const char* path, stat_wrapper_t* sb);
  static int Lstat(const char* path, stat_wrapper_t* sb);
  static int Fstat(int fd, stat_wrapper_t* sb);

  // The error for the current errno.
  static Error GetLastFileError();

  // The error for a system error number; numbers without an error of their
  // own (0 included) give FILE_ERROR_FAILED and are counted in the sparse
  // histogram "PlatformFile.UnknownErrors.Posix".
  static Error OSErrorToFileError(int saved_errno);

  // The name of the error ("FILE_OK", "FILE_ERROR_IO", ...), or the empty
  // string for a number that is not an error code.
  static std::string ErrorToString(Error error);

 private:
  void DoInitialize(const FilePath& path, uint32_t flags);

  // The trace scope of one operation; `size` is the bytes it transfers, the
  // offset of a seek or the new length, else 0.
  FileTracing::ScopedTrace TraceScope(const char* event_name,
                                      int64_t size = 0) const {
    return FileTracing::ScopedTrace(event_name, &tracing_registration_,
                                    tracing_path_, size);
  }

  ScopedFD file_;
  // Filled only when tracing was enabled when the file was opened.
  FilePath tracing_path_;
  // Its address is the file's identity to the tracing provider. Destroyed
  // after the destructor's body, so the provider hears of the removal once
  // the file is closed.
  FileTracing::ScopedRegistration tracing_registration_;
  Error error_details_ = FILE_ERROR_FAILED;
  bool created_ = false;
  bool async_ = false;
};

}  // namespace base

#endif  // BASE_FILES_FILE_H_
