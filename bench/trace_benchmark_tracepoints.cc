// The probes of the benchmark's tracepoint provider, built once.
#define LTTNG_UST_TRACEPOINT_CREATE_PROBES
#define LTTNG_UST_TRACEPOINT_DEFINE
#include "bench/trace_benchmark_tracepoints.h"
