// The fixed vocabulary of background memory dumps: which providers a dump
// at the BACKGROUND level calls, and which allocator dumps it keeps.
//
//   if (args.level_of_detail == MemoryDumpLevelOfDetail::BACKGROUND &&
//       !IsMemoryAllocatorDumpNameInAllowlist(name))
//     ...  // the dump is diverted and never written out
//
// Background dumps are taken from many machines without anyone watching,
// so what they may report is decided here, once, rather than by each
// provider. The lists are built in; the testing hooks swap them.
#ifndef BASE_TRACE_EVENT_MEMORY_INFRA_BACKGROUND_ALLOWLIST_H_
#define BASE_TRACE_EVENT_MEMORY_INFRA_BACKGROUND_ALLOWLIST_H_

#include <string>

namespace base {
namespace trace_event {

// Whether `mdp_name` is exactly (bytes, case included) the name of an
// allow-listed provider.
bool IsMemoryDumpProviderInAllowlist(const char* mdp_name);

// Whether an allocator dump named `name` survives a background dump:
// "global/" and "shared_memory/" followed only by hexadecimal digits always
// do; any other name does when it matches a listed pattern once every
// "0x" and the hexadecimal digits after it are read as "0x?".
bool IsMemoryAllocatorDumpNameInAllowlist(const std::string& name);

// Make `list` (null-terminated, kept alive by the caller) the list
// consulted from now on. Not to be called while a dump is in progress.
void SetDumpProviderAllowlistForTesting(const char* const* list);
void SetAllocatorDumpNameAllowlistForTesting(const char* const* list);

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_INFRA_BACKGROUND_ALLOWLIST_H_
