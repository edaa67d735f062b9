#include "support/ReferenceSpanWalk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "support/DLTestReader.h"
#include "support/ListSpanMerger.h"

namespace {

uint32_t orderOf(const uint8_t* base, uint32_t object) {
  PM_DLObject o;
  std::memcpy(&o, base + object, sizeof o);
  return o.flags & PM_DLOBJ_ORDER_MASK;
}

// Merges the objects starting on a line into the list: walking both, the new
// one goes first when its order is at least (newest first) or at most (oldest
// first) the listed one's.
std::vector<uint32_t> mergeIn(const uint8_t* base, const std::vector<uint32_t>& listed,
                              const std::vector<uint32_t>& starting, bool newestFirst) {
  std::vector<uint32_t> merged;
  size_t a = 0, b = 0;
  while (a < listed.size() && b < starting.size()) {
    const uint32_t oa = orderOf(base, listed[a]), ob = orderOf(base, starting[b]);
    const bool takeNew = newestFirst ? ob >= oa : ob <= oa;
    merged.push_back(takeNew ? starting[b++] : listed[a++]);
  }
  merged.insert(merged.end(), listed.begin() + static_cast<ptrdiff_t>(a), listed.end());
  merged.insert(merged.end(), starting.begin() + static_cast<ptrdiff_t>(b), starting.end());
  return merged;
}

// Copies display-list memory as it lies, the free parts too: the engine's
// pools mark free memory for the address sanitizer, and the copy reads it
// without being taken for a use of it (nothing read there is used).
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
void copyMemory(uint8_t* to, const uint8_t* from, size_t bytes) {
  // Through a volatile pointer: not turned into a call of the sanitizer's
  // memcpy, which would check the marks.
  const volatile uint8_t* source = from;
  for (size_t i = 0; i < bytes; ++i) to[i] = source[i];
}

int32_t positiveMod(int32_t a, int32_t m) {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

bool ReferenceSpanWalk::Read(const PM_PageDescriptor* page, size_t memoryBytes,
                             std::string* error, bool pastLastLine) {
  width_ = page->width;
  height_ = page->height;
  const size_t lines = static_cast<size_t>(height_);
  std::vector<uint8_t> copy(memoryBytes);
  copyMemory(copy.data(), page->base, memoryBytes);
  std::vector<PM_DLRef> heads(page->lineTable->heads, page->lineTable->heads + lines);
  lineFlags_.assign(lines, 0);
  if (page->lineTable->lineFlags != nullptr)
    lineFlags_.assign(page->lineTable->lineFlags, page->lineTable->lineFlags + lines);
  // The objects starting on each line, in list order, before reading moves
  // anything.
  std::vector<std::vector<uint32_t>> starting(lines);
  for (size_t y = 0; y < lines; ++y) {
    for (PM_DLRef ref = heads[y]; ref != PM_DLREF_NONE;) {
      if (ref + sizeof(PM_DLObject) > memoryBytes) {
        *error = "object reference out of memory";
        return false;
      }
      starting[y].push_back(ref);
      PM_DLObject o;
      std::memcpy(&o, copy.data() + ref, sizeof o);
      ref = o.next;
    }
  }
  PM_DLLineTable table = *page->lineTable;
  table.heads = heads.data();
  PM_PageDescriptor d = *page;
  d.base = copy.data();
  d.lineTable = &table;
  DLTestReader reader;
  reader.allowPastLastLine = pastLastLine;
  if (!reader.Read(&d, memoryBytes)) {
    *error = reader.error();
    return false;
  }
  runs_.assign(lines, {});
  // The line after which each object leaves the list: a run list after its
  // last run, the other kinds after their line count.
  std::map<uint32_t, int32_t> lastLine;
  for (size_t y = 0; y < lines; ++y) {
    for (uint32_t object : starting[y]) {
      PM_DLObject o;
      std::memcpy(&o, copy.data() + object, sizeof o);  // the header as written
      lastLine[object] = PM_DLObject_Kind(&o) == PM_DLOBJ_SPANS
                             ? static_cast<int32_t>(y)
                             : static_cast<int32_t>(y) + o.b - 1;
    }
  }
  for (const DLReadSpan& span : reader.spans()) {
    const uint32_t object =
        static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(span.object) - copy.data());
    runs_[static_cast<size_t>(span.y)].push_back({object, span.x0, span.x1});
    if (PM_DLObject_Kind(span.object) == PM_DLOBJ_SPANS) lastLine[object] = span.y;
  }
  // The active list line by line, as the walks keep it.
  order_.assign(lines, {});
  std::vector<uint32_t> active;
  bool newestFirst = true;
  for (size_t y = 0; y < lines; ++y) {
    std::vector<uint32_t> fresh = starting[y];
    if (lineFlags_[y] == 0) {
      if (!newestFirst) std::reverse(active.begin(), active.end());
      newestFirst = true;
      active = mergeIn(copy.data(), active, fresh, true);
    } else {
      std::reverse(fresh.begin(), fresh.end());
      if (newestFirst) std::reverse(active.begin(), active.end());
      newestFirst = false;
      active = mergeIn(copy.data(), active, fresh, false);
    }
    order_[y] = active;
    if (!newestFirst) std::reverse(order_[y].begin(), order_[y].end());
    // Objects past their last run change nobody's place.
    std::vector<uint32_t> going;
    for (uint32_t object : active)
      if (lastLine[object] > static_cast<int32_t>(y)) going.push_back(object);
    active.swap(going);
    // The line's runs by their objects' places, in reading order within one.
    std::map<uint32_t, size_t> place;
    for (size_t i = 0; i < order_[y].size(); ++i) place[order_[y][i]] = i;
    std::stable_sort(runs_[y].begin(), runs_[y].end(), [&](const Run& a, const Run& b) {
      return place[a.object] < place[b.object];
    });
  }
  return true;
}

std::vector<ES_Span> ReferenceSpanWalk::Line(int32_t y, const uint8_t* liveBase,
                                             uint32_t white) const {
  ListSpanMerger merger(width_);
  merger.StartPage(width_);
  std::vector<ES_Span> out(static_cast<size_t>(width_) + 1);
  merger.StartLine(out.data());
  for (const Run& run : runs_[static_cast<size_t>(y)]) {
    PM_DLObject o;
    std::memcpy(&o, liveBase + run.object, sizeof o);
    const uint32_t cls = o.flags & PM_DLOBJ_CLASS_MASK;
    RND_SpanValue value;
    if (!(o.flags & PM_DLOBJ_RASTER)) {
      value.word = o.value;
      merger.Insert(value, cls, run.x0, run.x1);
      continue;
    }
    const uint8_t* record = liveBase + o.value;
    if (record[0] != PM_DLRASTER_PATTERN) {
      value.record = const_cast<uint8_t*>(record);
      merger.Insert(value, ES_SPAN_LITERAL | cls, run.x0, run.x1);
      continue;
    }
    // A pattern of one-byte cells: its runs of set cells in the first colour,
    // of other cells in the second (two-colour patterns) or nothing.
    PM_DLPatternRaster p;
    std::memcpy(&p, record, sizeof p);
    const int32_t x0 = std::max(run.x0, 0);
    const int32_t x1 = std::min(run.x1, width_ - 1);
    const uint8_t* row = p.cells + static_cast<ptrdiff_t>(positiveMod(y - p.originY, p.height)) *
                                       p.width;
    RND_SpanValue a, b;
    std::memcpy(&a.word, p.colourA, 4);
    std::memcpy(&b.word, p.colourB, 4);
    for (int32_t x = x0; x <= x1;) {
      const bool set = row[positiveMod(x - p.originX, p.width)] == 0xFF;
      int32_t end = x;
      while (end + 1 <= x1 && (row[positiveMod(end + 1 - p.originX, p.width)] == 0xFF) == set)
        ++end;
      if (set) {
        merger.Insert(a, cls, x, end);
      } else if (p.patternKind == PM_PATTERN_TWO_COLOUR) {
        merger.Insert(b, cls, x, end);
      }
      x = end + 1;
    }
  }
  RND_SpanValue w;
  w.word = white;
  merger.Insert(w, 3, 0, width_ - 1);
  out.resize(static_cast<size_t>(merger.Finish()));
  return out;
}

std::string CompareSpanLines(const std::vector<ES_Span>& want, const ES_Span* got, int32_t count,
                             bool colours) {
  std::ostringstream text;
  auto show = [](const ES_Span& s) {
    std::ostringstream t;
    t << "[" << s.x0 << ", " << s.x1 << "] flags 0x" << std::hex << s.flags;
    if (!(s.flags & ES_SPAN_LITERAL)) t << " colour 0x" << s.value.word;
    return t.str();
  };
  const size_t n = std::min(want.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    const ES_Span& w = want[i];
    const ES_Span& g = got[i];
    const bool literal = (w.flags & ES_SPAN_LITERAL) != 0;
    const uint32_t mask = literal ? ~uint32_t{ES_SPAN_SAME_ABOVE} : ~uint32_t{0};
    if (w.x0 != g.x0 || w.x1 != g.x1 || (w.flags & mask) != (g.flags & mask) ||
        (!literal && colours && w.value.word != g.value.word)) {
      text << "span " << i << ": want " << show(w) << ", got " << show(g);
      return text.str();
    }
  }
  if (want.size() != static_cast<size_t>(count)) {
    text << want.size() << " spans wanted, " << count << " made";
    return text.str();
  }
  return "";
}
