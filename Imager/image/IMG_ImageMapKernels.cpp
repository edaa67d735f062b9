/*
 * Runs the pixel loops of the image mapping. IMG_ImageMapKernels_Run picks one kernel from the
 * mode, source depth, colour model and destination form (choose), checks the palette that kernel
 * reads (takePalette), and hands both to a Mapper. The Mapper fills destination rows one at a
 * time, either in the caller's buffer or through the row buffer into the destination stream.
 * Geometry places each destination pixel in the source as an origin corner plus truncated row and
 * column offsets, clamped into the raster, and the averaging kernels widen that point into a Box
 * along the step signs. IMG_ImageMapKernels_RunFromFile uses only Geometry and reads three-byte
 * pixels from the source stream with seeks.
 */
#include "Imager/image/IMG_ImageMapKernels.h"

#include <cmath>
#include <cstring>

#include "services/HB_Services.h"

namespace {

// Tolerance for isWhole. A step is whole only when it lies less than this from its truncation
// toward zero, so 2.0 is whole but 1.9999999 is not, because it truncates to 1.
constexpr float STEP_EPSILON = 1.1920928955078125e-7f;

// The unit a kernel writes: bpp_ bytes, one byte, or one bit per pixel packed most significant
// first. run derives the row bytes it needs from this.
enum class Out { Colour, Byte, Bit };

enum class Kernel {
  None,
  PointColour,     // direct colour -> colour pixels
  PointBitByte,    // 1-bit -> 0x00 / 0xFF
  PointBitBit,     // 1-bit -> 1-bit
  PointNibble,     // 4-bit -> the nibble value
  PointByte,       // 8-bit -> the byte
  PointByteGrey,   // 8-bit -> 255 - value in three bytes
  AnyInk,          // 1-bit -> 1-bit, set where the box holds ink
  AverageColour,   // direct colour -> colour pixels
  AverageBitColour,    // 1-bit palette -> colour pixels
  AverageBitDensity,   // 1-bit palette -> 255 - first byte of the entries
  AverageNibbleColour, // 4-bit palette -> colour pixels
  AverageByteColour,   // 8-bit palette -> colour pixels
  AverageBytePalette,  // 8-bit one-byte palette -> one byte
  AverageByte,         // 8-bit grey -> one byte
};

// Palette a kernel reads: none, three-byte entries, one-byte entries, either.
enum class Needs { Nothing, ThreeByte, OneByte, Either, Optional };

// The default, Kernel::None, means the request's combination is refused.
struct Choice {
  Kernel kernel = Kernel::None;
  Out out = Out::Byte;
  Needs palette = Needs::Nothing;
};

// Decides in this order: model (above 3 refused, direct colour only into colour pixels), then
// depth 1, 4 or 8, then point versus averaging, then destination kind. Point sampling ignores the
// model, and a 4-bit point source yields the nibble whatever the destination kind. Averaged 8-bit
// sources into one byte are taken only for model 3 (one-byte palette) and model 1 (raw value);
// model 2 there is refused.
Choice choose(const IMG_ImageMapRequest& r) {
  const uint32_t model = r.colourModel;
  if (model > IMG_IMAGEMAP_PALETTE_GREY) return {};
  if (model == IMG_IMAGEMAP_DIRECT_COLOUR) {
    if (r.destinationKind != 0) return {};
    return {r.mode == 0 ? Kernel::PointColour : Kernel::AverageColour, Out::Colour, Needs::Nothing};
  }
  const uint8_t bits = r.bits;
  if (bits != 1 && bits != 4 && bits != 8) return {};
  if (r.mode == 0) {
    if (bits == 1) {
      if (r.destinationBits == 8) return {Kernel::PointBitByte, Out::Byte, Needs::Nothing};
      if (r.destinationBits == 1) return {Kernel::PointBitBit, Out::Bit, Needs::Nothing};
      return {};
    }
    if (bits == 4) return {Kernel::PointNibble, Out::Byte, Needs::Nothing};
    if (r.destinationKind != 0) return {Kernel::PointByte, Out::Byte, Needs::Nothing};
    return {Kernel::PointByteGrey, Out::Colour, Needs::Nothing};
  }
  if (bits == 1) {
    // Mode 1 makes the palette optional. Without one, a set bit after polarity is ink.
    if (r.mode == 1) return {Kernel::AnyInk, Out::Bit, Needs::Optional};
    if (r.colourOutput == 1) return {Kernel::AverageBitColour, Out::Colour, Needs::ThreeByte};
    return {Kernel::AverageBitDensity, Out::Byte, Needs::Either};
  }
  if (bits == 4) {
    if (r.destinationKind != 0) return {};
    return {Kernel::AverageNibbleColour, Out::Colour, Needs::ThreeByte};
  }
  // Averaged 8-bit into colour pixels always reads three-byte entries, so model 1 here also needs
  // a palette.
  if (r.destinationKind == 0) return {Kernel::AverageByteColour, Out::Colour, Needs::ThreeByte};
  if (model == IMG_IMAGEMAP_PALETTE_GREY)
    return {Kernel::AverageBytePalette, Out::Byte, Needs::OneByte};
  if (model == IMG_IMAGEMAP_DIRECT_GREY) return {Kernel::AverageByte, Out::Byte, Needs::Nothing};
  return {};
}

// The palette as the kernels read it: entries of `size` bytes, at least as
// many as the source depth can name.
struct Palette {
  const uint8_t* data = nullptr;
  int32_t size = 0;  // bytes per entry; 0 when there is none
};

// Needs::Nothing succeeds and leaves out empty. A palette counts only with non-null data and kind
// 1 or 2; without one, only Needs::Optional succeeds. Either and Optional take whichever entry
// size is present. The byte size must cover every index the depth can name: a 4-bit source with
// three-byte entries needs 16 * 3 = 48 bytes.
bool takePalette(const IMG_ImageMapRequest& r, Needs needs, Palette* out) {
  if (needs == Needs::Nothing) return true;
  const IMG_ImagePalette* p = r.palette;
  const bool present = p != nullptr && p->paletteData != nullptr && (p->kind == 1 || p->kind == 2);
  if (!present) return needs == Needs::Optional;
  const int32_t size = p->kind == 1 ? 3 : 1;
  if ((needs == Needs::ThreeByte && size != 3) || (needs == Needs::OneByte && size != 1))
    return false;
  const int64_t entries = int64_t(1) << r.bits;
  if (int64_t(p->paletteByteSize) < entries * size) return false;
  out->data = p->paletteData;
  out->size = size;
  return true;
}

// Samples that fall past an edge repeat the edge pixel: -3 gives 0, and 120 with size 100 gives
// 99.
int32_t clampTo(int64_t v, int32_t size) {
  if (v < 0) return 0;
  if (v >= size) return size - 1;
  return static_cast<int32_t>(v);
}

// Where the samples of destination column j and row i lie in the source:
// origin + trunc(i * row step) + trunc(j * column step) along each source axis,
// each product exact; whole steps take integer products instead.
struct Geometry {
  int32_t W = 0, H = 0;
  int32_t ox = 0, oy = 0;
  float csx = 0, csy = 0, rsx = 0, rsy = 0;
  bool whole = false;
  int64_t icsx = 0, icsy = 0, irsx = 0, irsy = 0;

