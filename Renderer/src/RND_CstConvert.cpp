#include "Renderer/src/RND_CstConvert.h"

#include <bit>
#include <cstring>

#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_CstTables.h"
#include "Renderer/src/RND_IccTable.h"

static_assert(std::endian::native == std::endian::little,
              "the colour block's fields are read in place as little-endian words");

namespace {

// Byte places of the three colours in a pixel: the engine's colour words (and
// the runs' components) hold red, green, blue in this order.
constexpr int32_t kRed = 0;
constexpr int32_t kGreen = 1;
constexpr int32_t kBlue = 2;

int32_t s32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

int32_t clampTo(int64_t v, int32_t top) {
  return v < 0 ? 0 : v > top ? top : static_cast<int32_t>(v);
}

// One tetrahedron of a cube cell: the two inner corners (bit 0 the first axis,
// bit 1 the second, bit 2 the third) and the weights of the corners 000, the
// two inner ones and 111, summing to one.
struct Tetra {
  int32_t corner1, corner2;
  int32_t w0, w1, w2, w3;
};

Tetra tetra(int32_t f0, int32_t f1, int32_t f2, int32_t one) {
  if (f0 >= f1) {
    if (f1 >= f2) return {1, 3, one - f0, f0 - f1, f1 - f2, f2};
    if (f2 <= f0) return {1, 5, one - f0, f0 - f2, f2 - f1, f1};
    return {4, 5, one - f2, f2 - f0, f0 - f1, f1};
  }
  if (f2 >= f1) return {4, 6, one - f2, f2 - f1, f1 - f0, f0};
  if (f0 > f2) return {2, 3, one - f1, f1 - f0, f0 - f2, f2};
  return {2, 6, one - f1, f1 - f2, f2 - f0, f0};
}

// What one conversion call reads, decoded once.
struct Context {
  uint32_t global;
  uint32_t flags;
  uint32_t mode;
  bool adjust;      // class flag bit 0
  bool cmyk;        // a CMYK output mode
  bool gray;        // mode 4 or 5
  const uint8_t* dm;      // device-matrix record
  int32_t dmMatrix[3][3];  // entries shifted right by 2
  const uint8_t* adj;     // adjustment record
  int32_t adjMatrix[3][3];  // entries shifted right by 2
  int32_t adjOffset[3];     // upper 16 bits of the row offsets
  int32_t grayGain;         // shifted right by 2
  int32_t grayOffset;       // upper 16 bits
  const uint8_t* curves;    // five 256-byte curves of the class
  const uint8_t* clut;      // colour table of the class, or NULL
  const uint8_t* srgb;
};

Context makeContext(const RND_CstParameter* o, int32_t cls) {
  if (cls < 0 || cls > 2) cls = 0;
  const uint8_t* b = o->block;
  Context x;
  x.global = u32(b + RND_CST_GLOBAL_FLAGS);
  x.flags = u32(b + RND_CST_CLASS_FLAGS + 4 * cls);
  x.mode = u16(b + RND_CST_OUTPUT_MODE);
  x.adjust = (x.flags & RND_CST_CLASS_ADJUST) != 0;
  x.gray = x.mode == 4 || x.mode == 5;
  x.cmyk = x.mode != 0 && x.mode != 1 && !x.gray;
  x.dm = b + RND_CST_DEVICE_MATRIX + RND_CST_DEVICE_MATRIX_BYTES * cls;
  x.adj = b + RND_CST_ADJUST_RECORD + RND_CST_ADJUST_RECORD_BYTES * cls;
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) {
      x.dmMatrix[r][c] = s32(x.dm + RND_DM_MATRIX + 16 * r + 4 * c) >> 2;
      x.adjMatrix[r][c] = s32(x.adj + RND_ADJ_MATRIX + 16 * r + 4 * c) >> 2;
    }
    x.adjOffset[r] = s32(x.adj + RND_ADJ_MATRIX + 16 * r + 12) >> 16;
  }
  x.grayGain = s32(x.adj + RND_ADJ_GAIN) >> 2;
  x.grayOffset = s32(x.adj + RND_ADJ_OFFSET) >> 16;
  x.curves = b + RND_CST_OUTPUT_CURVES + RND_CST_OUTPUT_CURVES_BYTES * cls;
  x.clut = o->colorTables[cls];
  x.srgb = RND_CstTables_Get()->srgb;
  return x;
}

