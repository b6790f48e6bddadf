#include "content/rx/tools/payload.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/mac/foundation_util.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"
#include "content/rx/tools/internal/file_root.h"
#include "content/rx/tools/tree_hash.h"

namespace rx {

namespace {

// Nesting limit handed to the JSON writer; the document is three deep.
constexpr int kMaxJsonDepth = 200;

// Bytes of one SHA-256 digest.
constexpr int kDigestSize = 32;

// Whether the walk's status record names something that is not a file's
// data: a FIFO waits for a writer when opened, a device may deliver data
// without end, a socket cannot be opened at all. A record left all zero
// (the status could not be read) is not known to be any of these, and the
// reader reports it.
bool IsSpecialFile(const base::FileEnumerator::FileInfo& info) {
  const mode_t mode = info.stat().st_mode;
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// The logged form of a name: control characters and the backslash written
// as escapes, so that a name holding a line break cannot pass for a record
// of its own, and each escape reads back one way.
std::string EscapeForLog(base::StringPiece text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\\')
      escaped += "\\\\";
    else if (byte < 0x20 || byte == 0x7F)
      base::StringAppendF(&escaped, "\\x%02X", byte);
    else
      escaped += c;
  }
  return escaped;
}

void LogUnreadable(const base::FilePath& path) {
  LOG(ERROR) << "Could not read " << EscapeForLog(path.MaybeAsASCII());
}

void LogWriteError(const base::FilePath& output_path,
                   int written,
                   size_t expected) {
  LOG(ERROR) << "Error writing " << output_path.value()
             << " ; write result:" << written << " expected:" << expected;
}

// Holds back, while the temporary file exists, the signals whose default
// action would end the process and leave the file behind: an interrupt, a
// request to terminate, a hang-up, and the file-size limit. They are
// blocked, not handled (the tool installs no handler): a write beyond the
// size limit then fails with EFBIG like any other failed write, and the
// other three end the process as they would have, once the temporary file
// is gone. Signals the process was started with blocked stay blocked.
class ScopedDeferredTerminationSignals {
 public:
  ScopedDeferredTerminationSignals() {
    sigemptyset(&deferred_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
      sigaddset(&deferred_, signal);
    sigprocmask(SIG_BLOCK, &deferred_, &previous_);
  }
  ScopedDeferredTerminationSignals(const ScopedDeferredTerminationSignals&) =
      delete;
  ScopedDeferredTerminationSignals& operator=(
      const ScopedDeferredTerminationSignals&) = delete;

  ~ScopedDeferredTerminationSignals() {
    // The size limit's signal was raised by the write that failed, and the
    // failure is reported through its result; delivered now, it would end
    // the process before the failure is logged.
    if (ArrivedWhileDeferred(SIGXFSZ)) {
      sigset_t size_limit;
      sigemptyset(&size_limit);
      sigaddset(&size_limit, SIGXFSZ);
      int taken;
      sigwait(&size_limit, &taken);
    }
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }

  // Whether an interrupt, a termination request or a hang-up is waiting:
  // the process ends as soon as this scope does.
  bool EndRequested() const {
    return ArrivedWhileDeferred(SIGINT) || ArrivedWhileDeferred(SIGTERM) ||
           ArrivedWhileDeferred(SIGHUP);
  }

 private:
  bool ArrivedWhileDeferred(int signal) const {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1 &&
           sigismember(&previous_, signal) == 0;
  }

  sigset_t deferred_;
  sigset_t previous_;
};

// Writes `data` to a new temporary file beside `output_path` and renames it
// over the output. Returns the bytes written, or -1 with nothing replaced.
int ReplaceFileContents(const base::FilePath& output_path,
                        const std::string& data) {
  // One write call takes a signed 32-bit count.
  if (data.size() > static_cast<size_t>(INT_MAX))
    return -1;

  // From before the temporary file exists until it is renamed or removed.
  const ScopedDeferredTerminationSignals deferred_signals;

  // Named as the system names its temporary files: hidden, and unique by
  // the six characters mkostemp fills in.
  const base::FilePath temp_template = output_path.DirName().Append(
      base::StringPrintf(".%s.XXXXXX", base::mac::BaseBundleID()));
  std::string temp_name = temp_template.value();
  const int fd = mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0)
    return -1;

  // The temporary file is created private; give the document the mode a
  // plain creation would have given it.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 &&
            base::WriteFileDescriptor(fd, data.data(),
                                      static_cast<int>(data.size())) &&
            // The rename must not become visible before the data.
            fsync(fd) == 0;
  // EINTR still means closed.
  if (close(fd) != 0 && errno != EINTR)
    ok = false;
  // A run asked to end keeps the earlier document, as any failed run does.
  // rename() replaces a symbolic link at the output, never its target.
  if (ok && !deferred_signals.EndRequested() &&
      rename(temp_name.c_str(), output_path.value().c_str()) == 0) {
    return static_cast<int>(data.size());
  }

