/*
 * Decodes one coded page for the tests. Bits reads the stream most significant bit first, starting
 * at a byte offset. readSymbol, readRunLength and readResidual each decode one of the three codes.
 * ReadOmbaCode rebuilds each line in cur from the line before it, held in ref, using literals
 * coded as residuals and runs taken from a move-to-front list of five predictors; a run may carry
 * over into the lines after it. After the last line it expects an end escape, then 1 bits up to a
 * byte boundary, then, in plane form, 0xFF bytes up to a multiple of four. Any error returns the
 * page with ok false and a message.
 */
#include "support/OmbaCodeReader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int64_t LONGEST_CHUNK = 17057;

class Bits {
 public:
  // b_ is a reference, so the vector must outlive the reader.
  Bits(const std::vector<uint8_t>& b, size_t offset) : b_(b), byte_(offset) {}
  uint32_t bit() {
    uint32_t v = 0;
    // Reads past the end give 0 and are counted, so the decoder can check missing() once per
    // symbol rather than on each bit.
    if (byte_ < b_.size())
      v = b_[byte_] >> (7 - bit_) & 1u;
    else
      ++missing_;
    if (++bit_ == 8) {
      bit_ = 0;
      ++byte_;
    }
    return v;
  }
  uint32_t bits(int32_t n) {
    uint32_t v = 0;
    // Bits are taken most significant first: reading 1, 0 and 1 gives 5.
    for (int32_t i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  // Skips to the next byte boundary; the skipped bits must be 1.
  bool align() {
    bool ones = true;
    while (bit_ != 0) ones = bit() == 1 && ones;
    return ones;
  }
  size_t byte() const { return byte_; }
  int64_t missing() const { return missing_; }

 private:
  const std::vector<uint8_t>& b_;
  size_t byte_;
  int32_t bit_ = 0;
  int64_t missing_ = 0;
};

// Symbols of the order table: 0 literal, 1-5 runs, 6 escape.
int32_t readSymbol(Bits& r, int32_t row) {
  // The codes are 0, 10, 110 and 111 followed by two bits, giving symbols 3 to 6. The table row
  // swaps the first two codes: in row 0, 0 is a run at the list's front and 10 is a literal; in
  // row 1 it is the other way round.
  if (r.bit() == 0) return row == 0 ? 1 : 0;
  if (r.bit() == 0) return row == 0 ? 0 : 1;
  if (r.bit() == 0) return 2;
  return 3 + static_cast<int32_t>(r.bits(2));
}

int64_t readRunLength(Bits& r) {
  // Lengths: 00 gives 1; 01b gives 2–3; 100b gives 4–5; 101bb gives 6–9; 110 with four bits gives
  // 10–25; 111 with a class and its extra bits gives the rest. The classes follow on without gaps,
  // from 26 up to 674 + 2^14 − 1 = 17057, which equals LONGEST_CHUNK.
  const uint32_t head = r.bits(2);
  if (head == 0) return 1;
  if (head == 1) return 2 + r.bit();  // 010, 011
  const uint32_t third = r.bit();
  if (head == 2) return third == 0 ? 4 + r.bits(1) : 6 + r.bits(2);  // 100, 101
  if (third == 0) return 10 + r.bits(4);                               // 110
  static constexpr int32_t BASES[8] = {26, 34, 42, 50, 66, 98, 162, 674};
  static constexpr int32_t EXTRA[8] = {3, 3, 3, 4, 5, 6, 9, 14};
  const uint32_t cls = r.bits(3);
  return BASES[cls] + r.bits(EXTRA[cls]);
}

uint8_t readResidual(Bits& r) {
  // Prefixes 000, 001 and 010 give 0, +1 and −1. The others are followed by a sign bit and
  // magnitude bits. For example, 101, then 1, then 010 gives −(8 + 2) = −10, which is stored as
  // the byte 246.
  const uint32_t prefix = r.bits(3);
  int32_t s = 0;
  switch (prefix) {
    case 0: s = 0; break;
    case 1: s = 1; break;
    case 2: s = -1; break;
    default: {
      int32_t base = 0, extra = 0;
      if (prefix == 3) {
        base = 2;
        extra = 1;
      } else if (prefix == 4) {
        base = 4;
        extra = 2;
      } else if (prefix == 5) {
        base = 8;
        extra = 3;
      } else if (prefix == 6) {
        base = 16;
        extra = 5;
      } else if (r.bit() == 0) {
        base = 48;
        extra = 5;
      } else {
        base = 80;
        extra = 6;
      }
      const uint32_t negative = r.bit();
      const int32_t magnitude = base + static_cast<int32_t>(r.bits(extra));
      s = negative != 0 ? -magnitude : magnitude;
    }
  }
  return static_cast<uint8_t>(s);
}

struct Pixel {
  std::array<uint8_t, 4> v{};
  uint8_t tag = 0;
};

}  // namespace

OmbaCodePage ReadOmbaCode(const std::vector<uint8_t>& bytes, size_t offset,
                          const OmbaCodeSetup& setup) {
  OmbaCodePage page;
  const int32_t w = setup.width, h = setup.height;
  page.width = w;
  page.height = h;
  const int32_t coded = setup.planeForm ? 1 : setup.components;
  page.valueBytes = coded;
  Bits r(bytes, offset);
  auto fail = [&](const std::string& why, int32_t x, int32_t y) {
    page.error = why + " at line " + std::to_string(y) + ", pixel " + std::to_string(x) +
                 ", byte " + std::to_string(r.byte());
    return page;
  };
  Pixel sentinel;
  // The sentinel stands for every pixel off the line's ends and for the line above the first.
  const uint8_t sentinelByte = setup.components == 1 || setup.planeForm ? 0 : 255;
  sentinel.v.fill(sentinelByte);
  // Tag class 2 (tag byte 0xFF) with a tag, class 3 (0x00) without; a
  // one-component pixel's sentinel is class 0.
  sentinel.tag = setup.tagMode == 8 && setup.components != 1 ? 0xFF : 0x00;
  std::vector<Pixel> ref(static_cast<size_t>(w), sentinel), cur(static_cast<size_t>(w));
  // This is the initial order of the predictor list; moves to the front persist across lines.
  int32_t list[5] = {0, 2, 1, 3, 4};
  // e shifts a run's position by one right after a run shorter than the longest; row selects the
  // symbol table.
  int32_t e = 0, row = 0;
  // pending holds the part of a run that goes past the current line.
  int64_t pending = 0;
  // The ids are 0 for left on this line, 1 for up-left, 2 for up, and 3 for up-right. Id 4 is two
  // to the right on the line above, or eight to the left on this line for one component.
  const auto predicted = [&](int32_t id, int32_t x) -> const Pixel& {
    switch (id) {
      case 0: return x >= 1 ? cur[x - 1] : sentinel;
      case 1: return x >= 1 ? ref[x - 1] : sentinel;
      case 2: return ref[x];
      case 3: return x + 1 < w ? ref[x + 1] : sentinel;
      default:
        if (setup.components == 1) return x >= 8 ? cur[x - 8] : sentinel;
        return x + 2 < w ? ref[x + 2] : sentinel;
    }
  };
  // The three extra bytes let the last pixel's four-byte store fit.
  page.values.resize(static_cast<size_t>(w) * h * coded + 3);
  page.tags.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    int32_t x = 0;
    // A run of n pixels with the predictor at the list's front: a left run
    // repeats one pixel, the others copy the reference line where it lies
    // inside the page.
    const auto copy = [&](int64_t n) {
      const int32_t id = list[0];
      const int32_t end = x + static_cast<int32_t>(n);
      if (id == 0) {
        const Pixel p = x >= 1 ? cur[x - 1] : sentinel;
        std::fill(cur.begin() + x, cur.begin() + end, p);
        x = end;
        return;
      }
      const int32_t offset = id == 1 ? -1 : id == 2 ? 0 : id == 3 ? 1 : setup.components == 1 ? -8 : 2;
      // This predictor reads the line being written, so it copies one pixel at a time, and pixels
      // copied earlier in the run feed later ones.
      if (id == 4 && setup.components == 1) {
        for (; x < end; ++x) cur[x] = predicted(id, x);
        return;
      }
      // Positions left of the page, and from w − offset on, take the sentinel.
      for (; x < end && x + offset < 0; ++x) cur[x] = sentinel;
      const int32_t inside = std::min(end, w - offset);
      if (x < inside) {
        std::copy(ref.begin() + x + offset, ref.begin() + inside + offset, cur.begin() + x);
        x = inside;
      }
      for (; x < end; ++x) cur[x] = sentinel;
    };
    if (pending > 0) {
      // A carried run fills at most one line. For example, with w = 100, a pending count of 250
      // fills two whole lines and then the first 50 pixels of a third.
      const int64_t n = pending < w ? pending : w;
      copy(n);
      pending -= n;
    }
    while (x < w) {
      const int32_t symbol = readSymbol(r, row);
      if (symbol == 0) {
        const Pixel& left = x >= 1 ? cur[x - 1] : sentinel;
        Pixel p = left;
        // Whether the tag's residual comes before or after the value residuals depends on
        // tagFirst.
        if (setup.tagMode == 8 && setup.tagFirst) p.tag = static_cast<uint8_t>(left.tag + readResidual(r));
        for (int32_t c = 0; c < coded; ++c) p.v[c] = static_cast<uint8_t>(left.v[c] + readResidual(r));
        if (setup.tagMode == 8 && !setup.tagFirst) p.tag = static_cast<uint8_t>(left.tag + readResidual(r));
        cur[x++] = p;
        // A literal clears the shift, so the next run symbol counts from the list's front again.
        e = 0;
        ++page.literals;
      } else if (symbol <= 5) {
        const int64_t n = readRunLength(r);
        const int32_t position = symbol + e;  // 1-based
        // After a short run, symbol 5 gives position 6, which lies outside the list.
        if (position > 5) return fail("run beyond the predictor list", x, y);
        const int32_t id = list[position - 1];
        // The chosen predictor moves to the front and the ones ahead of it move back by one.
        for (int32_t k = position - 1; k > 0; --k) list[k] = list[k - 1];
        list[0] = id;
        const int64_t fits = n < w - x ? n : w - x;
        copy(fits);
        pending = n - fits;
        // Only a run of the longest length, 17057, leaves the shift off, since such a run may
        // continue with another.
        e = n < LONGEST_CHUNK ? 1 : 0;
        ++page.runs;
      } else if (r.bit() == 0) {
        // An escape followed by 0 switches the table. Followed by 1 and 11 it ends the page, which
        // is an error here, before the last line.
        row = 1 - row;
      } else {
        if (r.bits(2) != 3) return fail("invalid escape", x, y);
        return fail("page ends early", x, y);
      }
      if (r.missing() > 0) return fail("stream ends", x, y);
    }
    uint8_t* values = page.values.data() + static_cast<size_t>(y) * w * coded;
    uint8_t* tags = page.tags.data() + static_cast<size_t>(y) * w;
    // Four bytes stored a pixel, each store overwriting the spare bytes of the
    // one before (values has three bytes to spare at its end).
    for (int32_t i = 0; i < w; ++i, values += coded) {
      std::memcpy(values, cur[i].v.data(), 4);
      tags[i] = cur[i].tag;
    }
    // The line just finished becomes the reference for the next one.
    std::swap(ref, cur);
  }
  if (pending > 0) return fail("a run goes past the page", 0, h);
  // The end of the page, after any table switches.
  for (;;) {
    // After the last line only escapes may follow; any table switches come before the end code.
    if (readSymbol(r, row) != 6) return fail("no end of page", 0, h);
    if (r.bit() == 0) {
      row = 1 - row;
      continue;
    }
    if (r.bits(2) != 3) return fail("invalid escape at the end", 0, h);
    break;
  }
  if (!r.align()) return fail("fill bits not 1", 0, h);
  if (r.missing() > 0) return fail("stream ends before the end of page", 0, h);
  // The count runs from offset up to and including the byte that holds the fill bits.
  page.bytesRead = r.byte() - offset;
  if (setup.planeForm) {
    // In plane form the stream is padded with 0xFF bytes to a multiple of four bytes from offset.
    while (page.bytesRead % 4 != 0) {
      if (offset + page.bytesRead >= bytes.size() || bytes[offset + page.bytesRead] != 0xFF)
        return fail("plane stream not filled to four bytes", 0, h);
      ++page.bytesRead;
    }
  }
  page.ok = true;
  return page;
}
