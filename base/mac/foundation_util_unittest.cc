#include "base/mac/foundation_util.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace mac {
namespace {

TEST(FoundationUtilTest, BaseBundleIDDefaultsAndOverrides) {
  EXPECT_STREQ("org.velmoran.Velmoran", BaseBundleID());

  std::string id = "com.example.Tool";
  SetBaseBundleID(id.c_str());
  id = "changed";  // The identifier is a copy.
  EXPECT_STREQ("com.example.Tool", BaseBundleID());
  SetBaseBundleID(BaseBundleID());  // Setting the stored text keeps it.
  EXPECT_STREQ("com.example.Tool", BaseBundleID());

  SetBaseBundleID(nullptr);
  EXPECT_STREQ("org.velmoran.Velmoran", BaseBundleID());
}

}  // namespace
}  // namespace mac
}  // namespace base
