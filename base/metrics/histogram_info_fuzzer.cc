// A histogram's identity and samples read from arbitrary bytes, as a child
// process would send them: DeserializeHistogramInfo and then
// AddSamplesFromPickle on whatever it yields, followed by every output form.
// Nothing may crash, and nothing the bytes ask for may allocate without
// bound (the bucket count a pickle may ask for is capped).
//
// Each input gets a registry of its own, so that what one input registered
// cannot change what the next one does.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/check.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<base::StatisticsRecorder> recorder =
      base::StatisticsRecorder::CreateTemporaryForTesting();

  base::Pickle pickle;
  pickle.WriteBytes(data, static_cast<int>(size));
  base::PickleIterator iter(pickle);
  base::HistogramBase* histogram = base::DeserializeHistogramInfo(&iter);
  if (!histogram)
    return 0;

  const std::unique_ptr<base::HistogramSamples> before =
      histogram->SnapshotSamples();
  if (!histogram->AddSamplesFromPickle(&iter)) {
    // A refused set changes nothing.
    const std::unique_ptr<base::HistogramSamples> after =
        histogram->SnapshotSamples();
    CHECK_EQ(before->TotalCount(), after->TotalCount());
    CHECK_EQ(before->redundant_count(), after->redundant_count());
    CHECK_EQ(before->sum(), after->sum());
  }

  std::string text;
  histogram->WriteAscii(&text);
  histogram->WriteJSON(&text, base::JSON_VERBOSITY_FULL);
  base::Value graph = histogram->ToGraphDict();
  histogram->FindCorruption(*histogram->SnapshotSamples());

  // What was read is written again, and reads back as the same histogram.
  base::Pickle again;
  histogram->SerializeInfo(&again);
  histogram->SnapshotDelta()->Serialize(&again);
  base::PickleIterator again_iter(again);
  base::HistogramBase* reread = base::DeserializeHistogramInfo(&again_iter);
  if (histogram->GetHistogramType() != base::HistogramBase::DUMMY_HISTOGRAM)
    CHECK_EQ(histogram, reread);
  return 0;
}
