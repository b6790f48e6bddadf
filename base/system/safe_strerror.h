// The text of a system error number, safe to call from any thread and from
// error paths: it writes into the caller's buffer instead of a shared one,
// and leaves errno as it found it.
//
//   PLOG-style: base::safe_strerror(errno)   // "No such file or directory"
#ifndef BASE_SYSTEM_SAFE_STRERROR_H_
#define BASE_SYSTEM_SAFE_STRERROR_H_

#include <stddef.h>

#include <string>

namespace base {

// Writes the text of `err` into `buf`, NUL-terminated and cut to fit. When
// the system cannot describe the number, the text is "Error <code> while
// retrieving error <err>". Writes nothing for a null buffer or a zero size.
void safe_strerror_r(int err, char* buf, size_t len);

// The same, as a string (at most 255 bytes).
std::string safe_strerror(int err);

}  // namespace base

#endif  // BASE_SYSTEM_SAFE_STRERROR_H_
