// The LTTng-UST tracepoint provider of the trace benchmark: a begin and an
// end event carrying two 64-bit integers, the peer of one complete trace
// event with two integer arguments, and a third event that no session
// enables (a tracepoint that is off).
#undef LTTNG_UST_TRACEPOINT_PROVIDER
#define LTTNG_UST_TRACEPOINT_PROVIDER rx_trace_benchmark

#undef LTTNG_UST_TRACEPOINT_INCLUDE
#define LTTNG_UST_TRACEPOINT_INCLUDE "bench/trace_benchmark_tracepoints.h"

#if !defined(BENCH_TRACE_BENCHMARK_TRACEPOINTS_H_) || \
    defined(LTTNG_UST_TRACEPOINT_HEADER_MULTI_READ)
#define BENCH_TRACE_BENCHMARK_TRACEPOINTS_H_

#include <stdint.h>

#include <lttng/tracepoint.h>

LTTNG_UST_TRACEPOINT_EVENT(
    rx_trace_benchmark,
    begin,
    LTTNG_UST_TP_ARGS(uint64_t, a, uint64_t, b),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(uint64_t, a, a)
                            lttng_ust_field_integer(uint64_t, b, b)))

LTTNG_UST_TRACEPOINT_EVENT(
    rx_trace_benchmark,
    end,
    LTTNG_UST_TP_ARGS(uint64_t, a, uint64_t, b),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(uint64_t, a, a)
                            lttng_ust_field_integer(uint64_t, b, b)))

LTTNG_UST_TRACEPOINT_EVENT(
    rx_trace_benchmark,
    unused,
    LTTNG_UST_TP_ARGS(uint64_t, a, uint64_t, b),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(uint64_t, a, a)
                            lttng_ust_field_integer(uint64_t, b, b)))

#endif  // BENCH_TRACE_BENCHMARK_TRACEPOINTS_H_

#include <lttng/tracepoint-event.h>
