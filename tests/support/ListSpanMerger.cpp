/*
 * The reference span merger, worked through one line at a time. StartLine must come first on each
 * line. Insert clips a run to the page width set by StartPage, walks the sorted list of covered
 * intervals, emits items only for pixels not yet covered, and widens or joins intervals so they
 * cover those pixels. Finish sorts the items by start, joins neighbouring non-literal items that
 * match, writes them to the output array and clears the line. Interval nodes come from a fixed
 * store with a free list threaded through next.
 */
#include "support/ListSpanMerger.h"

#include <cstddef>

namespace {

constexpr int32_t NONE = -1;

// Quicksort by first x (Hoare partition around the middle item's first x).
void sortItems(ES_Span* items, int32_t low, int32_t high) {
  // Each pass recurses into the smaller part and loops on the larger, so the recursion depth stays
  // about log2 of the item count.
  while (low < high) {
    int32_t pivot = items[low + (high - low) / 2].x0;
    int32_t i = low - 1;
    int32_t j = high + 1;
    for (;;) {
      // Both scans stop on items equal to the pivot, which lies inside the range, so neither scan
      // can run past low or high.
      do ++i;
      while (items[i].x0 < pivot);
      do --j;
      while (items[j].x0 > pivot);
      if (i >= j) break;
      ES_Span t = items[i];
      items[i] = items[j];
      items[j] = t;
    }
    if (j - low < high - j) {
      sortItems(items, low, j);
      low = j + 1;
    } else {
      sortItems(items, j + 1, high);
      high = j;
    }
  }
}

}  // namespace

ListSpanMerger::ListSpanMerger(int32_t capacityWidth)
    : capacityWidth_(capacityWidth),
      pageWidth_(capacityWidth),
      nodes_(static_cast<size_t>(2 * capacityWidth)) {
  items_.reserve(static_cast<size_t>(capacityWidth));
}

void ListSpanMerger::StartPage(int32_t pageWidth) {
  // The clip width never exceeds the capacity the store was sized for.
  pageWidth_ = pageWidth < capacityWidth_ ? pageWidth : capacityWidth_;
}

void ListSpanMerger::StartLine(ES_Span* output) {
  covered_ = NONE;
  freeNodes_ = NONE;
  nodesUsed_ = 0;
  items_.clear();
  output_ = output;
}

