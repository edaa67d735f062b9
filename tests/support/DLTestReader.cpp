/*
 * Reads a finished display list line by line and turns every object into inclusive spans tagged
 * with that object, then paints those spans into a TestBitmap. Read checks each object as it first
 * appears on a line, then advances every active object by one line. The advanced state is written
 * back into the object's payload, so the list is consumed. readSpans decodes the variable-length
 * codes of span-list objects; it keeps its read position in the object's b field and the current
 * span in the first four payload bytes. Paint replays the spans in drawing order.
 */
#include "support/DLTestReader.h"

#include <algorithm>
#include <cstring>
#include <sstream>

std::string TestBitmap::Differences(const TestBitmap& want, int limit) const {
  std::ostringstream out;
  if (width != want.width || height != want.height) {
    out << "size " << width << "x" << height << " != " << want.width << "x" << want.height << "\n";
    return out.str();
  }
  int shown = 0, total = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (at(x, y) != want.at(x, y)) {
        // Lists only the first limit differences but counts them all.
        if (shown++ < limit)
          out << x << "," << y << ": 0x" << std::hex << at(x, y) << " != 0x" << want.at(x, y)
              << std::dec << "\n";
        ++total;
      }
  if (total > 0) out << total << " pixels differ\n";
  return out.str();
}

// Each code bit selects one combination of source and destination bits. Code 12 gives s&~d | s&d =
// s (copy), code 10 gives d, and code 6 gives s ^ d.
uint32_t TestRop(uint32_t code, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (code & 1) r |= ~s & ~d;
  if (code & 2) r |= ~s & d;
  if (code & 4) r |= s & ~d;
  if (code & 8) r |= s & d;
  // The complements set the high byte, which is cut off here.
  return r & 0xFFFFFF;
}

int DLTestReader::objectCount() const {
  int n = 0;
  for (const auto& entry : objectsByKind_) n += entry.second;
  return n;
}

bool DLTestReader::fail(const std::string& message) {
  // Only the first failure's message is kept.
  if (error_.empty()) error_ = message;
  return false;
}

