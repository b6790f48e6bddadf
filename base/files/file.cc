/*
 * Constructs, moves and opens File objects and names their errors. A path goes through
 * Initialize(), which either refuses it or passes it on to DoInitialize(); a ready descriptor is
 * stored directly, with the int forms wrapping it in a ScopedFD first. Moving goes through
 * TakePlatformFile(), so a descriptor has one owner at a time.
 */
#include "base/files/file.h"

#include <errno.h>

#include <utility>

namespace base {

File::Info::Info() = default;
File::Info::~Info() = default;

File::File() = default;

// Starts from FILE_OK because the member's default is FILE_ERROR_FAILED; a refused path overwrites
// it.
File::File(const FilePath& path, uint32_t flags) : error_details_(FILE_OK) {
  Initialize(path, flags);
}

File::File(ScopedFD platform_file) : File(std::move(platform_file), false) {}

File::File(int platform_file) : File(ScopedFD(platform_file)) {}

File::File(ScopedFD platform_file, bool async)
    : file_(std::move(platform_file)), error_details_(FILE_OK), async_(async) {}

File::File(int platform_file, bool async)
    : File(ScopedFD(platform_file), async) {}

File::File(Error error_details) : error_details_(error_details) {}

// The tracing registration is not moved: its address identifies a file, so the new object gets one
// of its own.
File::File(File&& other)
    : file_(other.TakePlatformFile()),
      tracing_path_(std::move(other.tracing_path_)),
      error_details_(other.error_details()),
      created_(other.created()),
      async_(other.async_) {}

// The tracing registration, a member, removes the file from the provider
// once the body has closed it.
File::~File() {
  Close();
}

File& File::operator=(File&& other) {
  // Closes first, while tracing_path_ still belongs to the old descriptor.
  Close();
  file_.reset(other.TakePlatformFile());
  tracing_path_ = std::move(other.tracing_path_);
  error_details_ = other.error_details();
  created_ = other.created();
  async_ = other.async_;
  return *this;
}

void File::Initialize(const FilePath& path, uint32_t flags) {
  // A path such as "a/../b" stops here, before the trace scope exists, so it produces no trace
  // event.
  if (path.ReferencesParent()) {
    errno = EACCES;
    error_details_ = FILE_ERROR_ACCESS_DENIED;
    return;
  }
  // The path must be stored before TraceScope() passes it on. The scope then lasts until the
  // function returns and so spans the whole opening.
  if (FileTracing::IsCategoryEnabled())
    tracing_path_ = path;
  const FileTracing::ScopedTrace trace = TraceScope("File::Initialize");
  DoInitialize(path, flags);
}

// static
std::string File::ErrorToString(Error error) {
  switch (error) {
    case FILE_OK:
      return "FILE_OK";
    case FILE_ERROR_FAILED:
      return "FILE_ERROR_FAILED";
    case FILE_ERROR_IN_USE:
      return "FILE_ERROR_IN_USE";
    case FILE_ERROR_EXISTS:
      return "FILE_ERROR_EXISTS";
    case FILE_ERROR_NOT_FOUND:
      return "FILE_ERROR_NOT_FOUND";
    case FILE_ERROR_ACCESS_DENIED:
      return "FILE_ERROR_ACCESS_DENIED";
    case FILE_ERROR_TOO_MANY_OPENED:
      return "FILE_ERROR_TOO_MANY_OPENED";
    case FILE_ERROR_NO_MEMORY:
      return "FILE_ERROR_NO_MEMORY";
    case FILE_ERROR_NO_SPACE:
      return "FILE_ERROR_NO_SPACE";
    case FILE_ERROR_NOT_A_DIRECTORY:
      return "FILE_ERROR_NOT_A_DIRECTORY";
    case FILE_ERROR_INVALID_OPERATION:
      return "FILE_ERROR_INVALID_OPERATION";
    case FILE_ERROR_SECURITY:
      return "FILE_ERROR_SECURITY";
    case FILE_ERROR_ABORT:
      return "FILE_ERROR_ABORT";
    case FILE_ERROR_NOT_A_FILE:
      return "FILE_ERROR_NOT_A_FILE";
    case FILE_ERROR_NOT_EMPTY:
      return "FILE_ERROR_NOT_EMPTY";
    case FILE_ERROR_INVALID_URL:
      return "FILE_ERROR_INVALID_URL";
    case FILE_ERROR_IO:
      return "FILE_ERROR_IO";
  }
  // Reached by numbers outside the enumeration, which an Error can hold because its underlying
  // type is int.
  return std::string();
}

}  // namespace base
