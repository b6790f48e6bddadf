// The classes of the layer's Foundation run loops and of its AppKit model
// (run_loop_foundation.cc, app_kit.cc).
#ifndef COMPAT_INTERNAL_RUN_LOOP_CLASSES_H_
#define COMPAT_INTERNAL_RUN_LOOP_CLASSES_H_

#include <CoreFoundation/CFDate.h>

#include "compat/internal/objc_runtime.h"

namespace compat::internal {

extern ClassPair g_ns_run_loop_class;
extern ClassPair g_ns_application_class;
extern ClassPair g_ns_event_class;
extern ClassPair g_ns_window_class;

// Seconds from now until `date`; 0 for nil.
CFTimeInterval DateTimeIntervalSinceNow(id date);

void LoadRunLoopFoundationClasses();
void LoadAppKitClasses();

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_RUN_LOOP_CLASSES_H_
