/*
 * Frames trace fragments as one JSON array, passing brackets, commas and text straight to the
 * callback without storing them. The callback must be set before Start, and Finish comes after the
 * last AddFragment.
 */
#include "base/trace_event/trace_result_buffer.h"

#include "base/bind.h"

namespace base {
namespace trace_event {

TraceResultBuffer::OutputCallback
TraceResultBuffer::SimpleOutput::GetCallback() {
  return BindRepeating(&SimpleOutput::Append, Unretained(this));
}

void TraceResultBuffer::SimpleOutput::Append(const std::string& json_string) {
  json_output += json_string;
}

TraceResultBuffer::TraceResultBuffer() = default;
TraceResultBuffer::~TraceResultBuffer() = default;

void TraceResultBuffer::SetOutputCallback(
    const OutputCallback& json_chunk_callback) {
  output_callback_ = json_chunk_callback;
}

void TraceResultBuffer::Start() {
  // Resetting here lets one buffer produce several arrays in turn, none beginning with a comma.
  append_comma_ = false;
  output_callback_.Run("[");
}

void TraceResultBuffer::AddFragment(const std::string& trace_fragment) {
  if (append_comma_)
    output_callback_.Run(",");
  append_comma_ = true;
  output_callback_.Run(trace_fragment);
}

void TraceResultBuffer::Finish() {
  output_callback_.Run("]");
}

}  // namespace trace_event
}  // namespace base
