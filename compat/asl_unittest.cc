/*
 * Exercises the asl_* calls through their public interface. One test sends through a recorder and
 * reads back copies of the records, one passes arguments that have to be refused, and one sends
 * with no recorder so that the syslog branch runs. A recorder must exist before asl_send is
 * called, because that call picks its branch at the moment of sending.
 */
#include <asl.h>
#include <errno.h>

#include <gtest/gtest.h>

#include "compat/asl_recorder.h"

namespace compat {
namespace {

TEST(AslTest, RecorderKeepsEachSentRecordWithItsConnection) {
  ScopedAslRecorder recorder;
  aslclient client =
      asl_open(nullptr, "org.example.facility", ASL_OPT_NO_DELAY);
  ASSERT_NE(nullptr, client);
  aslmsg msg = asl_new(ASL_TYPE_MSG);
  ASSERT_NE(nullptr, msg);
  EXPECT_EQ(0, asl_set(msg, ASL_KEY_READ_UID, "501"));
  EXPECT_EQ(0, asl_set(msg, ASL_KEY_LEVEL, "4"));
  EXPECT_EQ(0, asl_set(msg, ASL_KEY_MSG, "first"));
  EXPECT_EQ(0, asl_set(msg, ASL_KEY_MSG, "second"));  // Replaces.
  errno = 42;
  EXPECT_EQ(0, asl_send(client, msg));
  EXPECT_EQ(42, errno);
  EXPECT_EQ(0, asl_send(client, msg));
  asl_free(msg);
  asl_close(client);

  std::vector<AslRecord> records = recorder.records();
  ASSERT_EQ(2u, records.size());
  // The null ident given to asl_open shows up in the record as an empty string.
  EXPECT_EQ("", records[0].ident);
  EXPECT_EQ("org.example.facility", records[0].facility);
  // Four sets leave three keys: the second Message overwrote the first in its place.
  ASSERT_EQ(3u, records[0].keys.size());
  EXPECT_EQ("ReadUID", records[0].keys[0].first);
  EXPECT_EQ("501", records[0].Get("ReadUID"));
  EXPECT_EQ("4", records[0].Get("Level"));
  EXPECT_EQ("second", records[0].Get("Message"));
  // The facility is a field of the record and is not copied into the message's keys.
  EXPECT_FALSE(records[0].Has("Facility"));
}

TEST(AslTest, BadArgumentsAreRefused) {
  EXPECT_EQ(nullptr, asl_new(1));
  EXPECT_EQ(-1, asl_set(nullptr, ASL_KEY_MSG, "x"));
  aslmsg msg = asl_new(ASL_TYPE_MSG);
  EXPECT_EQ(-1, asl_set(msg, nullptr, "x"));
  EXPECT_EQ(-1, asl_send(nullptr, nullptr));
  asl_free(msg);
}

TEST(AslTest, SendingWithoutARecorderReachesSyslog) {
  // Nothing to observe here but that it returns and keeps errno: the
  // system log may not even be running.
  aslclient client = asl_open("compat_unittests", nullptr, 0);
  aslmsg msg = asl_new(ASL_TYPE_MSG);
  asl_set(msg, ASL_KEY_LEVEL, "7");
  asl_set(msg, ASL_KEY_MSG, "compat asl test record");
  errno = 7;
  EXPECT_EQ(0, asl_send(client, msg));
  EXPECT_EQ(7, errno);
  asl_free(msg);
  asl_close(client);
}

}  // namespace
}  // namespace compat
