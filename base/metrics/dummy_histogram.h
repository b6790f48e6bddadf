// DummyHistogram: the histogram every factory returns when a histogram must
// not record: its name is vetoed, or it was asked for with a kind or layout
// that conflicts with the registered histogram of that name.
//
// It accepts and drops every sample, its snapshots are empty, and it is
// never registered, so it appears in no dump or delta. There is one per
// process, created on first use and never destroyed:
//
//   if (histogram == DummyHistogram::GetInstance())
//     ...;   // nothing will be recorded under this name
#ifndef BASE_METRICS_DUMMY_HISTOGRAM_H_
#define BASE_METRICS_DUMMY_HISTOGRAM_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"

namespace base {

class DummyHistogram : public HistogramBase {
 public:
  static DummyHistogram* GetInstance();

  // HistogramBase:
  void CheckName(StringPiece name) const override;
  uint64_t name_hash() const override;
  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                size_t expected_bucket_count) const override;
  void Add(Sample value) override;
  void AddCount(Sample value, int count) override;
  void AddSamples(const HistogramSamples& samples) override;
  // Reads nothing and succeeds.
  [[nodiscard]] bool AddSamplesFromPickle(PickleIterator* iter) override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;
  std::unique_ptr<HistogramSamples> SnapshotDelta() override;
  std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const override;
  void WriteAscii(std::string* output) const override;
  Value ToGraphDict() const override;

 protected:
  // HistogramBase: no identity, parameters or data; the pickle form is the
  // type alone, which readers refuse.
  void SerializeInfoImpl(Pickle* pickle) const override;
  void GetParameters(DictionaryValue* params) const override;
  void GetCountAndBucketData(Count* count,
                             int64_t* sum,
                             ListValue* buckets) const override;

 private:
  DummyHistogram();
  ~DummyHistogram() override;
};

// Empty samples: accumulating does nothing, and merges change only the sum
// and redundant count.
class DummyHistogramSamples : public HistogramSamples {
 public:
  DummyHistogramSamples();
  ~DummyHistogramSamples() override;

  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

 protected:
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;
};

// Always done.
class DummySampleCountIterator : public SampleCountIterator {
 public:
  DummySampleCountIterator();
  ~DummySampleCountIterator() override;

  bool Done() const override;
  void Next() override;
  void Get(HistogramSamples::Sample* min,
           int64_t* max,
           HistogramSamples::Count* count) const override;
};

}  // namespace base

#endif  // BASE_METRICS_DUMMY_HISTOGRAM_H_