// Device-matrix step: the pixel through the gamma tables and the matrix (or
// the near-white cell) to sRGB-encoded bytes. The record's tables are those of
// blue, green and red.
void deviceMatrix(const Context& x, uint8_t* p) {
  int64_t in[3] = {u16(x.dm + RND_DM_TABLES + 1024 + 2 * p[kRed]),
                   u16(x.dm + RND_DM_TABLES + 512 + 2 * p[kGreen]),
                   u16(x.dm + RND_DM_TABLES + 2 * p[kBlue])};
  int64_t row[3];
  if (s32(x.dm + RND_DM_FLAG) == 1 && in[0] >= 0xF000 && in[1] >= 0xF000 && in[2] >= 0xF000) {
    Tetra t = tetra(static_cast<int32_t>(in[0] & 0xFFF), static_cast<int32_t>(in[1] & 0xFFF),
                    static_cast<int32_t>(in[2] & 0xFFF), 4096);
    for (int32_t r = 0; r < 3; ++r) {
      auto corner = [&](int32_t k) { return static_cast<int64_t>(s32(x.dm + RND_DM_CORNERS + 4 * (3 * k + r))); };
      row[r] = (t.w0 * corner(0) + t.w1 * corner(t.corner1) + t.w2 * corner(t.corner2) +
                t.w3 * corner(7)) >>
               16;
    }
  } else {
    for (int32_t r = 0; r < 3; ++r) {
      row[r] = (x.dmMatrix[r][0] * in[0] + x.dmMatrix[r][1] * in[1] + x.dmMatrix[r][2] * in[2]) >>
               18;
    }
  }
  p[kRed] = x.srgb[clampTo(row[0], 4095)];
  p[kGreen] = x.srgb[clampTo(row[1], 4095)];
  p[kBlue] = x.srgb[clampTo(row[2], 4095)];
}

void colourAdjust(const Context& x, uint8_t* p) {
  int64_t in[3] = {257 * p[kRed], 257 * p[kGreen], 257 * p[kBlue]};
  int32_t out[3];
  for (int32_t r = 0; r < 3; ++r) {
    int64_t v =
        (x.adjMatrix[r][0] * in[0] + x.adjMatrix[r][1] * in[1] + x.adjMatrix[r][2] * in[2]) >> 22;
    out[r] = clampTo(v + x.adjOffset[r], 255);
  }
  p[kRed] = static_cast<uint8_t>(out[0]);
  p[kGreen] = static_cast<uint8_t>(out[1]);
  p[kBlue] = static_cast<uint8_t>(out[2]);
}

uint8_t grayAdjust(const Context& x, uint8_t v) {
  int64_t value = ((257 * static_cast<int64_t>(v)) * x.grayGain) >> 22;
  return static_cast<uint8_t>(clampTo(value + x.grayOffset, 255));
}