  // Whole steps use the integer product. Other steps use the double product, which holds a 16-bit
  // k times a float exactly, truncated toward zero: step 0.5 with k 3 gives 1, and step -0.5 gives
  // -1.
  int64_t offset(float step, int64_t wholeStep, int32_t k) const {
    if (whole) return wholeStep * k;
    return static_cast<int64_t>(std::trunc(double(k) * double(step)));
  }
};

bool isWhole(float s) { return std::fabs(s - std::trunc(s)) < STEP_EPSILON; }

Geometry geometryOf(const IMG_ImageMapRequest& r, const IMG_ImageMapSteps& s) {
  Geometry g;
  g.W = r.sourceWidth;
  g.H = r.sourceHeight;
  const uint32_t o = r.orientation;
  // Orientations 18, 127, 27 and 118 start at the last source column, and 9, 100, 18 and 127 start
  // at the last row, so negative steps walk back into the raster.
  g.ox = (o == 18 || o == 127 || o == 27 || o == 118) ? g.W - 1 : 0;
  g.oy = (o == 9 || o == 100 || o == 18 || o == 127) ? g.H - 1 : 0;
  g.csx = s.columnStepX;
  g.csy = s.columnStepY;
  g.rsx = s.rowStepX;
  g.rsy = s.rowStepY;
  // All four steps must be whole for the integer path; a single fractional step sends every offset
  // through the double product.
  g.whole = isWhole(g.csx) && isWhole(g.csy) && isWhole(g.rsx) && isWhole(g.rsy);
  if (g.whole) {
    g.icsx = static_cast<int64_t>(g.csx);
    g.icsy = static_cast<int64_t>(g.csy);
    g.irsx = static_cast<int64_t>(g.rsx);
    g.irsy = static_cast<int64_t>(g.rsy);
  }
  return g;
}

struct Source {
  const uint8_t* data;
  int64_t stride;
  int32_t width;
  bool interleaved;

