/*
 * Pins the JSON that AddFileEntry appends to a list: the path as given, and the root in URL-safe
 * base64 with its padding removed.
 */
#include "content/rx/tools/payload.h"

#include <string>

#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace rx {
namespace {

TEST(PayloadTest, AddFileEntryWritesPathAndBase64UrlRootWithoutPadding) {
  base::ListValue files;
  // 0xFB 0xFF encodes to "+/8=" in standard base64.
  AddFileEntry(&files, base::FilePath("dir/name"), std::string("\xFB\xFF", 2));
  // An empty root still gets an entry, with an empty string as its hash.
  AddFileEntry(&files, base::FilePath("empty-root"), std::string());

  std::string json;
  ASSERT_TRUE(base::JSONWriter::Write(files, &json));
  EXPECT_EQ(
      "[{\"path\":\"dir/name\",\"root_hash\":\"-_8\"},"
      "{\"path\":\"empty-root\",\"root_hash\":\"\"}]",
      json);
}

}  // namespace
}  // namespace rx