// ICC step: an absent table, or one that was not read, leaves the pixel.
void iccStep(const Context& x, const RND_IccTable* t, uint8_t* p) {
  if (t == nullptr ||
      (t->status != RND_ICC_STATUS_MATRIX && t->status != RND_ICC_STATUS_GRID)) {
    return;
  }
  int64_t in[3] = {t->curves[0][p[kRed]], t->curves[1][p[kGreen]], t->curves[2][p[kBlue]]};
  int64_t row[3];
  if (t->status == RND_ICC_STATUS_MATRIX) {
    for (int32_t r = 0; r < 3; ++r) {
      row[r] = (static_cast<int64_t>(t->matrix[r][0] >> 2) * in[0] +
                static_cast<int64_t>(t->matrix[r][1] >> 2) * in[1] +
                static_cast<int64_t>(t->matrix[r][2] >> 2) * in[2]) >>
               18;
    }
  } else {
    int32_t base = static_cast<int32_t>(((in[0] >> 12) * RND_ICC_GRID + (in[1] >> 12)) *
                                            RND_ICC_GRID +
                                        (in[2] >> 12));
    Tetra te = tetra(static_cast<int32_t>(in[0] & 0xFFF), static_cast<int32_t>(in[1] & 0xFFF),
                     static_cast<int32_t>(in[2] & 0xFFF), 4096);
    auto at = [base](int32_t corner) {
      return base + (corner & 1) * RND_ICC_GRID * RND_ICC_GRID + (corner >> 1 & 1) * RND_ICC_GRID +
             (corner >> 2 & 1);
    };
    const uint16_t* p0 = t->grid[base];
    const uint16_t* p1 = t->grid[at(te.corner1)];
    const uint16_t* p2 = t->grid[at(te.corner2)];
    const uint16_t* p3 = t->grid[at(7)];
    for (int32_t r = 0; r < 3; ++r) {
      row[r] = (static_cast<int64_t>(te.w0) * p0[r] + static_cast<int64_t>(te.w1) * p1[r] +
                static_cast<int64_t>(te.w2) * p2[r] + static_cast<int64_t>(te.w3) * p3[r]) >>
               16;
    }
  }
  p[kRed] = x.srgb[clampTo(row[0], 4095)];
  p[kGreen] = x.srgb[clampTo(row[1], 4095)];
  p[kBlue] = x.srgb[clampTo(row[2], 4095)];
}

// Three-dimensional table to black, yellow, magenta, cyan; the table's axes
// and curves are blue (slowest), green, red.
void colourTable(const uint8_t* table, uint8_t* p) {
  int32_t c[3] = {table[RND_CLUT_CURVES + p[kBlue]], table[RND_CLUT_CURVES + 256 + p[kGreen]],
                  table[RND_CLUT_CURVES + 512 + p[kRed]]};
  const uint8_t* lattice = table + RND_CLUT_LATTICE;
  uint32_t entry;
  if (c[0] == 255 && c[1] == 255 && c[2] == 255) {
    entry = u32(lattice + 4 * (RND_ICC_GRID_POINTS - 1));
  } else if (c[0] == 0 && c[1] == 0 && c[2] == 0) {
    entry = u32(lattice);
  } else {
    int32_t i[3], f[3];
    for (int32_t k = 0; k < 3; ++k) {
      i[k] = c[k] == 255 ? 15 : c[k] >> 4;
      f[k] = c[k] == 255 ? 16 : c[k] & 15;
    }
    Tetra t = tetra(f[0], f[1], f[2], 16);
    int32_t base = (i[0] * RND_ICC_GRID + i[1]) * RND_ICC_GRID + i[2];
    auto at = [&](int32_t corner) {
      return u32(lattice + 4 * (base + (corner & 1) * RND_ICC_GRID * RND_ICC_GRID +
                                (corner >> 1 & 1) * RND_ICC_GRID + (corner >> 2 & 1)));
    };
    uint32_t e0 = at(0), e1 = at(t.corner1), e2 = at(t.corner2), e3 = at(7);
    for (int32_t k = 0; k < 4; ++k) {
      int32_t shift = 24 - 8 * k;
      int32_t v = t.w0 * static_cast<int32_t>(e0 >> shift & 255) +
                  t.w1 * static_cast<int32_t>(e1 >> shift & 255) +
                  t.w2 * static_cast<int32_t>(e2 >> shift & 255) +
                  t.w3 * static_cast<int32_t>(e3 >> shift & 255);
      p[k] = static_cast<uint8_t>(v >> 4);
    }
    return;
  }
  p[0] = static_cast<uint8_t>(entry >> 24);
  p[1] = static_cast<uint8_t>(entry >> 16);
  p[2] = static_cast<uint8_t>(entry >> 8);
  p[3] = static_cast<uint8_t>(entry);
}

void underColourRemoval(uint8_t* p) {
  int32_t c = 255 - p[kRed], m = 255 - p[kGreen], y = 255 - p[kBlue];
  int32_t k = c < m ? c : m;
  if (y < k) k = y;
  p[0] = static_cast<uint8_t>(k);
  p[1] = static_cast<uint8_t>(y - k);
  p[2] = static_cast<uint8_t>(m - k);
  p[3] = static_cast<uint8_t>(c - k);
}

constexpr uint8_t kGrayCurve = 4;

