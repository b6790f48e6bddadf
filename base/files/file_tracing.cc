/*
 * Holds the installed provider, none at first, and the begin of a trace, which stores what the
 * destructor needs to report the matching end.
 */
#include "base/files/file_tracing.h"

namespace base {

std::atomic<FileTracing::Provider*> FileTracing::provider_{nullptr};

void FileTracing::ScopedTrace::Begin(Provider* provider,
                                     const char* event_name,
                                     const void* id,
                                     const FilePath& path,
                                     int64_t size) {
  provider_ = provider;
  event_name_ = event_name;
  id_ = id;
  provider->BeginEvent(event_name, id, path, size);
}

}  // namespace base
