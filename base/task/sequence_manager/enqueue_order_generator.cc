/*
 * The first order handed out is 2, since fetch_add returns the value from before the increment.
 */
#include "base/task/sequence_manager/enqueue_order_generator.h"

namespace base {
namespace sequence_manager {
namespace internal {

EnqueueOrderGenerator::EnqueueOrderGenerator()
    : counter_(EnqueueOrder::kFirst) {}

EnqueueOrderGenerator::~EnqueueOrderGenerator() = default;

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
