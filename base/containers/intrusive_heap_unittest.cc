/*
 * Exercises IntrusiveHeap with elements that carry their own handle cell: after each random
 * insert, take or Replace, a handle must name its element's position and no parent may be greater
 * than its child. The tests keep raw HeapHandle pointers beside the heap and watch them follow the
 * elements as these move. Other cases cover taking the last element, handles stored outside the
 * elements, moves of HeapHandleStorage and an access past the end.
 */
#include "base/containers/intrusive_heap.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// An element that keeps its handle at a stable address, so the test can
// hold pointers to the handles while the elements move.
struct Node : HeapHandleStorage {
  explicit Node(int v) : value(v) {}
  int value;
  bool operator>(const Node& other) const { return value > other.value; }
};

// The parent of position i is at (i - 1) / 2, so position 4 is compared with position 1. Equal
// values pass, since only a greater parent is forbidden.
template <typename Heap>
void ExpectHeapInvariants(const Heap& heap) {
  for (size_t i = 0; i < heap.size(); ++i) {
    EXPECT_EQ(heap[i].GetHeapHandle().index(), i);
    if (i > 0) {
      EXPECT_FALSE(heap[(i - 1) / 2] > heap[i]) << "at " << i;
    }
  }
}

TEST(IntrusiveHeapTest, RandomOperationsKeepHandlesAndOrder) {
  std::mt19937 random(12345);
  IntrusiveHeap<Node> heap;
  std::vector<HeapHandle*> handles;
  for (int step = 0; step < 2000; ++step) {
    int op = random() % 4;
    // Two of the four operations insert, so the heap tends to grow. An empty heap forces an
    // insert, because the other branches take random() modulo its size.
    if (heap.empty() || op == 0 || op == 1) {
      Node node(static_cast<int>(random() % 100));
      handles.push_back(node.GetHeapHandlePointer());
      heap.insert(std::move(node));
    } else if (op == 2) {
      HeapHandle handle(random() % heap.size());
      // Fetched before take, because afterwards the position may hold another element. The cell
      // lives on in `removed`, which is why it can still be read below.
      HeapHandle* cell = heap.at(handle).GetHeapHandlePointer();
      Node removed = heap.take(handle);
      EXPECT_FALSE(cell->IsValid());
      handles.erase(std::find(handles.begin(), handles.end(), cell));
    } else {
      HeapHandle handle(random() % heap.size());
      // After Replace this pointer serves only as the value to look up in `handles`; it is not
      // read through.
      HeapHandle* old_cell = heap.at(handle).GetHeapHandlePointer();
      Node node(static_cast<int>(random() % 100));
      HeapHandle* new_cell = node.GetHeapHandlePointer();
      heap.Replace(handle, std::move(node));
      *std::find(handles.begin(), handles.end(), old_cell) = new_cell;
    }
    ExpectHeapInvariants(heap);
    ASSERT_EQ(handles.size(), heap.size());
  }
  // Popping yields ascending values.
  int previous = -1;
  while (!heap.empty()) {
    Node top = heap.pop();
    EXPECT_FALSE(top.GetHeapHandle().IsValid());
    EXPECT_LE(previous, top.value);
    previous = top.value;
    ExpectHeapInvariants(heap);
  }
}

TEST(IntrusiveHeapTest, EdgeCasesOfEraseAndReplace) {
  {
    IntrusiveHeap<Node> heap;
    Node only(5);
    HeapHandle* cell = only.GetHeapHandlePointer();
    heap.insert(std::move(only));
    EXPECT_EQ(cell->index(), 0u);
    Node removed = heap.take(*cell);
    EXPECT_TRUE(heap.empty());
    EXPECT_FALSE(cell->IsValid());
  }
  {
    // Erasing the last element moves nothing else.
    IntrusiveHeap<Node> heap;
    std::vector<HeapHandle*> cells;
    for (int v : {1, 2, 3, 4}) {
      Node node(v);
      cells.push_back(node.GetHeapHandlePointer());
      heap.insert(std::move(node));
    }
    Node removed = heap.take(HeapHandle(3));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(cells[i]->index(), static_cast<uint64_t>(i));
    EXPECT_FALSE(cells[3]->IsValid());
  }
  {
    IntrusiveHeap<Node> heap;
    for (int v : {10, 20, 30, 40, 50})
      heap.insert(Node(v));
    // A greater value at the top sinks; a smaller one at a leaf rises.
    heap.Replace(HeapHandle(0), Node(45));
    EXPECT_EQ(heap.top().value, 20);
    ExpectHeapInvariants(heap);
    heap.Replace(HeapHandle(heap.size() - 1), Node(1));
    EXPECT_EQ(heap.top().value, 1);
    ExpectHeapInvariants(heap);
  }
}

TEST(IntrusiveHeapTest, DestructionAndClearInvalidateEveryHandle) {
  // Declared outside the heap's scope so that the cells can still be read after its destructor has
  // run. The value v uses cell v, so the values must stay within 0 to 2.
  std::vector<HeapHandle> outside(3);
  struct Accessor {
    std::vector<HeapHandle>* cells;
    void SetHeapHandle(int* v, HeapHandle h) const { (*cells)[*v] = h; }
    void ClearHeapHandle(int* v) const { (*cells)[*v].reset(); }
    HeapHandle GetHeapHandle(const int* v) const { return (*cells)[*v]; }
  };
  {
    // Handles kept outside the elements, through an accessor.
    IntrusiveHeap<int, std::greater<int>, Accessor> heap(std::greater<int>(),
                                                         Accessor{&outside});
    for (int v : {2, 0, 1})
      heap.insert(v);
    EXPECT_EQ(heap.top(), 0);
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(heap[outside[v].index()], v);
  }
  for (const HeapHandle& h : outside)
    EXPECT_FALSE(h.IsValid());
}

TEST(IntrusiveHeapTest, HeapHandleStorageMovesItsCell) {
  HeapHandleStorage a;
  HeapHandle* cell = a.GetHeapHandlePointer();
  EXPECT_EQ(*cell, HeapHandle::Invalid());
  EXPECT_EQ(HeapHandle::Invalid().index(), ~uint64_t{0});
  a.SetHeapHandle(HeapHandle(4));
  HeapHandleStorage b(std::move(a));
  // Moving hands over the cell itself, not just the handle in it, so pointers to the cell stay
  // good and the source is left with none.
  EXPECT_EQ(a.GetHeapHandlePointer(), nullptr);
  EXPECT_EQ(b.GetHeapHandlePointer(), cell);
  HeapHandleStorage c;
  c.swap(b);
  EXPECT_EQ(c.GetHeapHandle().index(), 4u);
  b = std::move(c);
  EXPECT_EQ(b.GetHeapHandlePointer(), cell);
}

TEST(IntrusiveHeapDeathTest, AccessBeyondTheSizeIsFatal) {
  IntrusiveHeap<Node> heap;
  heap.insert(Node(1));
  EXPECT_DEATH((void)heap.at(HeapHandle(1)), "Check failed");
}

}  // namespace
}  // namespace base
