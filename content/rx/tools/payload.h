// The payload tool: fingerprints every file below a directory into
// "payload.json".
//
//   base::AtExitManager exit_manager;
//   bool ok = rx::CreatePayload(base::FilePath("payload.json"),
//                               base::FilePath("."));
//
// The document is compact JSON with its members in key order:
//   {"block_size":4096,"files":[{"path":"a/b","root_hash":"..."},...],
//    "format":"treehash","hash_block_size":4096}
// with one entry per file read, in byte order of the paths relative to the
// directory, and each root in base64url without padding. A file that cannot
// be read is logged ("Could not read ...") and left out.
#ifndef CONTENT_RX_TOOLS_PAYLOAD_H_
#define CONTENT_RX_TOOLS_PAYLOAD_H_

#include <stddef.h>

#include <memory>
#include <string>

namespace base {
class FilePath;
class ListValue;
}  // namespace base

namespace rx {

// Bytes of file data per leaf digest; written as "block_size".
inline constexpr size_t kBlockSize = 4096;
// Child digests per parent digest: 128 digests of 32 bytes fill one block,
// which is written as "hash_block_size".
inline constexpr int kBranchFactor = 128;

// Walks `directory` recursively, hashes every file and writes the document
// to `output_path`. True only when the whole document was written.
[[nodiscard]] bool CreatePayload(const base::FilePath& output_path,
                                 const base::FilePath& directory);

// Appends {"path": relative_path, "root_hash": base64url(root)} to `files`.
void AddFileEntry(base::ListValue* files,
                  const base::FilePath& relative_path,
                  const std::string& root);

// Builds the document around `files` and replaces `output_path` with it
// atomically: the text goes to a temporary file in the same directory,
// which is then renamed over the output, so a failure leaves an earlier
// document as it was and a symbolic link at the output is replaced, never
// written through. True only when every byte was written.
[[nodiscard]] bool WritePayload(std::unique_ptr<base::ListValue> files,
                                const base::FilePath& output_path);

}  // namespace rx

#endif  // CONTENT_RX_TOOLS_PAYLOAD_H_