int32_t ListSpanMerger::TakeNode(int32_t x0, int32_t x1) {
  int32_t n;
  // A node returned by GiveNode is reused before any unused node; NONE comes back only when the
  // store is full.
  if (freeNodes_ != NONE) {
    n = freeNodes_;
    freeNodes_ = nodes_[n].next;
  } else {
    if (nodesUsed_ >= static_cast<int32_t>(nodes_.size())) return NONE;
    n = nodesUsed_++;
  }
  nodes_[n] = {NONE, static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
  return n;
}

void ListSpanMerger::GiveNode(int32_t n) {
  nodes_[n].next = freeNodes_;
  freeNodes_ = n;
}

bool ListSpanMerger::Emit(RND_SpanValue value, uint32_t flags, int32_t x0, int32_t x1) {
  // A line holds at most capacityWidth items; Emit returns false when that is reached.
  if (static_cast<int32_t>(items_.size()) >= capacityWidth_) return false;
  ES_Span item{};
  item.flags = flags;
  item.x0 = static_cast<int16_t>(x0);
  item.x1 = static_cast<int16_t>(x1);
  if (flags & ES_SPAN_LITERAL) {
    item.value.pixels = static_cast<uint8_t*>(value.record);
  } else {
    item.value.pixels = nullptr;
    item.value.word = value.word;
  }
  items_.push_back(item);
  return true;
}

int32_t ListSpanMerger::Insert(RND_SpanValue value, uint32_t flags, int32_t x0, int32_t x1) {
  // Clipping example on a page 600 pixels wide: [−3, 700] becomes [0, 599]. A run wholly off the
  // page returns 0 and emits nothing.
  int32_t a = x0 < 0 ? 0 : x0;
  int32_t b = x1 > pageWidth_ - 1 ? pageWidth_ - 1 : x1;
  if (a > b) return 0;
  std::vector<Node>& nodes = nodes_;
  if (covered_ == NONE) {
    int32_t n = TakeNode(a, b);
    if (n == NONE || !Emit(value, flags, a, b)) return 1;
    covered_ = n;
    return 0;
  }
  int32_t pred = NONE;
  int32_t node = covered_;
  for (;;) {
    int32_t s = nodes[node].x0;
    int32_t e = nodes[node].x1;
    if (s <= a && b <= e) return 0;  // wholly covered
    // Example, with the list [10,20] → [30,40]: the run [22,25] stops here at node [30,40] with
    // pred [10,20]. It touches neither node, so a new node is linked between them.
    if (b < s) {
      // Wholly in the gap before the node.
      if (!Emit(value, flags, a, b)) return 1;
      bool joinsNode = b + 1 == s;
      bool joinsPred = pred != NONE && nodes[pred].x1 + 1 == a;
      // The run [21,29] touches both nodes, so pred grows to [10,40] and node goes back to the
      // free list.
      if (joinsNode && joinsPred) {
        nodes[pred].x1 = nodes[node].x1;
        nodes[pred].next = nodes[node].next;
        GiveNode(node);
      } else if (joinsNode) {
        nodes[node].x0 = static_cast<uint16_t>(a);
      } else if (joinsPred) {
        nodes[pred].x1 = static_cast<uint16_t>(b);
      } else {
        int32_t n = TakeNode(a, b);
        if (n == NONE) return 1;
        nodes[n].next = node;
        if (pred == NONE) {
          covered_ = n;
        } else {
          nodes[pred].next = n;
        }
      }
      return 0;
    }
    // Only the gap part [a, s − 1] is emitted. If the run goes past the node's end, the walk goes
    // on from e + 1 with the merged node.
    if (a < s) {
      // Starts in the gap and reaches into the node.
      if (!Emit(value, flags, a, s - 1)) return 1;
      bool joinsPred = pred != NONE && nodes[pred].x1 + 1 == a;
      if (joinsPred) {
        nodes[pred].x1 = nodes[node].x1;
        nodes[pred].next = nodes[node].next;
        GiveNode(node);
        node = pred;
      } else {
        nodes[node].x0 = static_cast<uint16_t>(a);
      }
      if (b <= e) return 0;
      a = e + 1;
    } else if (a <= e) {
      // The part already covered by this node is skipped without emitting anything.
      a = e + 1;  // starts inside the node
    }
    // At the list's tail, what remains is uncovered: it extends the tail when adjacent, and
    // otherwise it is appended as a new node.
    if (nodes[node].next == NONE) {
      if (!Emit(value, flags, a, b)) return 1;
      if (a == nodes[node].x1 + 1) {
        nodes[node].x1 = static_cast<uint16_t>(b);
      } else {
        int32_t n = TakeNode(a, b);
        if (n == NONE) return 1;
        nodes[node].next = n;
      }
      return 0;
    }
    pred = node;
    node = nodes[node].next;
  }
}

int32_t ListSpanMerger::Finish() {
  int32_t n = static_cast<int32_t>(items_.size());
  // With no items, high is −1, and the sort does nothing.
  sortItems(items_.data(), 0, n - 1);
  int32_t spans = 0;
  for (int32_t i = 0; i < n;) {
    ES_Span span = items_[i++];
    // Literal items are never joined, since each points at its own pixel data.
    if (!(span.flags & ES_SPAN_LITERAL)) {
      // Example: solid items [0,4] and [5,9] with equal flags and word become [0,9], while [0,4]
      // and [6,9] stay apart.
      while (i < n && items_[i].flags == span.flags && items_[i].value.word == span.value.word &&
             items_[i].x0 == span.x1 + 1) {
        span.x1 = items_[i++].x1;
      }
    }
    // output_ must have room for as many spans as there were items.
    output_[spans++] = span;
  }
  // The line state is cleared as in StartLine, and output_ is kept.
  items_.clear();
  freeNodes_ = NONE;
  nodesUsed_ = 0;
  covered_ = NONE;
  return spans;
}

std::vector<std::pair<int32_t, int32_t>> ListSpanMerger::Covered() const {
  std::vector<std::pair<int32_t, int32_t>> list;
  for (int32_t n = covered_; n != NONE; n = nodes_[n].next)
    list.push_back({nodes_[n].x0, nodes_[n].x1});
  return list;
}
