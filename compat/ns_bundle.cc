// NSBundle: a Foundation object per bundle directory, made on first
// request and kept (as the platform keeps bundles it has loaded), over the
// directory's Core Foundation bundle.

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "internal/cf_bundle.h"
#include "internal/cf_string.h"
#include "internal/foundation_classes.h"
#include "internal/foundation_support.h"
#include "internal/mutex.h"

namespace compat::internal {
namespace {

// Immortal, because by_path hands out the same pointer for the life of the process. Both fields
// are fixed at construction, so the methods below read them without taking the mutex.
struct BundleObject : ObjectHeader {
  BundleObject(CFBundleRef bundle, CFStringRef path)
      : ObjectHeader(&g_ns_bundle_class.cls,
                     kObjCObjectTypeID,
                     /*immortal=*/true),
        bundle(bundle),
        path(path) {}
  const CFBundleRef bundle;
  const CFStringRef path;  // Kept for good.
};

struct Bundles {
  Mutex mutex;
  std::map<std::string, BundleObject*> by_path COMPAT_GUARDED_BY(mutex);
};

// Allocated once and not deleted, so no destructor tears the map down at exit while another thread
// may still be looking something up.
Bundles& GetBundles() {
  static Bundles* const bundles = new Bundles();
  return *bundles;
}

// The object for the bundle; `bundle` is adopted (or released when the path
// has an object already). The main bundle is never freed, so releasing it
// does nothing.
BundleObject* ObjectFor(CFBundleRef bundle) {
  const std::string& path = BundlePath(bundle);
  Bundles& bundles = GetBundles();
  // Held across both the lookup and the insertion; otherwise two threads asking for the same path
  // could each make an object.
  MutexLock lock(bundles.mutex);
  auto found = bundles.by_path.find(path);
  if (found != bundles.by_path.end()) {
    CFRelease(bundle);
    return found->second;
  }
  // On failure nothing has entered the map yet, so a later request for this path starts afresh.
  CFStringRef kept_path = KeptString(path);
  if (!kept_path) {
    CFRelease(bundle);
    return nullptr;
  }
  auto* object = new BundleObject(bundle, kept_path);
  bundles.by_path.emplace(path, object);
  return object;
}

const BundleObject* AsBundle(id self) {
  return static_cast<const BundleObject*>(HeaderOf(self));
}

id BundleMain(id, SEL) {
  // The initializer runs once, so later calls skip the map and its mutex.
  static BundleObject* const main = ObjectFor(CFBundleGetMainBundle());
  return main;
}

id BundleWithPath(id, SEL, id path) {
  if (!path)
    return nil;
  std::string utf8 = UTF8Of(static_cast<CFStringRef>(HeaderOf(path)));
  if (utf8.empty())
    return nil;
  // A relative path is fixed against the working directory of this moment: "Tools.bundle" in
  // "/opt" becomes "/opt/Tools.bundle". The objects are kept for good, while the working directory
  // can change.
  if (utf8[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
      return nil;
    utf8 = std::string(cwd) + "/" + utf8;
  }
  // The new reference passes to ObjectFor, which either stores it or releases it, so there is
  // nothing to release here.
  CFBundleRef bundle = NewBundle(utf8);
  return bundle ? ObjectFor(bundle) : nil;
}

id BundlePathOf(id self, SEL) {
  return ObjectOf(AsBundle(self)->path);
}

// The identifier comes from a Get function and is borrowed from the bundle. It needs no
// autorelease, since the bundle object keeps its reference for good.
id BundleIdentifier(id self, SEL) {
  return ObjectOf(CFBundleGetIdentifier(AsBundle(self)->bundle));
}

id BundleInfoDictionary(id self, SEL) {
  return ObjectOf(CFBundleGetInfoDictionary(AsBundle(self)->bundle));
}

id BundleObjectForInfoDictionaryKey(id self, SEL, id key) {
  if (!key)
    return nil;
  return ObjectOf(CFBundleGetValueForInfoDictionaryKey(
      AsBundle(self)->bundle, static_cast<CFStringRef>(HeaderOf(key))));
}

id BundleResourcePathOf(id self, SEL) {
  return AutoreleasedString(BundleResourcePath(AsBundle(self)->bundle));
}

// <resources>/<name>[.<type>] when something is there.
id BundlePathForResource(id self, SEL, id name, id type) {
  if (!name)
    return nil;
  // With resources in "/A/Resources", name "icon" and type "png" give "/A/Resources/icon.png". A
  // nil or empty type adds neither the dot nor an extension.
  std::string path = BundleResourcePath(AsBundle(self)->bundle) + "/" +
                     UTF8Of(static_cast<CFStringRef>(HeaderOf(name)));
  if (type) {
    const std::string extension =
        UTF8Of(static_cast<CFStringRef>(HeaderOf(type)));
    if (!extension.empty())
      path += "." + extension;
  }
  struct stat info;
  // Any kind of entry counts, directories included. stat follows symbolic links, so a link whose
  // target is gone gives nil.
  if (stat(path.c_str(), &info) != 0)
    return nil;
  return AutoreleasedString(path);
}

}  // namespace

// Class methods are added to the metaclass, where lookup starts when the receiver is the class
// itself; instance methods go on the class.
void LoadBundleMethods() {
  Class bundle = &g_ns_bundle_class.cls;
  AddMethod(&g_ns_bundle_class.meta, "mainBundle", BundleMain);
  AddMethod(&g_ns_bundle_class.meta, "bundleWithPath:", BundleWithPath);
  AddMethod(bundle, "bundlePath", BundlePathOf);
  AddMethod(bundle, "bundleIdentifier", BundleIdentifier);
  AddMethod(bundle, "infoDictionary", BundleInfoDictionary);
  AddMethod(bundle,
            "objectForInfoDictionaryKey:", BundleObjectForInfoDictionaryKey);
  AddMethod(bundle, "resourcePath", BundleResourcePathOf);
  AddMethod(bundle, "pathForResource:ofType:", BundlePathForResource);
}

}  // namespace compat::internal
