/*
 * Carries out File's operations with POSIX calls on the descriptor in file_, which DoInitialize
 * fills after a successful open and which Close or TakePlatformFile empties. The best-effort reads
 * and writes share one loop, TransferBestEffort, and the AndCheck forms add a test that the full
 * size went through. Status queries meet in StatusRecord, and FromStat turns its record into an
 * Info. Failed system calls leave their reason in errno, so GetLastFileError has to run before
 * another call can overwrite it.
 */
#include "base/files/file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <limits>

#include "base/check.h"
#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/metrics/histogram_functions.h"
#include "base/threading/scoped_blocking_call.h"

#if !defined(__APPLE__)
#include <compat/file_status.h>
#endif

namespace base {

using internal::RetryOnEintr;

namespace {

// Drops what is below a microsecond: 5 s and 1999 ns become 5 s and 1 us, since 1999 / 1000 is 1
// in integer division.
Time TimeFromTimespec(const struct timespec& ts) {
  return Time::FromTimeT(ts.tv_sec) +
         TimeDelta::FromMicroseconds(ts.tv_nsec / 1000);
}

// F_SETLK does not wait: a conflicting lock held by another process makes the call fail at once,
// and the caller gets the mapped errno. Such locks belong to the process, not to the descriptor,
// so they do not keep its own threads apart, and closing any descriptor of the same file in this
// process drops them.
File::Error CallFcntlFlock(int fd, short lock_type) {
  struct flock lock;
  lock.l_type = lock_type;
  // Start 0 with length 0 reaches the end of the file wherever that moves, so bytes appended later
  // are covered too.
  lock.l_start = 0;
  lock.l_whence = SEEK_SET;
  lock.l_len = 0;  // Lock the entire file.
  if (RetryOnEintr([&] { return fcntl(fd, F_SETLK, &lock); }) == -1)
    return File::GetLastFileError();
  return File::FILE_OK;
}

// Repeats `transfer(done)` (one system call for the bytes from `done` on)
// until `size` bytes are done, a call returns 0 (end of file) or -1: the bytes
// done if any, else that last result. A negative size fails at once.
template <typename Transfer>
int TransferBestEffort(int size, Transfer transfer) {
  // Without this test a negative size would skip the loop and come back as 0, which reads as end
  // of file.
  if (size < 0)
    return -1;
  int done = 0;
  long rv = 0;
  while (done < size) {
    rv = RetryOnEintr([&] { return transfer(done); });
    if (rv <= 0)
      break;
    // The cast cannot lose anything: a call transfers at most the size - done bytes it was asked
    // for, and that fits an int.
    done += static_cast<int>(rv);
  }
  // With size 10, results 6 and 4 give 10; 6 and then 0 or -1 give 6, so an error after some
  // progress shows only as a short count; a first result of -1 gives -1. Size 0 gives 0 without a
  // system call.
  return done ? done : static_cast<int>(rv);
}

// The one place that asks the system for a status record: that of `path`
// (following a final link or not), or of `fd` when `path` is null.
int StatusRecord(int fd,
                 const char* path,
                 bool follow_links,
                 stat_wrapper_t* sb) {
#if defined(__APPLE__)
  // An open descriptor has no final link left to resolve, so follow_links plays no part here.
  if (!path)
    return fstat(fd, sb);
  return follow_links ? stat(path, sb) : lstat(path, sb);
#else
  // Elsewhere the record has no birth time; the platform layer's calls fill
  // one in where the file system keeps it.
  if (!path)
    return compat::Fstat(fd, sb);
  return follow_links ? compat::Stat(path, sb) : compat::Lstat(path, sb);
#endif
}

// The birth time of a record StatusRecord gave.
struct timespec BirthTimespec(const stat_wrapper_t& sb) {
#if defined(__APPLE__)
  return sb.st_birthtimespec;
#else
  return compat::BirthTimespec(sb);
#endif
}

// Sizes above the int range end the process here instead of wrapping to a negative or shorter size
// that the int-based transfers would take at face value.
int CheckedSize(size_t size) {
  CHECK_LE(size, static_cast<size_t>(std::numeric_limits<int>::max()));
  return static_cast<int>(size);
}

}  // namespace

// A record from File::Stat leaves is_symbolic_link false, because that call has already followed
// the link; one from File::Lstat can set it.
void File::Info::FromStat(const stat_wrapper_t& stat_info) {
  is_directory = S_ISDIR(stat_info.st_mode);
  is_symbolic_link = S_ISLNK(stat_info.st_mode);
  size = stat_info.st_size;
  last_modified = TimeFromTimespec(stat_info.st_mtimespec);
  last_accessed = TimeFromTimespec(stat_info.st_atimespec);
  creation_time = TimeFromTimespec(BirthTimespec(stat_info));
}

// static
int File::Stat(const char* path, stat_wrapper_t* sb) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // The path selects the branch in StatusRecord, so -1 merely fills the descriptor's place.
  return StatusRecord(-1, path, /*follow_links=*/true, sb);
}

