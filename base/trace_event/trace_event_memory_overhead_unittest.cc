/*
 * Checks the bookkeeping of memory estimates: objects, allocated bytes and resident bytes are
 * added by type, then read back. Each test builds its own records, so the expected totals depend
 * only on the calls inside that test. String sizes that the standard library decides are checked
 * as lower bounds, the other sizes exactly.
 */
#include "base/trace_event/trace_event_memory_overhead.h"

#include <string>

#include <gtest/gtest.h>

#include "base/memory/ref_counted_memory.h"
#include "base/values.h"

namespace base {
namespace trace_event {
namespace {

using Overhead = TraceEventMemoryOverhead;

TEST(TraceEventMemoryOverheadTest, CountsObjectsAndBothSizes) {
  Overhead overhead;
  // Without a resident size the allocated one counts as resident too, which gives 10 + 5 = 15
  // below.
  overhead.Add(Overhead::kTraceEvent, 10);
  overhead.Add(Overhead::kTraceEvent, 20, 5);
  // The sizes given to AddBulk are for the whole group: 300 bytes for all three objects, not for
  // each.
  overhead.AddBulk(Overhead::kUnusedTraceEvent, 3, 300, 0);
  EXPECT_EQ(2u, overhead.GetCount(Overhead::kTraceEvent));
  EXPECT_EQ(30u, overhead.GetAllocatedSize(Overhead::kTraceEvent));
  EXPECT_EQ(15u, overhead.GetResidentSize(Overhead::kTraceEvent));
  EXPECT_EQ(3u, overhead.GetCount(Overhead::kUnusedTraceEvent));

  Overhead total;
  total.Update(overhead);
  total.Update(overhead);
  EXPECT_EQ(4u, total.GetCount(Overhead::kTraceEvent));
  EXPECT_EQ(600u, total.GetAllocatedSize(Overhead::kUnusedTraceEvent));
  total.AddSelf();
  EXPECT_EQ(sizeof(Overhead),
            total.GetAllocatedSize(Overhead::kTraceEventMemoryOverhead));
}

TEST(TraceEventMemoryOverheadTest, StringsCountOnlyTheirSeparateBlock) {
  Overhead overhead;
  overhead.AddString("short");
  EXPECT_EQ(1u, overhead.GetCount(Overhead::kStdString));
  EXPECT_EQ(0u, overhead.GetAllocatedSize(Overhead::kStdString));
  overhead.AddString(std::string(100, 'x'));
  // The block holds at least the 100 characters and a terminator; its real capacity is up to the
  // library.
  EXPECT_GE(overhead.GetAllocatedSize(Overhead::kStdString), 101u);

  scoped_refptr<RefCountedString> text = new RefCountedString();
  text->data() = std::string(200, 'y');
  Overhead shared;
  shared.AddRefCountedString(*text);
  EXPECT_EQ(1u, shared.GetCount(Overhead::kOther));
  EXPECT_GE(shared.GetAllocatedSize(Overhead::kStdString), 201u);
}

TEST(TraceEventMemoryOverheadTest, ValuesAreCountedWithEverythingTheyHold) {
  Value list(Value::Type::LIST);
  list.Append(1);
  list.Append(2);
  Overhead overhead;
  overhead.AddValue(list);
  // The list itself and its two integers.
  EXPECT_EQ(3u, overhead.GetCount(Overhead::kBaseValue));
  EXPECT_EQ(3 * sizeof(Value), overhead.GetAllocatedSize(Overhead::kBaseValue));

  Value dict(Value::Type::DICTIONARY);
  dict.SetStringKey("key", std::string(50, 'v'));
  dict.SetKey("blob", Value(Value::BlobStorage(7)));
  Overhead nested;
  nested.AddValue(dict);
  EXPECT_EQ(3u, nested.GetCount(Overhead::kBaseValue));
  // The blob's 7 bytes count under the value type, while the text of the 50-character string does
  // not: it is counted as a string.
  EXPECT_EQ(3 * sizeof(Value) + 7,
            nested.GetAllocatedSize(Overhead::kBaseValue));
  // Two keys and one long string payload.
  EXPECT_EQ(3u, nested.GetCount(Overhead::kStdString));
}

TEST(TraceEventMemoryOverheadTest, TypesHaveTheirReportNames) {
  EXPECT_STREQ("(Other)", Overhead::ObjectTypeToString(Overhead::kOther));
  EXPECT_STREQ("TraceEvent(Unused)",
               Overhead::ObjectTypeToString(Overhead::kUnusedTraceEvent));
  EXPECT_STREQ("base::Value",
               Overhead::ObjectTypeToString(Overhead::kBaseValue));
  EXPECT_STREQ("FrameMetrics",
               Overhead::ObjectTypeToString(Overhead::kFrameMetrics));
}

TEST(TraceEventMemoryOverheadDeathTest, ATypePastTheLastIsFatal) {
  Overhead overhead;
  // kLast is also the length of the counter array, so it is the first index out of bounds.
  EXPECT_DEATH(overhead.GetCount(Overhead::kLast), "object_type < kLast");
}

}  // namespace
}  // namespace trace_event
}  // namespace base
