// TraceResultBuffer: joins the fragments of one flush into one JSON array
// of events, handing each piece of text to its output callback as it comes.
//
//   TraceResultBuffer::SimpleOutput output;
//   TraceResultBuffer buffer;
//   buffer.SetOutputCallback(output.GetCallback());
//   buffer.Start();
//   buffer.AddFragment(fragment);   // each text a flush delivers
//   buffer.Finish();                // output.json_output holds "[...]"
#ifndef BASE_TRACE_EVENT_TRACE_RESULT_BUFFER_H_
#define BASE_TRACE_EVENT_TRACE_RESULT_BUFFER_H_

#include <string>

#include "base/callback.h"

namespace base {
namespace trace_event {

class TraceResultBuffer {
 public:
  using OutputCallback = RepeatingCallback<void(const std::string&)>;

  // Collects everything it is given in one text.
  class SimpleOutput {
   public:
    // Appends to this object's text, which must outlive the callback.
    OutputCallback GetCallback();
    void Append(const std::string& json_string);

    std::string json_output;
  };

  TraceResultBuffer();
  TraceResultBuffer(const TraceResultBuffer&) = delete;
  TraceResultBuffer& operator=(const TraceResultBuffer&) = delete;
  ~TraceResultBuffer();

  void SetOutputCallback(const OutputCallback& json_chunk_callback);

  // Opens the array.
  void Start();
  // One flush fragment: whole events separated by commas. Only a flush
  // without events gives an empty one, and then it is the only one.
  void AddFragment(const std::string& trace_fragment);
  // Closes the array.
  void Finish();

 private:
  OutputCallback output_callback_;
  bool append_comma_ = false;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_RESULT_BUFFER_H_
