// Names this process as the Process Manager reports it to every process,
// its children among them. A test names a parent "loginwindow" so that its
// children were launched by the login window:
//
//   compat::SetProcessNameForTesting("loginwindow");
//
// The name is the whole process's, whichever thread sets it. Linux keeps
// its first 15 bytes.
#ifndef COMPAT_COMPAT_PROCESS_NAME_H_
#define COMPAT_COMPAT_PROCESS_NAME_H_

namespace compat {

// False, with errno set, when the process could not be named.
[[nodiscard]] bool SetProcessNameForTesting(const char* name);

}  // namespace compat

#endif  // COMPAT_COMPAT_PROCESS_NAME_H_
