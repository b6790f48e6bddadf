// FileTracing: the hook through which a tracing system outside this library
// sees what each File does. Nothing in this library installs a provider, so
// the hook stays inert; with no provider every File operation pays one
// pointer test for it.
//
//   class MyProvider : public base::FileTracing::Provider { ... };
//   base::FileTracing::SetProvider(&my_provider);  // Before any File exists.
//
// A provider hears of every File as it is constructed and destroyed
// (AddFile, RemoveFile) and, while it reports tracing enabled, of the begin
// and end of each operation ("File::Read", "File::Close", ...) with the
// file's identity, the path it was opened with and a size.
#ifndef BASE_FILES_FILE_TRACING_H_
#define BASE_FILES_FILE_TRACING_H_

#include <stdint.h>

#include <atomic>

namespace base {

class FilePath;

class FileTracing {
 public:
  // Implemented outside this library. `id` identifies one File for its
  // whole life; `event_name` is a static text.
  class Provider {
   public:
    virtual ~Provider() = default;

    virtual bool IsTracingEnabled() const = 0;
    virtual void AddFile(const void* id) = 0;
    virtual void RemoveFile(const void* id) = 0;
    virtual void BeginEvent(const char* event_name,
                            const void* id,
                            const FilePath& path,
                            int64_t size) = 0;
    virtual void EndEvent(const char* event_name, const void* id) = 0;
  };

  // Registers its owner, a File, with the provider for the registration's
  // life; its address is the file's identity.
  class ScopedRegistration {
   public:
    ScopedRegistration() {
      if (Provider* provider = GetProvider())
        provider->AddFile(this);
    }
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;
    ~ScopedRegistration() {
      if (Provider* provider = GetProvider())
        provider->RemoveFile(this);
    }
  };

  // Reports one operation's begin when constructed and its end when
  // destroyed, to the provider that reported tracing enabled at the begin.
  class ScopedTrace {
   public:
    ScopedTrace(const char* event_name,
                const ScopedRegistration* file,
                const FilePath& path,
                int64_t size) {
      Provider* provider = GetProvider();
      if (provider && provider->IsTracingEnabled())
        Begin(provider, event_name, file, path, size);
    }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;
    ~ScopedTrace() {
      if (provider_)
        provider_->EndEvent(event_name_, id_);
    }

   private:
    void Begin(Provider* provider,
               const char* event_name,
               const void* id,
               const FilePath& path,
               int64_t size);

    Provider* provider_ = nullptr;
    const char* event_name_ = nullptr;
    const void* id_ = nullptr;
  };

  FileTracing() = delete;

  // The provider, or null. Install it, or remove it with null, while no
  // File exists: a File registered with one provider is removed from the
  // one installed when it is destroyed.
  static Provider* GetProvider() {
    return provider_.load(std::memory_order_acquire);
  }
  static void SetProvider(Provider* provider) {
    provider_.store(provider, std::memory_order_release);
  }

  // False without a provider, else whether it reports tracing enabled.
  static bool IsCategoryEnabled() {
    Provider* provider = GetProvider();
    return provider && provider->IsTracingEnabled();
  }

 private:
  // Read by every File operation on any thread, written once before any
  // File exists; release and acquire make the installed provider's state
  // visible to the threads that find it.
  static std::atomic<Provider*> provider_;
};

}  // namespace base

#endif  // BASE_FILES_FILE_TRACING_H_