namespace {

struct Code {
  int g, dx, w, length;
};

// The code at p, or length 0 when the byte cannot start a code.
Code decode(const uint8_t* p, int available) {
  // 0x00 to 0x0F and 0x80 never start a code, because readSpans treats them as counts and skip
  // pairs.
  uint8_t b = p[0];
  // One byte: w is the high nibble, g is bit 3, and dx is the low three bits minus 4. For example,
  // 0x2B gives w 2, g 1, dx -1.
  if (b >= 0x10 && b <= 0x7F) return {(b >> 3) & 1, (b & 7) - 4, b >> 4, 1};
  // Two bytes: w is the low six bits of the first byte; the second byte gives g in its top bit and
  // dx as its low seven bits minus 64.
  if (b >= 0x81 && b <= 0xBF && available >= 2) return {p[1] >> 7, (p[1] & 0x7F) - 64, b & 0x3F, 2};
  if (b >= 0xC0 && available >= 4)
    return {p[2] >> 7, (((p[2] & 0x7F) << 8) | p[3]) - 0x4000, ((b & 0x3F) << 8) | p[1], 4};
  return {0, 0, 0, 0};
}

// 16.16 fixed point is floored by the shift; for example, 0x28000 (2.5) gives 2.
int32_t pixelOf(int32_t fixed) { return fixed >> 16; }

int32_t roundHalfOf(int32_t fixed) {
  // The value passes through float, keeping 24 significant bits, then 0.5 is added and the result
  // is truncated toward zero. So 2.5 gives 3 and 2.49 gives 2.
  float f = static_cast<float>(fixed / 65536.0);
  return static_cast<int32_t>(static_cast<double>(f) + 0.5);
}

int32_t step(int32_t value, int32_t delta) {
  // The addition is done unsigned, so an overflow wraps around.
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

}  // namespace

// One line of a run-length span list; the read position is in b.
bool DLTestReader::readSpans(PM_DLObject* object, bool firstLine, int32_t y) {
  uint8_t* data = PM_DLObject_Payload(object);
  const int length = object->a;
  int pos = object->b;
  uint16_t x0, x1;
  // The first four payload bytes hold the previous span's x0 and x1, and they are rewritten at the
  // end of each line.
  std::memcpy(&x0, data, 2);
  std::memcpy(&x1, data + 2, 2);
  int cx0 = x0, cx1 = x1;
  // g marks a code that begins a line. On the first line the header supplies the span, so any g =
  // 1 code belongs to the next line. On later lines one g = 1 code is taken, and a second one ends
  // the line.
  int allowance = 1;
  if (firstLine) {
    if (length < 4) return fail("span list shorter than its first span");
    spans_.push_back({y, cx0, cx1, object});
    pos = 4;
    allowance = 0;
  } else if (pos < length && data[pos] == 0x80) {
    if (pos + 1 >= length) return fail("skip pair cut by the end of the data");
    if (data[pos + 1] != 0) {
      data[pos + 1]--;
      object->b = static_cast<uint16_t>(pos);
      return true;
    }
    pos += 2;
  }
  int sum = 0;
  while (pos < length) {
    if (data[pos] == 0x80) break;
    Code c = decode(data + pos, length - pos);
    if (c.length == 0) return fail("no code at read position " + std::to_string(pos));
    if (sum + c.g > allowance) break;
    sum += c.g;
    cx0 += c.dx;
    // dx moves x0 from the previous span's x0, and w is the width. For example, cx0 = 10 with dx
    // -1 and w 2 gives [9,10].
    cx1 = cx0 + c.w - 1;
    spans_.push_back({y, cx0, cx1, object});
    int next = pos + c.length;
    int countAt = -1, countBytes = 0;
    // A repeat count follows a code either as a byte from 1 to 0x0F or as 0x00 followed by a count
    // byte.
    if (next < length && data[next] >= 1 && data[next] < 0x10) {
      countAt = next;
      countBytes = 1;
    } else if (next + 1 < length && data[next] == 0x00) {
      countAt = next + 1;
      countBytes = 2;
    }
    // A count N makes the same code be decoded N times, consuming the count in place. A g = 0 code
    // with dx 5, w 3 and count 3, starting at x0 = 10, gives [15,17], [20,22] and [25,27] on one
    // line. A g = 1 code instead repeats over N lines.
    if (countAt >= 0 && data[countAt] > 1) {
      data[countAt]--;  // the read position stays on the code
    } else {
      pos = next + countBytes;
    }
  }
  if (cx0 < 0 || cx0 > 0xFFFF || cx1 < 0 || cx1 > 0xFFFF)
    return fail("span list left the 16-bit range");
  x0 = static_cast<uint16_t>(cx0);
  x1 = static_cast<uint16_t>(cx1);
  std::memcpy(data, &x0, 2);
  std::memcpy(data + 2, &x1, 2);
  object->b = static_cast<uint16_t>(pos);
  return true;
}

bool DLTestReader::Read(PM_PageDescriptor* page, size_t memoryBytes) {
  page_ = page;
  // Results are reset for each call, but a page's payloads are consumed by reading, so the same
  // page cannot be read twice.
  spans_.clear();
  objectsByKind_.clear();
  error_.clear();
  if (page == nullptr || page->lineTable == nullptr) return fail("no line table");
  const PM_DLLineTable* table = page->lineTable;
  auto inMemory = [&](PM_DLRef ref, size_t bytes) {
    // A reference is an offset into the display-list memory; 0 is rejected, and so is any block
    // that would end past memoryBytes.
    return ref != 0 && ref + bytes <= memoryBytes;
  };
  struct Active {
    PM_DLObject* object;
    bool first;
  };
  std::vector<Active> active;
  for (int32_t y = 0; y < page->height; ++y) {
    // Newest first in the list; the order of painting comes from the flags.
    int guard = 0;
    for (PM_DLRef ref = table->heads[y]; ref != PM_DLREF_NONE;) {
      // The object header plus four payload bytes must lie in memory.
      if (!inMemory(ref, sizeof(PM_DLObject) + 4)) return fail("object reference out of memory");
      if (++guard > 10000000) return fail("list does not end");
      PM_DLObject* object = PM_PageDescriptor_Object(page, ref);
      uint32_t kind = object->flags & PM_DLOBJ_KIND_MASK;
      if (kind > PM_DLOBJ_SPANS) return fail("unknown kind");
      // Flag bits 2 and 3 must be clear, and the low two bits must not both be set.
      if ((object->flags & 0x0C) != 0 || (object->flags & 3) == 3) return fail("bad flag bits");
      // Other kinds count lines done in a (starting at 0) out of b lines. A span list instead uses
      // a as its data length and b as its read position, starting at 0.
      if (kind != PM_DLOBJ_SPANS) {
        if (object->b == 0) return fail("object of no lines");
        if (y + object->b > page->height && !allowPastLastLine)
          return fail("object runs past the last line");
        if (object->a != 0) return fail("lines done not 0");
      } else if (object->b != 0) {
        return fail("read position not 0");
      }
      if ((object->flags & PM_DLOBJ_RASTER) && !inMemory(object->value, 8))
        return fail("raster reference out of memory");
      objectsByKind_[kind]++;
      // New objects follow the ones still active from earlier lines; Paint takes the painting
      // order from PM_DLObject_Order, not from this order.
      active.push_back({object, true});
      ref = object->next;
    }
    for (size_t i = 0; i < active.size();) {
      PM_DLObject* o = active[i].object;
      uint8_t* payload = PM_DLObject_Payload(o);
      bool done = false;
      switch (o->flags & PM_DLOBJ_KIND_MASK) {
        case PM_DLOBJ_RUN: {
          PM_DLRunPayload run;
          std::memcpy(&run, payload, sizeof(run));
          // A run object gives the same span on each of its b lines.
          spans_.push_back({y, run.x0, run.x1, o});
          done = ++o->a >= o->b;
          break;
        }
        case PM_DLOBJ_EDGE: {
          PM_DLEdgePayload e;
          std::memcpy(&e, payload, sizeof(e));
          int32_t next = step(e.x, e.dx);
          // The span reaches from the edge's pixel on this line to its pixel on the next, ordered
          // so that a leftward edge still gives x0 <= x1. For example, x = 10.0 and dx = -2.5
          // gives [7,10].
          int32_t a = pixelOf(e.x), b = pixelOf(next);
          spans_.push_back({y, std::min(a, b), std::max(a, b), o});
          e.x = next;
          std::memcpy(payload, &e, sizeof(e));
          done = ++o->a >= o->b;
          break;
        }
        case PM_DLOBJ_TRAPEZOID_FLOOR:
        case PM_DLOBJ_TRAPEZOID: {
          PM_DLTrapezoidPayload t;
          std::memcpy(&t, payload, sizeof(t));
          bool floorKind = (o->flags & PM_DLOBJ_KIND_MASK) == PM_DLOBJ_TRAPEZOID_FLOOR;
          int32_t left = floorKind ? pixelOf(t.x0) : roundHalfOf(t.x0);
          // Round-half excludes the rounded right end, so [20.0, 30.0] gives [20,29]. A line where
          // left > right paints nothing but still counts as done.
          int32_t right = floorKind ? pixelOf(t.x1) : roundHalfOf(t.x1) - 1;
          if (left <= right) spans_.push_back({y, left, right, o});
          t.x0 = step(t.x0, t.dx0);
          t.x1 = step(t.x1, t.dx1);
          std::memcpy(payload, &t, sizeof(t));
          done = ++o->a >= o->b;
          break;
        }
        case PM_DLOBJ_SPANS:
          if (!readSpans(o, active[i].first, y)) return false;
          // The span list is done once its read position reaches the data length.
          done = o->b >= o->a;
          break;
      }
      active[i].first = false;
      // Erasing keeps the order of the rest, and i stays put to visit the object that moved into
      // slot i.
      if (done)
        active.erase(active.begin() + static_cast<ptrdiff_t>(i));
      else
        ++i;
    }
  }
  if (allowPastLastLine) return true;
  // Reports the first unfinished object only, with a message chosen by its kind.
  for (const Active& a : active)
    if ((a.object->flags & PM_DLOBJ_KIND_MASK) == PM_DLOBJ_SPANS)
      return fail("span list has codes left after the last line");
    else
      return fail("object not finished at the last line");
  return true;
}

namespace {

bool patternColour(const PM_DLPatternRaster* p, int32_t x, int32_t y, uint32_t* colour) {
  if (p->width == 0 || p->height == 0) return false;
  // A y above the origin is shifted up by one period; for example, height 8, originY 3 and y = 1
  // gives row 6.
  int32_t row = y < p->originY ? y + p->height - p->originY : (y - p->originY) % p->height;
  int32_t col = x < p->originX ? x + p->width - p->originX : (x - p->originX) % p->width;
  size_t index = static_cast<size_t>(row) * p->width + col;
  auto rgb = [](const uint8_t* c) {
    return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
  };
  // Cell patterns store four bytes per cell and paint the first three as RGB. The other kinds
  // store one byte per cell, where 0xFF picks colourA; a mask pattern leaves its other cells
  // unpainted.
  if (p->patternKind == PM_PATTERN_CELLS) {
    *colour = rgb(p->cells + index * 4);
    return true;
  }
  bool set = p->cells[index] == 0xFF;
  if (p->patternKind == PM_PATTERN_MASK && !set) return false;
  *colour = rgb(set ? p->colourA : p->colourB);
  return true;
}

}  // namespace

TestBitmap DLTestReader::Paint(uint32_t background, const RasterColour& raster) const {
  TestBitmap bitmap(page_ != nullptr ? page_->width : 0, page_ != nullptr ? page_->height : 0,
                    background);
  std::vector<const DLReadSpan*> order;
  order.reserve(spans_.size());
  for (const DLReadSpan& s : spans_) order.push_back(&s);
  // A stable sort keeps spans of equal order in the order they were read.
  std::stable_sort(order.begin(), order.end(), [](const DLReadSpan* a, const DLReadSpan* b) {
    return PM_DLObject_Order(a->object) < PM_DLObject_Order(b->object);
  });
  for (const DLReadSpan* s : order) {
    // Lines off the page are skipped and x is clipped to the page, since spans are stored
    // unclipped.
    if (s->y < 0 || s->y >= bitmap.height) continue;
    const PM_DLObject* o = s->object;
    for (int32_t x = std::max(s->x0, 0); x <= std::min(s->x1, bitmap.width - 1); ++x) {
      uint32_t& pixel = bitmap.at(x, s->y);
      if (o->flags & PM_DLOBJ_RASTER) {
        const void* record = PM_DL_Pointer(page_->base, o->value);
        uint32_t colour;
        if (raster) {
          if (raster(o, record, x, s->y, &colour)) pixel = colour;
        } else if (static_cast<const uint8_t*>(record)[0] == PM_DLRASTER_PATTERN) {
          if (patternColour(static_cast<const PM_DLPatternRaster*>(record), x, s->y, &colour))
            pixel = colour;
        } else {
          pixel = 0xFF000000u | (o->value & 0xFFFFFF);
        }
        continue;
      }
      uint8_t c[4];
      // The colour word's bytes are taken in memory order. Ink output copies all four bytes;
      // otherwise the first three are the source RGB and the fourth is the code applied over
      // whatever lies beneath.
      std::memcpy(c, &o->value, 4);
      if (page_->outputKind == PM_OUTPUT_KIND_INK) {
        pixel = static_cast<uint32_t>(c[0]) << 24 | static_cast<uint32_t>(c[1]) << 16 |
                static_cast<uint32_t>(c[2]) << 8 | c[3];
      } else {
        uint32_t source =
            static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
        pixel = TestRop(c[3], source, pixel);
      }
    }
  }
  return bitmap;
}