  const uint8_t* row(int32_t y) const { return data + y * stride; }
  // The leftmost pixel is the most significant bit, so x = 10 reads bit 5 of byte 1.
  uint32_t bit(int32_t x, int32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1u; }
  uint32_t nibble(int32_t x, int32_t y) const {
    const uint8_t b = row(y)[x >> 1];
    return (x & 1) != 0 ? b & 0x0Fu : b >> 4;
  }
  uint32_t byte(int32_t x, int32_t y) const { return row(y)[x]; }
  // Component k of a direct-colour pixel.
  uint32_t component(int32_t x, int32_t y, int32_t k) const {
    // Line-planar rows hold plane k at k * width, so component 1 of pixel 5 in a 100-wide row lies
    // at byte 105.
    return interleaved ? row(y)[3 * x + k] : row(y)[int64_t(k) * width + x];
  }
};

// Inclusive range of a box side starting at `start`, n pixels in direction
// dir (a zero direction repeats one pixel), kept inside [0, size).
void boxRange(int32_t start, int32_t n, int16_t dir, int32_t size, int32_t* lo, int32_t* hi) {
  // Start 10, n 3, dir -1 gives 8..10. Each end is clamped separately, so a box at an edge shrinks
  // rather than shifting.
  int64_t a = start, b = start;
  if (dir > 0) b = int64_t(start) + n - 1;
  if (dir < 0) a = int64_t(start) - n + 1;
  *lo = clampTo(a, size);
  *hi = clampTo(b, size);
}

struct Box {
  int32_t x0, x1, y0, y1;
  uint64_t count() const { return uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1); }
};

// Keeps references to the request and steps, so it lives only within the call that builds it.
// mapRow sends each pixel to pixelBit, pixelByte or pixelColour by the chosen Out.
class Mapper {
 public:
  Mapper(const IMG_ImageMapRequest& r, const IMG_ImageMapSteps& s, const Choice& c,
         const Palette& p)
      : r_(r),
        s_(s),
        c_(c),
        p_(p),
        g_(geometryOf(r, s)),
        src_{r.sourceData, r.sourceStride, r.sourceWidth, r.interleaved != 0},
        bpp_(r.pad != 0 ? 4 : 3) {
    // Ink is bit 1 unless a palette is present and entry 1 is brighter than entry 0; then bit 0 is
    // ink, so the darker entry sets destination bits.
    if (c.kernel == Kernel::AnyInk) {
      ink_ = 1;
      if (p.data != nullptr && entrySum(1) > entrySum(0)) ink_ = 0;
    }
  }

  int32_t run() {
    const int32_t Wd = r_.destinationWidth, Hd = r_.destinationHeight;
    // For example, 10 pixels take 30 colour bytes (40 padded), 10 bytes, or (10 + 7) / 8 = 2 bit
    // bytes.
    const int64_t need = c_.out == Out::Colour ? int64_t(bpp_) * Wd
                         : c_.out == Out::Byte ? Wd
                                               : (int64_t(Wd) + 7) / 8;
    if (r_.destinationStride < need) return -1;
    const bool averaging = r_.mode != 0;
    HB_Services* services =
        r_.servicesHolder != nullptr ? *static_cast<HB_Services**>(r_.servicesHolder) : nullptr;
    uint8_t* previous = nullptr;
    for (int32_t i = 0; i < Hd; ++i) {
      uint8_t* row = r_.destinationBuffer != nullptr
                         ? r_.destinationBuffer + int64_t(i) * r_.destinationStride
                         : r_.rowBuffer;
      // An averaged last row with no source rows left copies the row above, but only when there is
      // a row above. In the destination buffer that copy comes from row i - 1.
      const bool repeat = averaging && i == Hd - 1 && i > 0 && s_.lastRowHeight == 0;
      if (repeat) {
        // The row buffer still holds the previous row.
        if (previous != row) std::memcpy(row, previous, static_cast<size_t>(need));
      } else {
        mapRow(i, row);
      }
      // Without a destination buffer, each row is written as destinationStride bytes. A short
      // write fails the whole run.
      if (r_.destinationBuffer == nullptr &&
          HB_Services_WriteFile(services, row, r_.destinationStride, 1, r_.destinationStream) != 1)
        return -1;
      previous = row;
    }
    return 0;
  }

