/*
 * Allocates one handle cell, initially invalid, per constructed holder; the defaulted moves pass
 * the cell on and allocate nothing.
 */
#include "base/containers/intrusive_heap.h"

namespace base {

HeapHandleStorage::HeapHandleStorage()
    : heap_handle_(std::make_unique<HeapHandle>()) {}

HeapHandleStorage::HeapHandleStorage(HeapHandleStorage&& other) noexcept =
    default;

HeapHandleStorage& HeapHandleStorage::operator=(
    HeapHandleStorage&& other) noexcept = default;

HeapHandleStorage::~HeapHandleStorage() = default;

}  // namespace base