// static
int File::Lstat(const char* path, stat_wrapper_t* sb) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return StatusRecord(-1, path, /*follow_links=*/false, sb);
}

// static
int File::Fstat(int fd, stat_wrapper_t* sb) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return StatusRecord(fd, nullptr, /*follow_links=*/false, sb);
}

// Ownership passes to the caller, who must close the descriptor; this File no longer will.
int File::TakePlatformFile() {
  return file_.release();
}

// Closing twice is harmless: the validity test comes before the trace, so a second call neither
// touches a descriptor nor reports an event.
void File::Close() {
  if (!IsValid())
    return;
  const FileTracing::ScopedTrace trace = TraceScope("File::Close");
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  file_.reset();
}

// Returns the new position counted from the start of the file, whatever `whence` was, or -1 on
// failure.
int64_t File::Seek(Whence whence, int64_t offset) {
  const FileTracing::ScopedTrace trace = TraceScope("File::Seek", offset);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  static_assert(FROM_BEGIN == SEEK_SET && FROM_CURRENT == SEEK_CUR &&
                    FROM_END == SEEK_END,
                "whence values match the system's");
  return lseek(file_.get(), static_cast<off_t>(offset),
               static_cast<int>(whence));
}

int File::Read(int64_t offset, char* data, int size) {
  const FileTracing::ScopedTrace trace = TraceScope("File::Read", size);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // pread leaves the file's current position alone, so the loop has to advance the offset itself:
  // after 6 bytes from offset 100 the next call asks for offset 106.
  return TransferBestEffort(size, [&](int done) {
    return pread(file_.get(), data + done, static_cast<size_t>(size - done),
                 static_cast<off_t>(offset + done));
  });
}

int File::ReadAtCurrentPos(char* data, int size) {
  const FileTracing::ScopedTrace trace =
      TraceScope("File::ReadAtCurrentPos", size);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // No offset is needed here, as read moves the current position past the bytes it delivers and
  // the next round continues there.
  return TransferBestEffort(size, [&](int done) {
    return read(file_.get(), data + done, static_cast<size_t>(size - done));
  });
}

// Makes one successful call at most, so a count below `size` does not by itself mean the end of
// the file; callers that need everything use Read.
int File::ReadNoBestEffort(int64_t offset, char* data, int size) {
  const FileTracing::ScopedTrace trace =
      TraceScope("File::ReadNoBestEffort", size);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // The size goes to the system as it is: a negative one fails there.
  return static_cast<int>(RetryOnEintr([&] {
    return pread(file_.get(), data, static_cast<size_t>(size),
                 static_cast<off_t>(offset));
  }));
}

int File::ReadAtCurrentPosNoBestEffort(char* data, int size) {
  const FileTracing::ScopedTrace trace =
      TraceScope("File::ReadAtCurrentPosNoBestEffort", size);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // The cast below would turn a negative size into a huge count.
  if (size < 0)
    return -1;
  return static_cast<int>(RetryOnEintr(
      [&] { return read(file_.get(), data, static_cast<size_t>(size)); }));
}

int File::Write(int64_t offset, const char* data, int size) {
  const FileTracing::ScopedTrace trace = TraceScope("File::Write", size);
  // In append mode the system ignores positions: write at the end.
  const int status_flags = fcntl(file_.get(), F_GETFL);
  // The test for -1 has to come first: -1 has all bits set, so a failed fcntl would otherwise look
  // like append mode. The delegated write runs inside this trace, so an append reports two nested
  // events, and it opens its own blocking scope, which is why the one here starts only afterwards.
  if (status_flags != -1 && (status_flags & O_APPEND))
    return WriteAtCurrentPos(data, size);

  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return TransferBestEffort(size, [&](int done) {
    return pwrite(file_.get(), data + done, static_cast<size_t>(size - done),
                  static_cast<off_t>(offset + done));
  });
}

// In append mode the system moves to the end before each write, so the rounds of one call can be
// separated by another writer's data.
int File::WriteAtCurrentPos(const char* data, int size) {
  const FileTracing::ScopedTrace trace =
      TraceScope("File::WriteAtCurrentPos", size);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return TransferBestEffort(size, [&](int done) {
    return write(file_.get(), data + done, static_cast<size_t>(size - done));
  });
}

