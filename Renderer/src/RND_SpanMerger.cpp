#include "Renderer/src/RND_SpanMerger.h"

#include "services/HB_Services.h"

namespace {

constexpr int32_t NONE = -1;

int32_t takeNode(RND_SpanMerger* m, int32_t x0, int32_t x1) {
  int32_t n;
  if (m->freeNodes != NONE) {
    n = m->freeNodes;
    m->freeNodes = m->nodes[n].next;
  } else {
    if (m->nodesUsed >= m->nodeCapacity) return NONE;
    n = m->nodesUsed++;
  }
  m->nodes[n].next = NONE;
  m->nodes[n].x0 = static_cast<uint16_t>(x0);
  m->nodes[n].x1 = static_cast<uint16_t>(x1);
  return n;
}

void giveNode(RND_SpanMerger* m, int32_t n) {
  m->nodes[n].next = m->freeNodes;
  m->freeNodes = n;
}

bool emit(RND_SpanMerger* m, RND_SpanValue value, uint32_t flags, int32_t x0, int32_t x1) {
  if (m->itemCount >= m->capacityWidth) return false;
  ES_Span& item = m->items[m->itemCount++];
  item.flags = flags;
  item.x0 = static_cast<int16_t>(x0);
  item.x1 = static_cast<int16_t>(x1);
  if (flags & ES_SPAN_LITERAL) {
    item.value.pixels = static_cast<uint8_t*>(value.record);
  } else {
    item.value.pixels = nullptr;
    item.value.word = value.word;
  }
  return true;
}

// Quicksort by first x (Hoare partition around the middle item's first x);
// recursion on the smaller part keeps the stack depth logarithmic.
void sortItems(ES_Span* items, int32_t low, int32_t high) {
  while (low < high) {
    int32_t pivot = items[low + (high - low) / 2].x0;
    int32_t i = low - 1;
    int32_t j = high + 1;
    for (;;) {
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

RND_SpanMerger* RND_SpanMerger_Create(HB_Services* services, int32_t capacityWidth,
                                      int32_t capacityHeight) {
  if (services == nullptr || capacityWidth < 1 || capacityWidth > ES_SPANLINE_MAX_WIDTH) {
    return nullptr;
  }
  auto* m = static_cast<RND_SpanMerger*>(HB_Services_Alloc(services, sizeof(RND_SpanMerger)));
  if (m == nullptr) return nullptr;
  m->services = services;
  m->capacityWidth = capacityWidth;
  m->capacityHeight = capacityHeight;
  m->pageWidth = capacityWidth;
  m->pageHeight = capacityHeight;
  m->nodeCapacity = 2 * capacityWidth;
  m->nodes = static_cast<RND_SpanNode*>(
      HB_Services_Alloc(services, sizeof(RND_SpanNode) * static_cast<size_t>(m->nodeCapacity)));
  m->items = static_cast<ES_Span*>(
      HB_Services_Alloc(services, sizeof(ES_Span) * static_cast<size_t>(capacityWidth)));
  if (m->nodes == nullptr || m->items == nullptr) {
    RND_SpanMerger_Destroy(m);
    return nullptr;
  }
  m->covered = NONE;
  m->freeNodes = NONE;
  m->nodesUsed = 0;
  m->output = nullptr;
  m->itemCount = 0;
  return m;
}

void RND_SpanMerger_Destroy(RND_SpanMerger* merger) {
  if (merger == nullptr) return;
  HB_Services_Free(merger->services, merger->items);
  HB_Services_Free(merger->services, merger->nodes);
  HB_Services_Free(merger->services, merger);
}

int32_t RND_SpanMerger_StartPage(RND_SpanMerger* merger, int32_t pageWidth, int32_t pageHeight) {
  merger->pageWidth = pageWidth < merger->capacityWidth ? pageWidth : merger->capacityWidth;
  merger->pageHeight = pageHeight;
  return 0;
}

int32_t RND_SpanMerger_EndPage(RND_SpanMerger*) { return 0; }

int32_t RND_SpanMerger_StartLine(RND_SpanMerger* merger, ES_Span* output) {
  merger->covered = NONE;
  merger->freeNodes = NONE;
  merger->nodesUsed = 0;
  merger->itemCount = 0;
  merger->output = output;
  return 0;
}

int32_t RND_SpanMerger_Insert(RND_SpanMerger* m, RND_SpanValue value, uint32_t flags, int32_t x0,
                              int32_t x1) {
  int32_t a = x0 < 0 ? 0 : x0;
  int32_t b = x1 > m->pageWidth - 1 ? m->pageWidth - 1 : x1;
  if (a > b) return 0;
  RND_SpanNode* nodes = m->nodes;
  if (m->covered == NONE) {
    int32_t n = takeNode(m, a, b);
    if (n == NONE || !emit(m, value, flags, a, b)) return 1;
    m->covered = n;
    return 0;
  }
  int32_t pred = NONE;
  int32_t node = m->covered;
  for (;;) {
    int32_t s = nodes[node].x0;
    int32_t e = nodes[node].x1;
    if (s <= a && b <= e) return 0;  // wholly covered
    if (b < s) {
      // Wholly in the gap before the node.
      if (!emit(m, value, flags, a, b)) return 1;
      bool joinsNode = b + 1 == s;
      bool joinsPred = pred != NONE && nodes[pred].x1 + 1 == a;
      if (joinsNode && joinsPred) {
        nodes[pred].x1 = nodes[node].x1;
        nodes[pred].next = nodes[node].next;
        giveNode(m, node);
      } else if (joinsNode) {
        nodes[node].x0 = static_cast<uint16_t>(a);
      } else if (joinsPred) {
        nodes[pred].x1 = static_cast<uint16_t>(b);
      } else {
        int32_t n = takeNode(m, a, b);
        if (n == NONE) return 1;
        nodes[n].next = node;
        if (pred == NONE) {
          m->covered = n;
        } else {
          nodes[pred].next = n;
        }
      }
      return 0;
    }
    if (a < s) {
      // Starts in the gap and reaches into the node.
      if (!emit(m, value, flags, a, s - 1)) return 1;
      bool joinsPred = pred != NONE && nodes[pred].x1 + 1 == a;
      if (joinsPred) {
        nodes[pred].x1 = nodes[node].x1;
        nodes[pred].next = nodes[node].next;
        giveNode(m, node);
        node = pred;
      } else {
        nodes[node].x0 = static_cast<uint16_t>(a);
      }
      if (b <= e) return 0;
      a = e + 1;
    } else if (a <= e) {
      a = e + 1;  // starts inside the node
    }
    if (nodes[node].next == NONE) {
      if (!emit(m, value, flags, a, b)) return 1;
      if (a == nodes[node].x1 + 1) {
        nodes[node].x1 = static_cast<uint16_t>(b);
      } else {
        int32_t n = takeNode(m, a, b);
        if (n == NONE) return 1;
        nodes[node].next = n;
      }
      return 0;
    }
    pred = node;
    node = nodes[node].next;
  }
}

int32_t RND_SpanMerger_Finish(RND_SpanMerger* m, int32_t* count) {
  ES_Span* items = m->items;
  int32_t n = m->itemCount;
  sortItems(items, 0, n - 1);
  ES_Span* out = m->output;
  int32_t spans = 0;
  for (int32_t i = 0; i < n;) {
    ES_Span span = items[i++];
    if (!(span.flags & ES_SPAN_LITERAL)) {
      while (i < n && items[i].flags == span.flags && items[i].value.word == span.value.word &&
             items[i].x0 == span.x1 + 1) {
        span.x1 = items[i++].x1;
      }
    }
    out[spans++] = span;
  }
  if (count != nullptr) *count = spans;
  m->itemCount = 0;
  m->freeNodes = NONE;
  m->nodesUsed = 0;
  m->covered = NONE;
  return 0;
}
