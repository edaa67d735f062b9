/*
 * Parses a big-endian span dump into pages, lines and spans, then answers pixel, tag and row
 * queries from those spans. A Cursor holds the read position, and ReadSpanDump asks has() before
 * every read. At the first broken rule it returns with ok false, the pages read so far, and an
 * error naming the cause and the byte offset. The accessors rely on the reader's check that each
 * line's spans tile the width in x order.
 */
#include "support/SpanDumpReader.h"

#include <cstring>

namespace {

class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& b) : b_(b) {}
  // The reads below do no bounds checks of their own, so has(n) must come first.
  bool has(size_t n) const { return at_ + n <= b_.size(); }
  bool atEnd() const { return at_ == b_.size(); }
  size_t at() const { return at_; }
  // Most significant byte first: 00 00 01 02 gives 258.
  int32_t word() {
    const uint32_t w = static_cast<uint32_t>(b_[at_]) << 24 | static_cast<uint32_t>(b_[at_ + 1]) << 16 |
                       static_cast<uint32_t>(b_[at_ + 2]) << 8 | b_[at_ + 3];
    at_ += 4;
    return static_cast<int32_t>(w);
  }
  void bytes(uint8_t* out, size_t n) {
    std::memcpy(out, b_.data() + at_, n);
    at_ += n;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
};

}  // namespace

// Binary search for the last span with x0 <= x; spans start at 0 and follow one another without
// gaps, so that span holds x.
const DumpSpan& DumpPage::spanAt(int32_t x, int32_t y) const {
  const std::vector<DumpSpan>& spans = lines[static_cast<size_t>(y)].spans;
  size_t lo = 0, hi = spans.size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (spans[mid].x0 <= x)
      lo = mid;
    else
      hi = mid;
  }
  return spans[lo];
}

const uint8_t* DumpPage::pixel(int32_t x, int32_t y) const {
  const DumpSpan& s = spanAt(x, y);
  // Bit 7 marks a literal span, whose pixels sit in the line's buffer at x times bytes per pixel.
  if ((s.flags & 0x80) != 0)
    return lines[static_cast<size_t>(y)].pixels.data() + static_cast<size_t>(x) * bytesPerPixel();
  return s.colour;
}

int32_t DumpPage::tagClass(int32_t x, int32_t y) const {
  return static_cast<int32_t>(spanAt(x, y).flags & 3);
}

std::vector<uint8_t> DumpPage::row(int32_t y) const {
  const int32_t bpp = bytesPerPixel();
  std::vector<uint8_t> out(static_cast<size_t>(width) * bpp);
  const DumpLine& line = lines[static_cast<size_t>(y)];
  for (const DumpSpan& s : line.spans)
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      const uint8_t* p = (s.flags & 0x80) != 0 ? line.pixels.data() + static_cast<size_t>(x) * bpp
                                                : s.colour;
      std::memcpy(out.data() + static_cast<size_t>(x) * bpp, p, static_cast<size_t>(bpp));
    }
  return out;
}

std::vector<uint8_t> DumpPage::tagRow(int32_t y) const {
  std::vector<uint8_t> out(static_cast<size_t>(width));
  for (const DumpSpan& s : lines[static_cast<size_t>(y)].spans)
    for (int32_t x = s.x0; x <= s.x1; ++x) out[static_cast<size_t>(x)] = s.flags & 3;
  return out;
}

SpanDump ReadSpanDump(const std::vector<uint8_t>& bytes, int32_t lastPage) {
  SpanDump dump;
  Cursor c(bytes);
  auto fail = [&](const std::string& why) {
    dump.error = why + " at byte " + std::to_string(c.at());
    return dump;
  };
  // The job opens with the word -1 (bytes FF FF FF FF), followed by the x and y resolutions.
  if (!c.has(12) || c.word() != -1) return fail("no job start");
  dump.xResolution = c.word();
  dump.yResolution = c.word();
  while (!c.atEnd()) {
    // With lastPage 2, pages 0, 1 and 2 are kept, and the loop stops once three are held.
    if (lastPage >= 0 && static_cast<int32_t>(dump.pages.size()) > lastPage) break;
    if (!c.has(4 * 7 + 4 * 20)) return fail("short pass words");
    DumpPage page;
    for (int32_t& w : page.format) w = c.word();
    page.width = c.word();
    page.height = c.word();
    page.tagBits = c.word();
    for (auto& box : page.boxes)
      for (int32_t& w : box) w = c.word();
    const int32_t bpp = page.bytesPerPixel();
    if (page.width <= 0 || page.height <= 0 || bpp < 1 || bpp > 4)
      return fail("bad pass words");
    // Pixel buffers are padded to a multiple of four bytes: width 5 at 3 bytes per pixel is 15
    // bytes, stored as 16.
    const size_t lineBytes = (static_cast<size_t>(page.width) * bpp + 3) / 4 * 4;
    page.lines.resize(static_cast<size_t>(page.height));
    for (DumpLine& line : page.lines) {
      if (!c.has(8)) return fail("short line");
      const int32_t count = c.word();
      line.pixelData = c.word();
      // A line has at least one span and at most one per pixel, each entry 16 bytes.
      if (count <= 0 || count > page.width || !c.has(16 * static_cast<size_t>(count)))
        return fail("bad span count");
      line.spans.resize(static_cast<size_t>(count));
      int32_t next = 0;
      bool literal = false;
      for (DumpSpan& s : line.spans) {
        s.flags = static_cast<uint32_t>(c.word());
        s.x0 = c.word();
        s.x1 = c.word();
        c.bytes(s.colour, 4);
        // Each span must begin right after the previous one and end inside the width.
        if (s.x0 != next || s.x1 < s.x0 || s.x1 >= page.width)
          return fail("spans do not cover the line");
        next = s.x1 + 1;
        literal = literal || (s.flags & 0x80) != 0;
      }
      if (next != page.width) return fail("spans end before the width");
      if (literal && line.pixelData == 0) return fail("literal span without pixels");
      // The buffer follows whenever its flag is set, even on a line of solid spans only.
      if (line.pixelData != 0) {
        if (!c.has(lineBytes)) return fail("short pixel buffer");
        line.pixels.resize(lineBytes);
        c.bytes(line.pixels.data(), lineBytes);
      }
    }
    dump.pages.push_back(std::move(page));
  }
  dump.ok = true;
  return dump;
}