int File::WriteAtCurrentPosNoBestEffort(const char* data, int size) {
  const FileTracing::ScopedTrace trace =
      TraceScope("File::WriteAtCurrentPosNoBestEffort", size);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  if (size < 0)
    return -1;
  return static_cast<int>(RetryOnEintr(
      [&] { return write(file_.get(), data, static_cast<size_t>(size)); }));
}

// A short read is a failure here even though the bytes before the end of the file are already in
// `data`. An empty span succeeds without a read, as 0 equals 0.
bool File::ReadAndCheck(int64_t offset, span<uint8_t> data) {
  const int size = CheckedSize(data.size());
  return Read(offset, reinterpret_cast<char*>(data.data()), size) == size;
}

bool File::ReadAtCurrentPosAndCheck(span<uint8_t> data) {
  const int size = CheckedSize(data.size());
  return ReadAtCurrentPos(reinterpret_cast<char*>(data.data()), size) == size;
}

// False can mean that part of the data has been written; nothing is rolled back.
bool File::WriteAndCheck(int64_t offset, span<const uint8_t> data) {
  const int size = CheckedSize(data.size());
  return Write(offset, reinterpret_cast<const char*>(data.data()), size) ==
         size;
}

bool File::WriteAtCurrentPosAndCheck(span<const uint8_t> data) {
  const int size = CheckedSize(data.size());
  return WriteAtCurrentPos(reinterpret_cast<const char*>(data.data()), size) ==
         size;
}

int64_t File::GetLength() {
  const FileTracing::ScopedTrace trace = TraceScope("File::GetLength");
  stat_wrapper_t file_info;
  // Fstat opens the blocking scope itself, so none is opened here; GetInfo relies on the same.
  if (Fstat(file_.get(), &file_info))
    return -1;
  return file_info.st_size;
}

bool File::SetLength(int64_t length) {
  const FileTracing::ScopedTrace trace = TraceScope("File::SetLength", length);
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // A longer length extends the file with bytes that read as zero, a shorter one cuts it. The
  // current position stays, even if it is then beyond the end.
  return RetryOnEintr([&] {
           return ftruncate(file_.get(), static_cast<off_t>(length));
         }) == 0;
}

bool File::SetTimes(Time last_access_time, Time last_modified_time) {
  const FileTracing::ScopedTrace trace = TraceScope("File::SetTimes");
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // The system takes access time first and modification time second; swapping them would go
  // unnoticed by the compiler.
  const struct timeval times[2] = {last_access_time.ToTimeVal(),
                                   last_modified_time.ToTimeVal()};
  return futimes(file_.get(), times) == 0;
}

// On failure `info` is left untouched.
bool File::GetInfo(Info* info) {
  const FileTracing::ScopedTrace trace = TraceScope("File::GetInfo");
  stat_wrapper_t file_info;
  if (Fstat(file_.get(), &file_info))
    return false;
  info->FromStat(file_info);
  return true;
}

// A shared lock needs a descriptor open for reading, an exclusive one a descriptor open for
// writing. Locking again converts the lock this process holds rather than adding a second.
File::Error File::Lock(bool exclusive) {
  const FileTracing::ScopedTrace trace = TraceScope("File::Lock");
  return CallFcntlFlock(file_.get(),
                        static_cast<short>(exclusive ? F_WRLCK : F_RDLCK));
}

File::Error File::Unlock() {
  const FileTracing::ScopedTrace trace = TraceScope("File::Unlock");
  return CallFcntlFlock(file_.get(), static_cast<short>(F_UNLCK));
}

// The new descriptor is owned separately but shares the open file with this one, so a Seek or a
// current-position read through either moves both. An invalid File gives a default File, a failed
// dup one that carries the error.
File File::Duplicate() const {
  if (!IsValid())
    return File();
  const FileTracing::ScopedTrace trace = TraceScope("File::Duplicate");

  const int other_fd = RetryOnEintr([&] { return dup(GetPlatformFile()); });
  if (other_fd == -1)
    return File(File::GetLastFileError());

  return File(other_fd, async());
}

bool File::Flush() {
  const FileTracing::ScopedTrace trace = TraceScope("File::Flush");
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // A plain fsync leaves data in the drive's cache; F_FULLFSYNC asks the
  // drive to write it out. File systems that cannot fall back to fsync.
  if (RetryOnEintr([&] { return fcntl(file_.get(), F_FULLFSYNC); }) == 0)
    return true;
  // Any failure of the first call leads here, and the result is then that of fsync alone.
  return RetryOnEintr([&] { return fsync(file_.get()); }) == 0;
}

