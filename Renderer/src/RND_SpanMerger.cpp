#include "Renderer/src/RND_SpanMerger.h"

#include <cstring>

#include "services/HB_Services.h"

namespace {

constexpr int32_t NONE = -1;

int32_t wordsFor(int32_t bits) { return (bits + 63) / 64; }

int32_t lowest(uint64_t bits) { return __builtin_ctzll(bits); }
int32_t highest(uint64_t bits) { return 63 - __builtin_clzll(bits); }

// Bits at and above position k (0..63) of a word, and at and below it.
uint64_t fromBit(int32_t k) { return ~uint64_t{0} << k; }
uint64_t toBit(int32_t k) { return ~uint64_t{0} >> (63 - k); }

[[gnu::always_inline]] inline bool isMember(const RND_SpanSet& s, int32_t x) { return (s.bottom[x >> 6] >> (x & 63) & 1) != 0; }

[[gnu::always_inline]] inline void setAdd(RND_SpanSet& s, int32_t x) {
  int32_t w = x >> 6;
  s.bottom[w] |= uint64_t{1} << (x & 63);
  s.middle[w >> 6] |= uint64_t{1} << (w & 63);
  s.top |= uint64_t{1} << (w >> 6);
}

[[gnu::always_inline]] inline void setRemove(RND_SpanSet& s, int32_t x) {
  int32_t w = x >> 6;
  s.bottom[w] &= ~(uint64_t{1} << (x & 63));
  if (s.bottom[w] != 0) return;
  s.middle[w >> 6] &= ~(uint64_t{1} << (w & 63));
  if (s.middle[w >> 6] != 0) return;
  s.top &= ~(uint64_t{1} << (w >> 6));
}

// The first member of the bottom word found below middle bit (v, bit).
[[gnu::always_inline]] inline int32_t firstUnder(const RND_SpanSet& s, int32_t v) {
  int32_t w = (v << 6) + lowest(s.middle[v]);
  return (w << 6) + lowest(s.bottom[w]);
}

[[gnu::always_inline]] inline int32_t lastUnder(const RND_SpanSet& s, int32_t v) {
  int32_t w = (v << 6) + highest(s.middle[v]);
  return (w << 6) + highest(s.bottom[w]);
}

// Smallest member >= x, or NONE; x must lie in 0..W-1 of the set's width
// rounded up to whole bottom words, or be the first position past them.
[[gnu::always_inline]] inline int32_t setNext(const RND_SpanSet& s, int32_t x, int32_t bottomWords) {
  int32_t w = x >> 6;
  if (w >= bottomWords) return NONE;
  uint64_t bits = s.bottom[w] & fromBit(x & 63);
  if (bits != 0) return (w << 6) + lowest(bits);
  ++w;  // the next bottom word with a member
  if (w >= bottomWords) return NONE;
  int32_t v = w >> 6;
  bits = s.middle[v] & fromBit(w & 63);
  if (bits != 0) {
    int32_t word = (v << 6) + lowest(bits);
    return (word << 6) + lowest(s.bottom[word]);
  }
  ++v;
  if (v >= 64) return NONE;
  bits = s.top & fromBit(v);
  return bits != 0 ? firstUnder(s, lowest(bits)) : NONE;
}

// Largest member <= x (x >= 0), or NONE.
[[gnu::always_inline]] inline int32_t setPrevious(const RND_SpanSet& s, int32_t x) {
  int32_t w = x >> 6;
  uint64_t bits = s.bottom[w] & toBit(x & 63);
  if (bits != 0) return (w << 6) + highest(bits);
  if (--w < 0) return NONE;
  int32_t v = w >> 6;
  bits = s.middle[v] & toBit(w & 63);
  if (bits != 0) {
    int32_t word = (v << 6) + highest(bits);
    return (word << 6) + highest(s.bottom[word]);
  }
  if (--v < 0) return NONE;
  bits = s.top & toBit(v);
  return bits != 0 ? lastUnder(s, highest(bits)) : NONE;
}

// Visits the members of a set in increasing order and empties it, touching
// only its non-zero words.
template <typename Visit>
void setDrain(RND_SpanSet& s, Visit visit) {
  uint64_t top = s.top;
  while (top != 0) {
    int32_t v = lowest(top);
    top &= top - 1;
    uint64_t middle = s.middle[v];
    while (middle != 0) {
      int32_t w = (v << 6) + lowest(middle);
      middle &= middle - 1;
      uint64_t bits = s.bottom[w];
      s.bottom[w] = 0;
      while (bits != 0) {
        visit((w << 6) + lowest(bits));
        bits &= bits - 1;
      }
    }
    s.middle[v] = 0;
  }
  s.top = 0;
}

void setClear(RND_SpanSet& s) {
  setDrain(s, [](int32_t) {});
}

bool setAlloc(HB_Services* services, RND_SpanSet& s, int32_t width) {
  size_t bottom = static_cast<size_t>(wordsFor(width));
  size_t middle = static_cast<size_t>(wordsFor(static_cast<int32_t>(bottom)));
  s.bottom = static_cast<uint64_t*>(HB_Services_Alloc(services, 8 * bottom));
  s.middle = static_cast<uint64_t*>(HB_Services_Alloc(services, 8 * middle));
  s.top = 0;
  if (s.bottom == nullptr || s.middle == nullptr) return false;
  std::memset(s.bottom, 0, 8 * bottom);
  std::memset(s.middle, 0, 8 * middle);
  return true;
}

void setFree(HB_Services* services, RND_SpanSet& s) {
  HB_Services_Free(services, s.middle);
  HB_Services_Free(services, s.bottom);
}

[[gnu::always_inline]] inline bool emit(RND_SpanMerger* m, RND_SpanValue value, uint32_t flags, int32_t x0, int32_t x1) {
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

// Appends an item to the output, joining it to the span before when both are
// solid with equal flags and value and touch; open says the span before is
// solid.
[[gnu::always_inline]] inline void joinOrAppend(ES_Span* out, int32_t& spans, bool& open, const ES_Span& item) {
  if (open) {
    ES_Span& previous = out[spans - 1];
    if (item.flags == previous.flags && item.value.word == previous.value.word &&
        item.x0 == previous.x1 + 1) {
      previous.x1 = item.x1;
      return;
    }
  }
  out[spans++] = item;
  open = !(item.flags & ES_SPAN_LITERAL);
}

}  // namespace

RND_SpanMerger* RND_SpanMerger_Create(HB_Services* services, int32_t capacityWidth,
                                      int32_t capacityHeight) {
  if (services == nullptr || capacityWidth < 1 || capacityWidth > ES_SPANLINE_MAX_WIDTH) {
    return nullptr;
  }
  auto* m = static_cast<RND_SpanMerger*>(HB_Services_Alloc(services, sizeof(RND_SpanMerger)));
  if (m == nullptr) return nullptr;
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->services = services;
  m->capacityWidth = capacityWidth;
  m->capacityHeight = capacityHeight;
  m->pageWidth = capacityWidth;
  m->pageHeight = capacityHeight;
  size_t w = static_cast<size_t>(capacityWidth);
  bool ok = setAlloc(services, m->covered, capacityWidth) &&
            setAlloc(services, m->itemStarts, capacityWidth);
  if (ok) {
    m->coveredLast = static_cast<uint16_t*>(HB_Services_Alloc(services, sizeof(uint16_t) * w));
    m->itemAt = static_cast<uint16_t*>(HB_Services_Alloc(services, sizeof(uint16_t) * w));
    m->items = static_cast<ES_Span*>(HB_Services_Alloc(services, sizeof(ES_Span) * w));
    ok = m->coveredLast != nullptr && m->itemAt != nullptr && m->items != nullptr;
  }
  if (!ok) {
    RND_SpanMerger_Destroy(m);
    return nullptr;
  }
  return m;
}

void RND_SpanMerger_Destroy(RND_SpanMerger* merger) {
  if (merger == nullptr) return;
  HB_Services* services = merger->services;
  HB_Services_Free(services, merger->items);
  HB_Services_Free(services, merger->itemAt);
  HB_Services_Free(services, merger->coveredLast);
  setFree(services, merger->itemStarts);
  setFree(services, merger->covered);
  HB_Services_Free(services, merger);
}

int32_t RND_SpanMerger_StartPage(RND_SpanMerger* merger, int32_t pageWidth, int32_t pageHeight) {
  merger->pageWidth = pageWidth < merger->capacityWidth ? pageWidth : merger->capacityWidth;
  merger->pageHeight = pageHeight;
  return 0;
}

int32_t RND_SpanMerger_EndPage(RND_SpanMerger*) { return 0; }

int32_t RND_SpanMerger_StartLine(RND_SpanMerger* merger, ES_Span* output) {
  // Finish leaves the covered set empty; a line given up half way does not.
  if (merger->covered.top != 0) setClear(merger->covered);
  merger->intervalCount = 0;
  merger->itemCount = 0;
  merger->output = output;
  return 0;
}

namespace {

// Insert of a run [a, b] within the page, on a line with covered intervals,
// that the interval last touched does not cover.
int32_t insertRun(RND_SpanMerger* m, RND_SpanValue value, uint32_t flags, int32_t a, int32_t b) {
  RND_SpanSet& covered = m->covered;
  uint16_t* last = m->coveredLast;
  int32_t words = wordsFor(m->capacityWidth);
  // The interval at or left of a: when it reaches a - 1 or beyond, the run's
  // interval grows out of it. The interval the last run ended in is tried
  // first: when it still starts at or left of a and reaches a - 1, no other
  // start can lie between (intervals neither overlap nor touch).
  int32_t start = m->lastInterval;
  if (start > a || !isMember(covered, start) || last[start] + 1 < a) {
    start = setPrevious(covered, a);
  }
  int32_t cursor = a;  // first position of the run not yet known covered
  if (start != NONE && last[start] + 1 >= a) {
    if (last[start] >= b) {  // wholly covered
      m->lastInterval = start;
      return 0;
    }
    if (last[start] >= a) cursor = last[start] + 1;
  } else {
    start = NONE;
  }
  // Cursor is uncovered; each interval starting up to b + 1 closes a gap.
  int32_t end = b;
  int32_t next = setNext(covered, cursor, words);
  while (next != NONE && next <= b + 1) {
    if (!emit(m, value, flags, cursor, next - 1)) return 1;
    int32_t e = last[next];
    setRemove(covered, next);
    --m->intervalCount;
    if (e >= b) {
      end = e;
      cursor = b + 1;
      break;
    }
    cursor = e + 1;
    next = setNext(covered, cursor, words);
  }
  if (cursor <= b && !emit(m, value, flags, cursor, b)) return 1;
  if (start == NONE) {
    start = a;
    setAdd(covered, start);
    ++m->intervalCount;
  }
  last[start] = static_cast<uint16_t>(end);
  m->lastInterval = start;
  return 0;
}

}  // namespace

int32_t RND_SpanMerger_Insert(RND_SpanMerger* m, RND_SpanValue value, uint32_t flags, int32_t x0,
                              int32_t x1) {
  int32_t a = x0 < 0 ? 0 : x0;
  int32_t b = x1 > m->pageWidth - 1 ? m->pageWidth - 1 : x1;
  if (a > b) return 0;
  if (m->covered.top == 0) {  // the first run of the line
    if (!emit(m, value, flags, a, b)) return 1;
    setAdd(m->covered, a);
    m->coveredLast[a] = static_cast<uint16_t>(b);
    m->intervalCount = 1;
    m->lastInterval = a;
    return 0;
  }
  // Most runs of a busy line fall inside the interval the run before ended in.
  int32_t h = m->lastInterval;
  if (h <= a && m->coveredLast[h] >= b && isMember(m->covered, h)) return 0;
  return insertRun(m, value, flags, a, b);
}

int32_t RND_SpanMerger_Uncovered(const RND_SpanMerger* m, int32_t x, int32_t x1, int32_t* end) {
  // Positions past the page make no items: they count as covered.
  const int32_t limit = x1 < m->pageWidth - 1 ? x1 : m->pageWidth - 1;
  if (x < 0) x = 0;
  *end = limit;
  if (x > limit) return x1 + 1;
  if (m->covered.top == 0) return x;
  const uint16_t* last = m->coveredLast;
  int32_t start = setPrevious(m->covered, x);
  if (start != NONE && last[start] >= x) {
    if (last[start] >= limit) return x1 + 1;
    x = last[start] + 1;
  }
  int32_t next = setNext(m->covered, x, wordsFor(m->capacityWidth));
  if (next != NONE && next <= limit) *end = next - 1;
  return x;
}

int32_t RND_SpanMerger_Finish(RND_SpanMerger* m, int32_t* count) {
  const ES_Span* items = m->items;
  int32_t n = m->itemCount;
  ES_Span* out = m->output;
  int32_t spans = 0;
  bool open = false;
  if (n == 1) {
    out[spans++] = items[0];
  } else if (n > 1) {
    // Items are disjoint, so their first x values differ: index them by first
    // x and read them back in x order.
    RND_SpanSet& starts = m->itemStarts;
    uint16_t* itemAt = m->itemAt;
    for (int32_t i = 0; i < n; ++i) {
      itemAt[items[i].x0] = static_cast<uint16_t>(i);
      setAdd(starts, items[i].x0);
    }
    setDrain(starts, [&](int32_t x) { joinOrAppend(out, spans, open, items[itemAt[x]]); });
  }
  // A line whose white run was offered is one interval, the last one touched:
  // the words that hold its one bit are emptied outright.
  if (m->intervalCount == 1) {
    int32_t w = m->lastInterval >> 6;
    m->covered.bottom[w] = 0;
    m->covered.middle[w >> 6] = 0;
    m->covered.top = 0;
  } else {
    setClear(m->covered);
  }
  m->intervalCount = 0;
  m->itemCount = 0;
  if (count != nullptr) *count = spans;
  return 0;
}