 private:
  uint32_t entrySum(uint32_t v) const {
    const uint8_t* e = p_.data + v * uint32_t(p_.size);
    return p_.size == 3 ? uint32_t(e[0]) + e[1] + e[2] : e[0];
  }

  void mapRow(int32_t i, uint8_t* row) {
    // Row i starts at the origin moved by i row steps along both source axes. Each column then
    // adds its own offsets before clamping.
    const int64_t rowX = g_.ox + g_.offset(g_.rsx, g_.irsx, i);
    const int64_t rowY = g_.oy + g_.offset(g_.rsy, g_.irsy, i);
    const int32_t Wd = r_.destinationWidth;
    uint32_t bits = 0;
    for (int32_t j = 0; j < Wd; ++j) {
      const int32_t x = clampTo(rowX + g_.offset(g_.csx, g_.icsx, j), g_.W);
      const int32_t y = clampTo(rowY + g_.offset(g_.csy, g_.icsy, j), g_.H);
      if (c_.out == Out::Bit) {
        // bits grows past eight, and the uint8_t cast keeps the last eight columns when column j
        // completes a byte. Its low bit is the left neighbour, used when a pixel repeats.
        bits = bits << 1 | pixelBit(x, y, i, j, row, bits);
        if ((j & 7) == 7) row[j >> 3] = static_cast<uint8_t>(bits);
      } else if (c_.out == Out::Byte) {
        row[j] = pixelByte(x, y, i, j, row);
      } else {
        pixelColour(x, y, i, j, row + int64_t(j) * bpp_);
      }
    }
    // With Wd 10, columns 8 and 9 land in bits 7 and 6 of byte 1, and the other bits are zero.
    if (c_.out == Out::Bit && (Wd & 7) != 0)
      row[Wd >> 3] = static_cast<uint8_t>(bits << (8 - (Wd & 7)));
  }

  // The box of destination pixel (j, i), or false when the pixel repeats its
  // left neighbour (a last column with nothing left).
  bool boxOf(int32_t x, int32_t y, int32_t i, int32_t j, Box* box) const {
    // A last row with nothing left counts as one pixel here. A last column is repeated only when j
    // is above 0, so a single-column destination is always sampled.
    const int32_t lastColumn = r_.destinationWidth - 1, lastRow = r_.destinationHeight - 1;
    int32_t along = j == lastColumn ? s_.lastColumnWidth : s_.boxWidth;
    if (j == lastColumn && along == 0 && j > 0) return false;
    int32_t across = i == lastRow ? s_.lastRowHeight : s_.boxHeight;
    if (along < 1) along = 1;
    if (across < 1) across = 1;
    // Quarter-turned orientations swap the axes: along spans source y and across spans source x.
    if (s_.turned == 0) {
      boxRange(x, along, s_.columnSignX, g_.W, &box->x0, &box->x1);
      boxRange(y, across, s_.rowSignY, g_.H, &box->y0, &box->y1);
    } else {
      boxRange(y, along, s_.columnSignY, g_.H, &box->y0, &box->y1);
      boxRange(x, across, s_.rowSignX, g_.W, &box->x0, &box->x1);
    }
    return true;
  }

  // Set bits of the box after the polarity.
  uint64_t countOnes(const Box& b) const {
    uint64_t ones = 0;
    for (int32_t y = b.y0; y <= b.y1; ++y)
      for (int32_t x = b.x0; x <= b.x1; ++x) ones += src_.bit(x, y);
    // With a polarity other than 1, clear bits count as set.
    return r_.polarity == 1 ? ones : b.count() - ones;
  }

