#include "base/mac/foundation_util.h"

#include <stdlib.h>
#include <string.h>

namespace base {
namespace mac {

namespace {

const char kDefaultBaseBundleID[] = "org.velmoran.Velmoran";

// A copy owned here, or null for the default.
char* g_base_bundle_id = nullptr;

}  // namespace

const char* BaseBundleID() {
  return g_base_bundle_id ? g_base_bundle_id : kDefaultBaseBundleID;
}

void SetBaseBundleID(const char* new_base_bundle_id) {
  if (new_base_bundle_id == g_base_bundle_id)
    return;
  // Copy before freeing: the new text may be the one stored.
  char* copy = new_base_bundle_id ? strdup(new_base_bundle_id) : nullptr;
  free(g_base_bundle_id);
  g_base_bundle_id = copy;
}

}  // namespace mac
}  // namespace base
