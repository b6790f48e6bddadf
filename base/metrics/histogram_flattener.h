// HistogramFlattener: the sink of a reporting client, which receives the
// delta of each histogram that the snapshot manager found good.
#ifndef BASE_METRICS_HISTOGRAM_FLATTENER_H_
#define BASE_METRICS_HISTOGRAM_FLATTENER_H_

namespace base {

class HistogramBase;
class HistogramSamples;

class HistogramFlattener {
 public:
  virtual ~HistogramFlattener() = default;

  // One histogram's samples since its last report; never empty.
  virtual void RecordDelta(const HistogramBase& histogram,
                           const HistogramSamples& snapshot) = 0;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_FLATTENER_H_
