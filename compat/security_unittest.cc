/*
 * Checks that asking for an entitlement yields null without an error, and that the shared Boolean
 * constants survive surplus releases.
 */
#include <Security/Security.h>

#include <gtest/gtest.h>

namespace {

TEST(SecurityTest, TheOwnTaskHasNoEntitlements) {
  SecTaskRef task = SecTaskCreateFromSelf(kCFAllocatorDefault);
  ASSERT_NE(nullptr, task);
  CFStringRef name = CFStringCreateWithCString(
      kCFAllocatorDefault, "com.apple.security.cs.allow-jit",
      kCFStringEncodingUTF8);
  CFErrorRef error = nullptr;
  EXPECT_EQ(nullptr, SecTaskCopyValueForEntitlement(task, name, &error));
  EXPECT_EQ(nullptr, error);
  CFRelease(name);
  CFRelease(task);
}

TEST(SecurityTest, BooleansAreTwoSharedConstants) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_NE(kCFBooleanTrue, kCFBooleanFalse);
  // Releasing a shared constant leaves it intact.
  CFRetain(kCFBooleanTrue);
  // Two releases answer one retain, so an ordinary object would lose a reference that this test
  // never took.
  CFRelease(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

}  // namespace
