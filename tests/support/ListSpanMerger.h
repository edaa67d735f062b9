// The plain list-walk span merger, kept as a reference for the renderer's
// RND_SpanMerger: the covered pixels of a line are a sorted singly linked list
// of disjoint, non-adjacent intervals walked from its head for every run, and
// the items are quicksorted by x at the end of the line. Same inputs, same
// outputs as RND_SpanMerger (same items, same order, same joins), at a cost
// that grows with the covered intervals a run passes. Used by the merger's
// differential test and by the renderer benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "EdgeSink/src/ES_SpanLine.h"
#include "Renderer/src/RND_SpanMerger.h"

class ListSpanMerger {
 public:
  // Capacity width W: 2W interval nodes and W items, as the merger sizes them.
  explicit ListSpanMerger(int32_t capacityWidth);

  void StartPage(int32_t pageWidth);
  void StartLine(ES_Span* output);
  // Offers the inclusive run [x0, x1], clipped to the page. 0, or 1 when the
  // node store or the item array is exhausted.
  int32_t Insert(RND_SpanValue value, uint32_t flags, int32_t x0, int32_t x1);
  // Sorts and joins the items into the output array; the number of spans.
  int32_t Finish();

  // The covered intervals, in list order.
  std::vector<std::pair<int32_t, int32_t>> Covered() const;
  // The items recorded on this line, in the order emitted.
  const std::vector<ES_Span>& Items() const { return items_; }

 private:
  struct Node {
    int32_t next;
    uint16_t x0;
    uint16_t x1;
  };
  int32_t TakeNode(int32_t x0, int32_t x1);
  void GiveNode(int32_t n);
  bool Emit(RND_SpanValue value, uint32_t flags, int32_t x0, int32_t x1);

  int32_t capacityWidth_;
  int32_t pageWidth_;
  std::vector<Node> nodes_;
  int32_t covered_ = -1;
  int32_t freeNodes_ = -1;
  int32_t nodesUsed_ = 0;
  std::vector<ES_Span> items_;
  ES_Span* output_ = nullptr;
};