  unlink(temp_name.c_str());
  return -1;
}

}  // namespace

bool CreatePayload(const base::FilePath& output_path,
                   const base::FilePath& directory) {
  if (!base::CreateDirectoryAndGetError(output_path.DirName(), nullptr))
    return false;

  // Every path the walk returns carries this prefix, so the order of the
  // absolute paths is the order of the relative ones.
  base::FilePath root = directory;
  base::FilePath current_directory;
  if (base::GetCurrentDirectory(&current_directory) && !root.IsAbsolute()) {
    if (current_directory.empty())
      root = base::MakeAbsoluteFilePath(root);
    else if (current_directory.IsAbsolute())
      root = current_directory.Append(root);
  }
  // The walk names every entry it finds by appending to the directory it
  // started from, so what follows the start's own prefix is the path
  // relative to the walked directory, whether the working directory could
  // be resolved or not. Appending to "." adds no prefix at all.
  const std::string first_entry =
      root.StripTrailingSeparators().Append("x").value();
  const std::string prefix = first_entry.substr(0, first_entry.size() - 1);

  // The whole walk ends before the first file is read, so a document left by
  // an earlier run is read like any other file. The walk's status record
  // tells which entries must not be opened at all.
  // Collected first and then sorted, the paths form the ordered set of
  // unique paths with one allocation per path rather than per tree node.
  std::vector<std::pair<base::FilePath, bool>> found;  // Path, special file.
  base::FileEnumerator walk(root, true, base::FileEnumerator::FILES);
  for (base::FilePath path = walk.Next(); !path.empty(); path = walk.Next())
    found.emplace_back(std::move(path), IsSpecialFile(walk.GetInfo()));
  const auto by_path = [](const auto& a, const auto& b) {
    return a.first < b.first;
  };
  std::sort(found.begin(), found.end(), by_path);
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) {
                            return a.first == b.first;
                          }),
              found.end());

  auto files = std::make_unique<base::ListValue>();
  // One buffer and one hasher for every file: a file of any size is read a
  // chunk at a time and hashed as it arrives.
  std::vector<char> buffer(internal::kReadBufferSize);
  TreeHasher hasher(kBlockSize, kBranchFactor);
  std::string file_root;
  for (const auto& [path, is_special] : found) {
    if (is_special ||
        !internal::ComputeFileRoot(path, buffer, &hasher, &file_root)) {
      LogUnreadable(path);
      continue;
    }
    base::FilePath relative_path;
    if (base::StartsWith(path.value(), prefix, base::CompareCase::SENSITIVE))
      relative_path = base::FilePath(path.value().substr(prefix.size()));
    else
      root.AppendRelativePath(path, &relative_path);
    AddFileEntry(files.get(), relative_path.NormalizePathSeparatorsTo('/'),
                 file_root);
  }
  std::vector<char>().swap(buffer);

  return WritePayload(std::move(files), output_path);
}

void AddFileEntry(base::ListValue* files,
                  const base::FilePath& relative_path,
                  const std::string& root) {
  // Built on the stack and moved in: the list holds its elements by value.
  base::Value entry(base::Value::Type::DICTIONARY);
  entry.SetStringKey(
      "path", relative_path.NormalizePathSeparatorsTo('/').AsUTF8Unsafe());

  // base64url (RFC 4648, section 5) without padding.
  std::string encoded;
  base::Base64Encode(root, &encoded);
  base::ReplaceChars(encoded, "=", "", &encoded);
  base::ReplaceChars(encoded, "/", "_", &encoded);
  base::ReplaceChars(encoded, "+", "-", &encoded);
  entry.SetStringKey("root_hash", std::move(encoded));

  files->base::Value::Append(std::move(entry));
}

bool WritePayload(std::unique_ptr<base::ListValue> files,
                  const base::FilePath& output_path) {
  base::DictionaryValue payload;
  payload.SetInteger("block_size", static_cast<int>(kBlockSize));
  payload.SetInteger("hash_block_size", kBranchFactor * kDigestSize);
  payload.SetString("format", "treehash");
  payload.Set("files", std::move(files));

  std::string json;
  if (!base::JSONWriter::Write(payload, &json, kMaxJsonDepth))
    return false;

  const int written = ReplaceFileContents(output_path, json);
  if (written >= 0 && static_cast<size_t>(written) == json.size())
    return true;
  LogWriteError(output_path, written, json.size());
  return false;
}

}  // namespace rx