  uint32_t pixelBit(int32_t x, int32_t y, int32_t i, int32_t j, const uint8_t*, uint32_t left) {
    if (c_.kernel == Kernel::PointBitBit) {
      const uint32_t b = src_.bit(x, y);
      return r_.polarity == 1 ? b : b ^ 1u;
    }
    Box box;
    // A repeated last column returns the low bit of the accumulator, which is the left neighbour's
    // bit.
    if (!boxOf(x, y, i, j, &box)) return left & 1u;
    for (int32_t v = box.y0; v <= box.y1; ++v)
      for (int32_t u = box.x0; u <= box.x1; ++u) {
        uint32_t b = src_.bit(u, v);
        if (r_.polarity != 1) b ^= 1u;
        // Stops at the first ink pixel; a box without ink gives 0.
        if (b == ink_) return 1;
      }
    return 0;
  }

  uint8_t pixelByte(int32_t x, int32_t y, int32_t i, int32_t j, const uint8_t* row) {
    switch (c_.kernel) {
      case Kernel::PointBitByte: {
        const uint32_t b = src_.bit(x, y);
        // With polarity 1, a set bit gives 0x00 and a clear bit 0xFF; any other polarity swaps
        // them.
        return (r_.polarity == 1) == (b != 0) ? 0x00 : 0xFF;
      }
      case Kernel::PointNibble:
        return static_cast<uint8_t>(src_.nibble(x, y));
      case Kernel::PointByte:
        return static_cast<uint8_t>(src_.byte(x, y));
      default:
        break;
    }
    Box box;
    // boxOf refuses only a last column with j above 0, so row[j - 1] is already written.
    if (!boxOf(x, y, i, j, &box)) return row[j - 1];
    const uint64_t count = box.count();
    uint64_t sum = 0;
    if (c_.kernel == Kernel::AverageBitDensity) {
      const uint64_t ones = countOnes(box);
      // p_.data[p_.size] is entry 1 for either entry size. For example, 4 pixels with 1 one, entry
      // 0 byte 255 and entry 1 byte 0 give (3 * 0 + 1 * 255) / 4 = 63.
      sum = (count - ones) * (255u - p_.data[0]) + ones * (255u - p_.data[p_.size]);
    } else {
      for (int32_t v = box.y0; v <= box.y1; ++v)
        for (int32_t u = box.x0; u <= box.x1; ++u) {
          const uint32_t value = src_.byte(u, v);
          sum += c_.kernel == Kernel::AverageBytePalette ? p_.data[value] : value;
        }
    }
    // Integer division truncates the mean.
    return static_cast<uint8_t>(sum / count);
  }