// The gray modes: byte 0 becomes the gray output.
void grayChain(const Context& x, uint8_t* p) {
  if (x.adjust && (x.flags & RND_CST_CLASS_DEVICE_MATRIX)) deviceMatrix(x, p);
  uint8_t v = static_cast<uint8_t>((28 * p[kBlue] + 151 * p[kGreen] + 77 * p[kRed]) >> 8);
  if (x.adjust && (x.flags & RND_CST_CLASS_BCS)) v = grayAdjust(x, v);
  if ((x.flags & RND_CST_CLASS_PURE_BLACK) && v != 255) v = 0;
  p[0] = v;
  if (x.global & RND_CST_GLOBAL_NO_DEVICE) return;
  if (x.flags & RND_CST_CLASS_NO_CURVES) {
    if (x.mode == 4) p[0] = static_cast<uint8_t>(255 - v);
    return;
  }
  const uint8_t* g = x.curves + kGrayCurve * 256;
  p[0] = x.mode == 5 ? g[v] : g[255 - v];
}

// A pure gray of graphics or text in a CMYK mode, printed with black only.
void pureGrayChain(const Context& x, uint8_t* p) {
  uint8_t v = p[0];
  if ((x.flags & RND_CST_CLASS_PURE_BLACK) && v != 255) v = 0;
  p[1] = p[2] = p[3] = 0;
  if (x.adjust && (x.flags & RND_CST_CLASS_BCS)) v = grayAdjust(x, v);
  p[0] = v;
  if (x.global & RND_CST_GLOBAL_NO_DEVICE) return;
  p[0] = (x.flags & RND_CST_CLASS_NO_CURVES) ? static_cast<uint8_t>(255 - v)
                                              : x.curves[kGrayCurve * 256 + (255 - v)];
}

// The colour path with the given ICC table (NULL: no ICC step). Leaves RGB in
// bytes 0-2 when the output is RGB, else CMYK in bytes 0-3.
void colourChain(const Context& x, const RND_IccTable* icc, uint8_t* p) {
  if (x.adjust) {
    if (x.flags & RND_CST_CLASS_DEVICE_MATRIX) deviceMatrix(x, p);
    if (x.flags & RND_CST_CLASS_BCS) colourAdjust(x, p);
    if (icc != nullptr) iccStep(x, icc, p);
  }
  if (!x.cmyk || (x.global & RND_CST_GLOBAL_NO_DEVICE)) return;
  if (x.flags & RND_CST_CLASS_UCR) {
    underColourRemoval(p);
  } else if (x.clut != nullptr) {
    colourTable(x.clut, p);
  } else {
    // No colour table (the set-up did not run): no ink rather than a read
    // through a missing table.
    p[0] = p[1] = p[2] = p[3] = 0;
  }
  if (!(x.flags & RND_CST_CLASS_NO_CURVES)) {
    for (int32_t k = 0; k < 4; ++k) p[k] = x.curves[k * 256 + p[k]];
  }
}

bool pureGrayRule(const Context& x, int32_t cls) {
  return x.cmyk && (cls == 0 || cls == 1) &&
         (x.flags & (RND_CST_CLASS_GRAY_BLACK | RND_CST_CLASS_PURE_BLACK)) != 0;
}

int32_t outputComponents(const Context& x) {
  if (x.gray) return 1;
  return x.cmyk && !(x.global & RND_CST_GLOBAL_NO_DEVICE) ? 4 : 3;
}

// Which chain a run's pixels take.
enum class RunPath { Gray, PureGray, Colour };

template <RunPath Path>
void convertOne(const Context& x, const RND_IccTable* icc, uint8_t* p) {
  if constexpr (Path == RunPath::Gray) {
    grayChain(x, p);
  } else if constexpr (Path == RunPath::PureGray) {
    if (p[0] == p[1] && p[1] == p[2]) {
      pureGrayChain(x, p);
    } else {
      colourChain(x, nullptr, p);
    }
  } else {
    colourChain(x, icc, p);
  }
}

