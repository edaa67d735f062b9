/*
 * Keeps two lines of units (current and previous) in one storage block, with an optional raw pixel
 * line after them, and converts between raw lines and unit lines by sample pattern.
 * InImageBuffer::read_line takes a raw line from the callback, applies the optional colour
 * transform and packs pixels into units. OutImageBuffer::write_line unpacks units into raw pixels,
 * reverses the transform and hands the line to the callback. A call with part 0 swaps current and
 * previous: read_line swaps first, starting a new unit line, while write_line swaps last, ending
 * one. For patterns that span two raw lines, read_line sums each unit's values over two calls.
 */
#include "omba/ImageBuffer.h"

#include <cstring>

#include "omba/Errors.h"

namespace omba {

namespace {

// Spacing in units: LEFT_MARGIN units sit before slot a, GAP units between the slots, and TAIL
// units between slot b and the raw area.
constexpr int LEFT_MARGIN = 32;
constexpr int GAP = 35;
constexpr int TAIL = 3;

// Chroma bytes are two's complement values; s8 reads them as signed.
int8_t s8(uint8_t v) { return static_cast<int8_t>(v); }
uint8_t u8(int v) { return static_cast<uint8_t>(v); }
uint8_t clamp255(int v) { return u8(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Byte positions inside a raw pixel and a unit.
struct Layout {
  int colours;     // colour bytes of a raw pixel
  int raw_pixel;   // raw pixel bytes
  int raw_colour;  // offset of the first colour byte in a raw pixel
  int raw_tag;     // offset of the tag byte in a raw pixel (-1: none)
  int group;       // pixel group bytes
  int data;        // offset of the first data byte in a unit
  int tag;         // offset of the tag byte in a unit (-1: none)
};

// Example: 24 bits and a tag placed first give a raw pixel [T C0 C1 C2] with raw_colour 1 and
// raw_tag 0. With the tag last, raw_tag is 3. A unit group of 4 bytes then has its tag at offset
// 3.
Layout layout_of(const Info& info, int group) {
  Layout l{};
  const bool tag = info.tag_bits != 0;
  l.colours = (info.bits + 7) / 8;
  l.raw_pixel = info.raw_pixel_bytes();
  l.raw_colour = tag && info.tag_first ? 1 : 0;
  l.raw_tag = tag ? (info.tag_first ? 0 : l.colours) : -1;
  l.group = group;
  l.data = tag && info.tag_first ? 1 : 0;
  l.tag = tag ? (info.tag_first ? 0 : group - 1) : -1;
  return l;
}

}  // namespace

int64_t ImageBuffer::storage_bytes(int64_t unit_line_bytes, int unit, bool raw_area, int raw_line,
                                   int raw_pixel) {
  // Example: unit 4 and 100 units give a 400-byte line. Slot a starts at 128 and slot b at 128 +
  // 400 + 140 = 668. The raw area starts at 668 + 400 + 12 = 1080, exactly 2 * (400 + 35 * 4). The
  // raw area adds raw_line plus one raw_pixel, room for the duplicated last pixel.
  int64_t bytes = 2 * (unit_line_bytes + GAP * int64_t{unit});
  if (raw_area) bytes += raw_line + raw_pixel;
  return bytes;
}

ImageBuffer::ImageBuffer(const Info& info, int unit, bool raw_area)
    : Buffer(info, static_cast<int>(storage_bytes(int64_t{unit} * info.units, unit, raw_area,
                                                   info.raw_line_bytes(),
                                                   info.raw_pixel_bytes()))),
      unit_(unit),
      group_(info.group_bytes),
      units_(info.units),
      unit_line_bytes_(unit * info.units),
      has_raw_(raw_area),
      slot_a_(nullptr),
      slot_b_(nullptr),
      current_(nullptr),
      previous_(nullptr),
      raw_(nullptr),
      initial_unit_{} {
  const bool tag = info.tag_bits != 0;
  // The initial unit repeats initial_colour in each group byte (at most 8), then puts initial_tag
  // in the tag position.
  for (int k = 0; k < group_ && k < 8; ++k) initial_unit_[k] = info.initial_colour;
  if (tag) initial_unit_[info.tag_first ? 0 : group_ - 1] = info.initial_tag;
  // If allocation failed, every line pointer stays null, and each method returns early on a null
  // storage_.
  if (storage_ == nullptr) return;
  slot_a_ = storage_ + LEFT_MARGIN * unit_;
  slot_b_ = slot_a_ + unit_line_bytes_ + GAP * unit_;
  current_ = slot_a_;
  previous_ = slot_b_;
  // Without a raw area the raw bytes alias the current unit line, so callbacks read and write the
  // units in place.
  raw_ = raw_area ? slot_b_ + unit_line_bytes_ + TAIL * unit_ : current_;
}

void ImageBuffer::fill_units() {
  if (storage_ == nullptr) return;
  const int64_t bytes = 2 * (int64_t{unit_line_bytes_} + GAP * unit_);
  // Copies the initial unit over all storage except the raw area: margin, both slots, the gap and
  // the tail.
  for (int64_t at = 0; at < bytes; at += unit_) std::memcpy(storage_ + at, initial_unit_, unit_);
}

void ImageBuffer::fill_bytes() {
  if (storage_ == nullptr) return;
  const int64_t bytes = 2 * (int64_t{unit_line_bytes_} + GAP * unit_);
  // When the group fills the whole unit, a plain memset covers everything.
  if (group_ >= unit_) {
    std::memset(storage_, initial_unit_[0], static_cast<size_t>(bytes));
    return;
  }
  uint8_t pattern[8] = {};
  // Otherwise each unit becomes group copies of the first initial byte followed by zeros. Example:
  // group 3, unit 4 gives [v v v 0].
  std::memset(pattern, initial_unit_[0], static_cast<size_t>(group_));
  for (int64_t at = 0; at < bytes; at += unit_) std::memcpy(storage_ + at, pattern, unit_);
}

void ImageBuffer::swap_lines() {
  uint8_t* t = current_;
  current_ = previous_;
  previous_ = t;
  // raw_ follows current_ when there is no separate area, so it keeps aliasing the line being
  // filled.
  if (!has_raw_) raw_ = current_;
}

// Transform 1 takes bytes as (r, g, b) and other values as (b, g, r). Each output is fixed-point
// at scale 4096 (>> 12) with +2047 rounding, and the two chroma results wrap into bytes as signed
// values. Example: r = g = b = 100 gives Y 100 and both chroma 0.
void forward_transform(uint8_t* pixels, int count, int stride, int offset, int transform) {
  for (int i = 0; i < count; ++i) {
    uint8_t* p = pixels + int64_t{i} * stride + offset;
    const int r = transform == 1 ? p[0] : p[2];
    const int g = p[1];
    const int b = transform == 1 ? p[2] : p[0];
    p[0] = u8((1225 * r + 2404 * g + 467 * b + 2047) >> 12);
    p[1] = u8((2048 * b - 691 * r - 1357 * g + 2047) >> 12);
    p[2] = u8((2048 * r - 1715 * g - 333 * b + 2047) >> 12);
  }
}

// Reverses forward_transform, clamping each channel to 0..255. Example: Y 100 with chroma 0 and 0
// gives 100, 100, 100. Transform 1 writes (r, g, b) and any other value writes (b, g, r).
void inverse_transform(uint8_t* pixels, int count, int stride, int offset, int transform) {
  for (int i = 0; i < count; ++i) {
    uint8_t* p = pixels + int64_t{i} * stride + offset;
    const int y = p[0];
    const int cb = s8(p[1]);
    const int cr = s8(p[2]);
    const uint8_t r = clamp255(y + ((5743 * cr + 2047) >> 12));
    const uint8_t g = clamp255(y + ((2047 - 1410 * cb - 2925 * cr) >> 12));
    const uint8_t b = clamp255(y + ((7258 * cb + 2047) >> 12));
    p[0] = transform == 1 ? r : b;
    p[1] = g;
    p[2] = transform == 1 ? b : r;
  }
}

void InImageBuffer::read_line(int part) {
  if (storage_ == nullptr) return;
  // The swap at part 0 makes the line just finished the previous one, before this line overwrites
  // the other slot.
  if (part == 0) swap_lines();
  const Layout l = layout_of(info_, group_);
  const int width = info_.width;
  uint8_t* raw = has_raw_ ? raw_ : current_;
  // A negative part reads nothing and packs the raw bytes already held.
  if (part >= 0) {
    const int n = info_.raw_line_bytes();
    // The callback must deliver exactly one raw line. Otherwise error 21 is set and the units are
    // left unpacked.
    const int got = callback_ != nullptr ? callback_(raw, n, user_) : -1;
    if (got != n) {
      report(info_.status, ERR_IN_CALLBACK);
      return;
    }
    // The last pixel once more behind the line, so that an odd width merges
    // it with itself (only needed, and only room for it, in a raw area).
    int count = width;
    if (has_raw_ && width > 0) {
      std::memcpy(raw + n, raw + n - l.raw_pixel, static_cast<size_t>(l.raw_pixel));
      ++count;
    }
    // The transform covers the duplicated pixel too, so both copies match.
    if (info_.transform != 0) forward_transform(raw, count, l.raw_pixel, l.raw_colour,
                                                info_.transform);
  }
  const int u = unit_;
  const int g = group_;
  uint8_t* cur = current_;
  const bool first = part == 0;
  auto px = [&](int i) { return raw + int64_t{i} * l.raw_pixel; };
  auto unit_at = [&](int i) { return cur + int64_t{i} * u; };
  // Only the first part clears a unit, because patterns that span two lines add the second part
  // into it.
  auto start_unit = [&](uint8_t* d) {
    if (first) std::memset(d, 0, static_cast<size_t>(u));
  };
  auto put_tag = [&](uint8_t* d, const uint8_t* s) {
    if (l.tag >= 0) d[l.tag] = s[l.raw_tag];
  };
  const int c = l.colours;
  const int rc = l.raw_colour;
  const int dd = l.data;
  switch (info_.sample_pattern()) {
    case 17:
    case 273:
    case 529:
      if (!has_raw_) {
        if (u > g) {
          // The loop runs backwards because raw groups lie packed at the group stride inside the
          // same line. Moving the last one first means no group is overwritten before it moves.
          // Example: g 3, u 4: group 2 moves from 6 to 8, then group 1 from 3 to 4.
          for (int i = units_ - 1; i >= 0; --i) {
            std::memmove(cur + int64_t{i} * u, cur + int64_t{i} * g, static_cast<size_t>(g));
            std::memset(cur + int64_t{i} * u + g, 0, static_cast<size_t>(u - g));
          }
        }
      } else {
        for (int i = 0; i < units_; ++i) {
          std::memset(unit_at(i), 0, static_cast<size_t>(u));
          std::memcpy(unit_at(i), raw + int64_t{i} * g, static_cast<size_t>(g));
        }
      }
      break;
    case 18:
      for (int i = 0; i < units_; ++i) {
        uint8_t* d = unit_at(i);
        const uint8_t* s = px(i);
        start_unit(d);
        // Each part adds half of each colour byte, so the unit ends with the sum of two halves.
        // Example: 100 then 51 gives 50 + 25 = 75. The tag comes from the first part only.
        for (int k = 0; k < c; ++k) d[dd + k] = u8(d[dd + k] + (s[rc + k] >> 1));
        if (first) put_tag(d, s);
      }
      break;
    case 33:
      for (int j = 0; j < units_; ++j) {
        uint8_t* d = unit_at(j);
        const uint8_t* a = px(2 * j);
        const uint8_t* b = px(2 * j + 1);
        start_unit(d);
        // Averages two side-by-side pixels in one call. Example: 10 and 13 give 11. The tag comes
        // from the left pixel.
        for (int k = 0; k < c; ++k) d[dd + k] = u8((a[rc + k] + b[rc + k]) >> 1);
        put_tag(d, a);
      }
      break;
    case 34:
      for (int j = 0; j < units_; ++j) {
        uint8_t* d = unit_at(j);
        const uint8_t* a = px(2 * j);
        const uint8_t* b = px(2 * j + 1);
        start_unit(d);
        // Each part adds a quarter of its pixel pair, so two parts average four pixels.
        for (int k = 0; k < c; ++k) d[dd + k] = u8(d[dd + k] + ((a[rc + k] + b[rc + k]) >> 2));
        if (first) put_tag(d, a);
      }
      break;
    case 289:  // Y0 Y1 Cb Cr
      for (int j = 0; j < units_; ++j) {
        uint8_t* d = unit_at(j);
        const uint8_t* a = px(2 * j);
        const uint8_t* b = px(2 * j + 1);
        start_unit(d);
        d[dd] = a[rc];
        d[dd + 1] = b[rc];
        // Both luma values are kept, and chroma is averaged as signed bytes, truncating toward
        // zero. Example: -3 and 0 give -1.
        d[dd + 2] = u8((s8(a[rc + 1]) + s8(b[rc + 1])) / 2);
        d[dd + 3] = u8((s8(a[rc + 2]) + s8(b[rc + 2])) / 2);
        put_tag(d, a);
      }
      break;
    case 274:  // Ytop Ybottom Cb Cr
      for (int i = 0; i < units_; ++i) {
        uint8_t* d = unit_at(i);
        const uint8_t* s = px(i);
        start_unit(d);
        // Part 0 puts its luma at index 0 and the other part at index 1. Each part adds half its
        // chroma.
        d[dd + (first ? 0 : 1)] = s[rc];
        d[dd + 2] = u8(s8(d[dd + 2]) + s8(s[rc + 1]) / 2);
        d[dd + 3] = u8(s8(d[dd + 3]) + s8(s[rc + 2]) / 2);
        if (first) put_tag(d, s);
      }
      break;
    case 290:  // Y00 Y01 Y10 Y11 Cb Cr
      for (int j = 0; j < units_; ++j) {
        uint8_t* d = unit_at(j);
        const uint8_t* a = px(2 * j);
        const uint8_t* b = px(2 * j + 1);
        start_unit(d);
        // Part 0 fills luma 0 and 1, the other part luma 2 and 3. Chroma accumulates a quarter of
        // the four pixels.
        const int y = first ? 0 : 2;
        d[dd + y] = a[rc];
        d[dd + y + 1] = b[rc];
        d[dd + 4] = u8(s8(d[dd + 4]) + (s8(a[rc + 1]) + s8(b[rc + 1])) / 4);
        d[dd + 5] = u8(s8(d[dd + 5]) + (s8(a[rc + 2]) + s8(b[rc + 2])) / 4);
        if (first) put_tag(d, a);
      }
      break;
    case 545:  // (T0) Y0 Cb, (T1) Y1 Cr
      // Units come in pairs: the first carries pixel 2j's luma and the averaged Cb, the second
      // pixel 2j+1's luma and the averaged Cr.
      for (int j = 0; 2 * j < units_; ++j) {
        uint8_t* d0 = unit_at(2 * j);
        uint8_t* d1 = unit_at(2 * j + 1);
        const uint8_t* a = px(2 * j);
        const uint8_t* b = px(2 * j + 1);
        start_unit(d0);
        start_unit(d1);
        d0[dd] = a[rc];
        d0[dd + 1] = u8((s8(a[rc + 1]) + s8(b[rc + 1])) / 2);
        d1[dd] = b[rc];
        d1[dd + 1] = u8((s8(a[rc + 2]) + s8(b[rc + 2])) / 2);
        put_tag(d0, a);
        put_tag(d1, b);
      }
      break;
    case 530:  // (Ttop) Ytop Cb, (Tbottom) Ybottom Cr
      for (int i = 0; 2 * i < units_; ++i) {
        uint8_t* d0 = unit_at(2 * i);
        uint8_t* d1 = unit_at(2 * i + 1);
        const uint8_t* s = px(i);
        start_unit(d0);
        start_unit(d1);
        // Each part writes luma and tag into its own unit of the pair, while both parts add half
        // their Cb into the first unit and half their Cr into the second.
        uint8_t* d = first ? d0 : d1;
        d[dd] = s[rc];
        put_tag(d, s);
        d0[dd + 1] = u8(s8(d0[dd + 1]) + s8(s[rc + 1]) / 2);
        d1[dd + 1] = u8(s8(d1[dd + 1]) + s8(s[rc + 2]) / 2);
      }
      break;
    case 546:  // (Ttop) Y00 Y01 Cb, (Tbottom) Y10 Y11 Cr
      for (int j = 0; 2 * j < units_; ++j) {
        uint8_t* d0 = unit_at(2 * j);
        uint8_t* d1 = unit_at(2 * j + 1);
        const uint8_t* a = px(2 * j);
        const uint8_t* b = px(2 * j + 1);
        start_unit(d0);
        start_unit(d1);
        // Like the previous pattern, but each unit of the pair holds two side-by-side luma values
        // and chroma takes quarters.
        uint8_t* d = first ? d0 : d1;
        d[dd] = a[rc];
        d[dd + 1] = b[rc];
        put_tag(d, a);
        d0[dd + 2] = u8(s8(d0[dd + 2]) + (s8(a[rc + 1]) + s8(b[rc + 1])) / 4);
        d1[dd + 2] = u8(s8(d1[dd + 2]) + (s8(a[rc + 2]) + s8(b[rc + 2])) / 4);
      }
      break;
    // Error 20 is set for an unknown pattern and the units stay unpacked.
    default: report(info_.status, ERR_IN_PATTERN); break;
  }
}

void OutImageBuffer::write_line(int part) {
  if (storage_ == nullptr) return;
  const Layout l = layout_of(info_, group_);
  const int width = info_.width;
  const int g = group_;
  const uint8_t* cur = current_;
  uint8_t* raw = raw_;
  // With two-line sampling, a part other than 0 writes the top raw line and part 0 the bottom one,
  // after which the unit line is swapped out.
  const bool top = info_.v_sampling == 2 && part != 0;
  const bool bottom = info_.v_sampling == 2 && part == 0;
  auto px = [&](int i) { return raw + int64_t{i} * l.raw_pixel; };
  // Units are read at the group stride here, not the unit stride read_line packs at.
  auto unit_at = [&](int i) { return cur + int64_t{i} * g; };
  auto put_tag = [&](uint8_t* d, const uint8_t* s) {
    if (l.tag >= 0) d[l.raw_tag] = s[l.tag];
  };
  const int c = l.colours;
  const int rc = l.raw_colour;
  const int dd = l.data;
  // Sets one raw pixel from a luma byte, chroma bytes and a tag source.
  auto put_pixel = [&](int i, uint8_t y, uint8_t cb, uint8_t cr, const uint8_t* tag_unit) {
    uint8_t* d = px(i);
    d[rc] = y;
    d[rc + 1] = cb;
    d[rc + 2] = cr;
    put_tag(d, tag_unit);
  };
  bool transformable = true;
  switch (info_.sample_pattern()) {
    case 17:
    case 273:
    case 529:
      // Without a raw area raw_ is current_, so the bytes are already in place.
      if (has_raw_) std::memcpy(raw, cur, static_cast<size_t>(unit_line_bytes_));
      break;
    case 18:
      // The bottom part skips the copy and sends the raw bytes the top part left.
      if (!bottom) std::memcpy(raw, cur, static_cast<size_t>(unit_line_bytes_));
      break;
    case 33:
    case 34:
      for (int j = 0; j < units_; ++j) {
        // Both pixels of a pair get the same averaged group, tag included.
        std::memcpy(px(2 * j), unit_at(j), static_cast<size_t>(g));
        std::memcpy(px(2 * j + 1), unit_at(j), static_cast<size_t>(g));
      }
      break;
    case 289:
      for (int j = 0; j < units_; ++j) {
        const uint8_t* s = unit_at(j);
        // The two pixels share the unit's chroma and tag.
        put_pixel(2 * j, s[dd], s[dd + 2], s[dd + 3], s);
        put_pixel(2 * j + 1, s[dd + 1], s[dd + 2], s[dd + 3], s);
      }
      break;
    case 274:
      for (int i = 0; i < units_; ++i) {
        const uint8_t* s = unit_at(i);
        put_pixel(i, s[dd + (top ? 0 : 1)], s[dd + 2], s[dd + 3], s);
      }
      break;
    case 290:
      for (int j = 0; j < units_; ++j) {
        const uint8_t* s = unit_at(j);
        const int y = top ? 0 : 2;
        put_pixel(2 * j, s[dd + y], s[dd + 4], s[dd + 5], s);
        put_pixel(2 * j + 1, s[dd + y + 1], s[dd + 4], s[dd + 5], s);
      }
      break;
    case 545:
      for (int j = 0; 2 * j < units_; ++j) {
        const uint8_t* s0 = unit_at(2 * j);
        const uint8_t* s1 = unit_at(2 * j + 1);
        // Cb comes from the first unit of the pair and Cr from the second; each pixel takes its
        // luma and tag from its own unit.
        put_pixel(2 * j, s0[dd], s0[dd + 1], s1[dd + 1], s0);
        put_pixel(2 * j + 1, s1[dd], s0[dd + 1], s1[dd + 1], s1);
      }
      break;
    case 530:
      for (int i = 0; 2 * i < units_; ++i) {
        const uint8_t* s0 = unit_at(2 * i);
        const uint8_t* s1 = unit_at(2 * i + 1);
        const uint8_t* s = top ? s0 : s1;
        put_pixel(i, s[dd], s0[dd + 1], s1[dd + 1], s);
      }
      break;
    case 546:
      for (int j = 0; 2 * j < units_; ++j) {
        const uint8_t* s0 = unit_at(2 * j);
        const uint8_t* s1 = unit_at(2 * j + 1);
        const uint8_t* s = top ? s0 : s1;
        put_pixel(2 * j, s[dd], s0[dd + 2], s1[dd + 2], s);
        put_pixel(2 * j + 1, s[dd + 1], s0[dd + 2], s1[dd + 2], s);
      }
      break;
    default:
      transformable = false;
      break;
  }
  (void)c;
  // An unknown pattern sets error 10 and skips the callback, but part 0 still swaps lines.
  if (!transformable) {
    report(info_.status, ERR_OUT_PATTERN);
  } else {
    // Pattern 18 repeats the top line's raw bytes, already transformed back.
    const bool repeat = info_.sample_pattern() == 18 && bottom;
    if (info_.transform != 0 && !repeat) {
      // Only width pixels are transformed back, so the duplicated pixel read_line adds is never
      // sent.
      inverse_transform(raw, width, l.raw_pixel, l.raw_colour, info_.transform);
    }
    const int n = info_.raw_line_bytes();
    const int taken = callback_ != nullptr ? callback_(raw, n, user_) : -1;
    // The callback must take the whole raw line; any other count sets error 11.
    if (taken != n) report(info_.status, ERR_OUT_CALLBACK);
  }
  // The swap comes after the callback so the finished line becomes previous_ and the next unit
  // line goes into the other slot.
  if (part == 0) swap_lines();
}

}  // namespace omba
