// Dumping without crashing: asks the crash reporter, when a program installed
// one, to record the process's state and carry on. Without an installed
// function nothing is dumped.
#ifndef BASE_DEBUG_DUMP_WITHOUT_CRASHING_H_
#define BASE_DEBUG_DUMP_WITHOUT_CRASHING_H_

namespace base {
namespace debug {

// Calls the installed dump function and returns true; returns false when
// none is installed.
bool DumpWithoutCrashing();

// Installs the dump function; null removes it. Call it at start-up, before
// other threads dump.
void SetDumpWithoutCrashingFunction(void (*function)());

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_DUMP_WITHOUT_CRASHING_H_