// Interleaved source and destination: component k at component 0 + k.
template <RunPath Path>
void runInterleaved(const Context& x, const RND_IccTable* icc, const RND_ColorRun& s,
                    const RND_ColorRun& d, int32_t out) {
  const uint8_t* src = s.components[0];
  uint8_t* dst = d.components[0];
  for (int32_t i = 0; i < s.pixelCount; ++i, src += s.stride, dst += d.stride) {
    uint8_t p[4] = {src[0], src[1], src[2], 0};
    convertOne<Path>(x, icc, p);
    std::memcpy(dst, p, static_cast<size_t>(out));
  }
}

// Any layout: every component address advances by the stride.
template <RunPath Path>
void runStrided(const Context& x, const RND_IccTable* icc, const RND_ColorRun& s,
                const RND_ColorRun& d, int32_t out) {
  const uint8_t* src[3] = {s.components[0], s.components[1], s.components[2]};
  uint8_t* dst[4] = {};
  for (int32_t k = 0; k < out; ++k) dst[k] = d.components[k];
  for (int32_t i = 0; i < s.pixelCount; ++i) {
    uint8_t p[4] = {*src[0], *src[1], *src[2], 0};
    convertOne<Path>(x, icc, p);
    for (int32_t k = 0; k < out; ++k) {
      *dst[k] = p[k];
      dst[k] += d.stride;
    }
    for (const uint8_t*& c : src) c += s.stride;
  }
}

bool interleaved(const RND_ColorRun& run, int32_t count) {
  for (int32_t k = 1; k < count; ++k) {
    if (run.components[k] != run.components[0] + k) return false;
  }
  return true;
}

template <RunPath Path>
void run(const Context& x, const RND_IccTable* icc, const RND_ColorRun& s, const RND_ColorRun& d,
         int32_t out) {
  if (interleaved(s, 3) && interleaved(d, out)) {
    runInterleaved<Path>(x, icc, s, d, out);
  } else {
    runStrided<Path>(x, icc, s, d, out);
  }
}

}  // namespace

int32_t RND_Cst_ConvertPixel(RND_CstParameter* object, uint8_t* pixel, int32_t cls) {
  if (object == nullptr || pixel == nullptr) return -1;
  if (cls < 0 || cls > 2) cls = 0;
  Context x = makeContext(object, cls);
  if (x.gray) {
    grayChain(x, pixel);
  } else if (pureGrayRule(x, cls) && pixel[0] == pixel[1] && pixel[1] == pixel[2]) {
    pureGrayChain(x, pixel);
  } else {
    colourChain(x, (x.flags & RND_CST_CLASS_ICC_SOLID) ? object->iccTables[0] : nullptr, pixel);
  }
  return 0;
}

int32_t RND_Cst_ConvertRun(RND_CstParameter* object, const RND_ColorRun* source,
                           const RND_ColorRun* destination, int32_t cls) {
  if (object == nullptr || source == nullptr || destination == nullptr) return -1;
  if (cls < 0 || cls > 2) cls = 0;
  Context x = makeContext(object, cls);
  // Pure grays of graphics and text in the CMYK modes always give four bytes
  // (the fourth 0 when the device stage is off).
  int32_t out = !x.gray && pureGrayRule(x, cls) ? 4 : outputComponents(x);
  if (source->components == nullptr || destination->components == nullptr ||
      source->componentCount < 3 || destination->componentCount < out) {
    return -1;
  }
  for (int32_t k = 0; k < 3; ++k) {
    if (source->components[k] == nullptr) return -1;
  }
  for (int32_t k = 0; k < out; ++k) {
    if (destination->components[k] == nullptr) return -1;
  }
  // Interleaved pixels closer together than the output is wide would run into
  // each other and past the end of the run.
  int32_t gap = destination->stride < 0 ? -destination->stride : destination->stride;
  if (out > 1 && gap < out && interleaved(*destination, out)) return -1;
  if (source->pixelCount <= 0) return 0;
  RND_ColorRun d = *destination;
  d.pixelCount = source->pixelCount;
  if (x.gray) {
    run<RunPath::Gray>(x, nullptr, *source, d, out);
  } else if (pureGrayRule(x, cls)) {
    run<RunPath::PureGray>(x, nullptr, *source, d, out);
  } else {
    run<RunPath::Colour>(x, (x.flags & RND_CST_CLASS_ICC_RUNS) ? object->iccTables[1] : nullptr,
                         *source, d, out);
  }
  return 0;
}