  void pixelColour(int32_t x, int32_t y, int32_t i, int32_t j, uint8_t* out) {
    // With the pad flag, the fourth destination byte is left as it was.
    if (c_.kernel == Kernel::PointColour) {
      for (int32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(src_.component(x, y, k));
      return;
    }
    if (c_.kernel == Kernel::PointByteGrey) {
      // A value of 200 becomes 55 in all three components.
      out[0] = out[1] = out[2] = static_cast<uint8_t>(255 - src_.byte(x, y));
      return;
    }
    Box box;
    if (!boxOf(x, y, i, j, &box)) {
      std::memcpy(out, out - bpp_, static_cast<size_t>(bpp_));
      return;
    }
    const uint64_t count = box.count();
    uint64_t sum[3] = {0, 0, 0};
    // Entries 0 and 1 are weighted by the counts of clear and set bits after polarity.
    if (c_.kernel == Kernel::AverageBitColour) {
      const uint64_t ones = countOnes(box);
      for (int32_t k = 0; k < 3; ++k)
        sum[k] = (count - ones) * p_.data[k] + ones * p_.data[3 + k];
    } else {
      for (int32_t v = box.y0; v <= box.y1; ++v)
        for (int32_t u = box.x0; u <= box.x1; ++u) {
          if (c_.kernel == Kernel::AverageColour) {
            for (int32_t k = 0; k < 3; ++k) sum[k] += src_.component(u, v, k);
            continue;
          }
          const uint32_t value =
              c_.kernel == Kernel::AverageNibbleColour ? src_.nibble(u, v) : src_.byte(u, v);
          // takePalette has checked that every index of the depth has an entry.
          const uint8_t* e = p_.data + value * 3u;
          sum[0] += e[0];
          sum[1] += e[1];
          sum[2] += e[2];
        }
    }
    for (int32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(sum[k] / count);
  }

  const IMG_ImageMapRequest& r_;
  const IMG_ImageMapSteps& s_;
  const Choice c_;
  const Palette p_;
  const Geometry g_;
  const Source src_;
  const int32_t bpp_;
  // The bit value AnyInk treats as ink; the other kernels do not read it.
  uint32_t ink_ = 1;
};

}  // namespace

int32_t IMG_ImageMapKernels_Run(const IMG_ImageMapRequest* request,
                                const IMG_ImageMapSteps* steps) {
  // Refusals and palette failures return -1 before any destination byte is written.
  const Choice choice = choose(*request);
  if (choice.kernel == Kernel::None) return -1;
  Palette palette;
  if (!takePalette(*request, choice.palette, &palette)) return -1;
  // A polarity other than 1 swaps the two entries of a 1-bit source; the
  // averaging kernels count set bits after the polarity instead.
  return Mapper(*request, *steps, choice, palette).run();
}

int32_t IMG_ImageMapKernels_RunFromFile(const IMG_ImageMapRequest* request,
                                        const IMG_ImageMapSteps* steps) {
  const IMG_ImageMapRequest& r = *request;
  // No kernel is chosen: every source pixel is read as three bytes at 3x in its row, whatever the
  // bits, model or mode.
  const Geometry g = geometryOf(r, *steps);
  const int32_t Wd = r.destinationWidth, Hd = r.destinationHeight;
  const int32_t bpp = r.pad != 0 ? 4 : 3;
  // Padded pixels take four bytes, so 10 pixels need 40 stride bytes.
  if (r.destinationStride < int64_t(bpp) * Wd) return -1;
  HB_Services* services =
      r.servicesHolder != nullptr ? *static_cast<HB_Services**>(r.servicesHolder) : nullptr;
  const int64_t S = r.sourceStride;
  for (int32_t i = 0; i < Hd; ++i) {
    uint8_t* row = r.destinationBuffer != nullptr
                       ? r.destinationBuffer + int64_t(i) * r.destinationStride
                       : r.rowBuffer;
    const int64_t rowX = g.ox + g.offset(g.rsx, g.irsx, i);
    const int64_t rowY = g.oy + g.offset(g.rsy, g.irsy, i);
    // Left to right without scaling: the row is read in one piece.
    const bool contiguous = g.whole && g.icsx == 1 && g.icsy == 0 && bpp == 3 && rowX >= 0 &&
                            rowX + Wd <= g.W;
    // The single read also needs unpadded pixels, because source and destination layouts must
    // match, and the span rowX..rowX + Wd - 1 inside the source width.
    if (contiguous) {
      // Offsets count from the start of the stream: row y at y * stride, pixel x at 3x.
      if (HB_Services_SeekFile(services, r.sourceStream, clampTo(rowY, g.H) * S + 3 * rowX, 0) !=
              0 ||
          HB_Services_ReadFile(services, row, size_t(3) * Wd, 1, r.sourceStream) != 1)
        return -1;
    } else {
      // Otherwise each pixel takes its own seek and three-byte read at the clamped sample. A
      // padded fourth byte is left untouched.
      for (int32_t j = 0; j < Wd; ++j) {
        const int32_t x = clampTo(rowX + g.offset(g.csx, g.icsx, j), g.W);
        const int32_t y = clampTo(rowY + g.offset(g.csy, g.icsy, j), g.H);
        if (HB_Services_SeekFile(services, r.sourceStream, y * S + 3 * int64_t(x), 0) != 0 ||
            HB_Services_ReadFile(services, row + int64_t(j) * bpp, 3, 1, r.sourceStream) != 1)
          return -1;
      }
    }
    if (r.destinationBuffer == nullptr &&
        HB_Services_WriteFile(services, row, r.destinationStride, 1, r.destinationStream) != 1)
      return -1;
  }
  return 0;
}