// Turns the flags into open() flags, opens the file, and stores the descriptor only at the very
// end, so the failing paths leave file_ as it was and report through error_details_.
void File::DoInitialize(const FilePath& path, uint32_t flags) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  created_ = false;

  int open_flags = 0;
  // These three tests assign rather than add, so if several of the flags are given the last one
  // decides. O_EXCL makes FLAG_CREATE fail on an existing file, reported as FILE_ERROR_EXISTS.
  if (flags & FLAG_CREATE)
    open_flags = O_CREAT | O_EXCL;
  if (flags & FLAG_CREATE_ALWAYS)
    open_flags = O_CREAT | O_TRUNC;
  if (flags & FLAG_OPEN_TRUNCATED)
    open_flags = O_TRUNC;

  // FLAG_OPEN and FLAG_OPEN_ALWAYS contribute no bits of their own, so they are looked up in
  // `flags`. No system call has failed at this point, which is why errno is set by hand.
  if (!open_flags && !(flags & FLAG_OPEN) && !(flags & FLAG_OPEN_ALWAYS)) {
    errno = EOPNOTSUPP;
    error_details_ = FILE_ERROR_FAILED;
    return;
  }

  // Read-only access needs no branch because O_RDONLY is 0.
  if (flags & FLAG_WRITE && flags & FLAG_READ) {
    open_flags |= O_RDWR;
  } else if (flags & FLAG_WRITE) {
    open_flags |= O_WRONLY;
  }

  // O_NOCTTY keeps the terminal from becoming the process's controlling one, and O_NONBLOCK keeps
  // open from waiting for the line to be ready.
  if (flags & FLAG_TERMINAL_DEVICE)
    open_flags |= O_NOCTTY | O_NONBLOCK;

  if (flags & FLAG_APPEND && flags & FLAG_READ)
    open_flags |= O_APPEND | O_RDWR;
  else if (flags & FLAG_APPEND)
    open_flags |= O_APPEND | O_WRONLY;

  // Used only when the open creates the file: its owner may read and write, less whatever the
  // umask removes.
  const int mode = S_IRUSR | S_IWUSR;
  int descriptor = RetryOnEintr(
      [&] { return open(path.value().c_str(), open_flags, mode); });

  // The first open went without O_CREAT, so its success means the file was there and created_
  // stays false. Any failure, not just a missing file, leads to the second attempt, whose errno is
  // the one reported.
  if (flags & FLAG_OPEN_ALWAYS) {
    if (descriptor < 0) {
      open_flags |= O_CREAT;
      if (flags & FLAG_EXCLUSIVE_READ || flags & FLAG_EXCLUSIVE_WRITE)
        open_flags |= O_EXCL;  // Together with O_CREAT this is exclusive.

      descriptor = RetryOnEintr(
          [&] { return open(path.value().c_str(), open_flags, mode); });
      if (descriptor >= 0)
        created_ = true;
    }
  }

  if (descriptor < 0) {
    error_details_ = File::GetLastFileError();
    return;
  }

  // FLAG_CREATE_ALWAYS counts as created even when it emptied an existing file.
  if (flags & (FLAG_CREATE_ALWAYS | FLAG_CREATE))
    created_ = true;

  // The name disappears now, not at the close; the contents stay reachable through the descriptor
  // until the last one for the file is closed.
  if (flags & FLAG_DELETE_ON_CLOSE)
    unlink(path.value().c_str());

  async_ = ((flags & FLAG_ASYNC) == FLAG_ASYNC);
  error_details_ = FILE_OK;
  file_.reset(descriptor);
}

// static
File::Error File::GetLastFileError() {
  return OSErrorToFileError(errno);
}

// static
File::Error File::OSErrorToFileError(int saved_errno) {
  // Several system errors share one File error, so the distinction is lost to callers. Values
  // without a case are counted in a histogram before they become FILE_ERROR_FAILED.
  switch (saved_errno) {
    case EACCES:
    case EISDIR:
    case EROFS:
    case EPERM:
      return FILE_ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY:
      return FILE_ERROR_IN_USE;
    case EEXIST:
      return FILE_ERROR_EXISTS;
    case EIO:
      return FILE_ERROR_IO;
    case ENOENT:
      return FILE_ERROR_NOT_FOUND;
    case ENFILE:
    case EMFILE:
      return FILE_ERROR_TOO_MANY_OPENED;
    case ENOMEM:
      return FILE_ERROR_NO_MEMORY;
    case ENOSPC:
      return FILE_ERROR_NO_SPACE;
    case ENOTDIR:
      return FILE_ERROR_NOT_A_DIRECTORY;
    default:
      ZidHistogramSparse("PlatformFile.UnknownErrors.Posix", saved_errno);
      return FILE_ERROR_FAILED;
  }
}

}  // namespace base
