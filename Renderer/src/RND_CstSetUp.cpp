// The colour set-up of RND_CstParameter: turns the block and the resource
// library's tables into the records, curves, ICC tables and colour-table
// handles that the conversions read. Every run rebuilds everything.
#include <cmath>
#include <cstring>

#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_CstTables.h"
#include "Renderer/src/RND_IccTable.h"
#include "services/SIF_Res.h"
#include "services/SIF_Services.h"

namespace {

constexpr int32_t kCurveBytes = 256;
constexpr int32_t kCurves = 5;
// One class's output-curve set is five 256-byte curves, 1280 bytes, the same size as
// RND_CST_OUTPUT_CURVES_BYTES; composeCurves lays three such sets (base, level, work) end to end
// to fill the 3840-byte scratch area.
constexpr int32_t kSetBytes = kCurves * kCurveBytes;

// Flag word of class c (0 graphics, 1 text, 2 image), read little-endian at offset 4 + 4c.
uint32_t classFlags(const RND_CstParameter* o, int32_t c) {
  return RND_Cst_Read32(o->block, RND_CST_CLASS_FLAGS + 4 * c);
}

// Stores the two's-complement bit pattern, so -1 lands in the block as 0xFFFFFFFF.
void writeS32(uint8_t* block, int32_t offset, int32_t value) {
  RND_Cst_Write32(block, offset, static_cast<uint32_t>(value));
}

// 16.16 of a single-precision value, truncated toward zero.
int32_t fixed(float value) { return static_cast<int32_t>(value * 65536.0f); }

// XYZ of the red, green and blue primaries by white point.
const float kPrimaries6500[3][3] = {
    {0.4124f, 0.2126f, 0.0193f}, {0.3576f, 0.7152f, 0.1192f}, {0.1805f, 0.0722f, 0.9505f}};
// Indexed [primary][X, Y, Z]; buildDeviceMatrix takes primaries[col] as column col of P.
const float kPrimaries5000[3][3] = {
    {0.4333f, 0.2178f, 0.0147f}, {0.3961f, 0.7125f, 0.0911f}, {0.1349f, 0.0697f, 0.7236f}};
const float kPrimaries9300[3][3] = {
    {0.3918f, 0.2074f, 0.0249f}, {0.3208f, 0.7177f, 0.1534f}, {0.2368f, 0.0749f, 1.2275f}};

// Fills class c's device-matrix record and rewrites unsupported white-point and gamma fields in
// the block; a white point other than 0, 5000, 6500 or 9300 (say 7000) is stored back as 6500 and
// gets the 6500 primaries with flag 0.
void buildDeviceMatrix(RND_CstParameter* o, int32_t c) {
  uint8_t* block = o->block;
  uint8_t* record = block + RND_CST_DEVICE_MATRIX + RND_CST_DEVICE_MATRIX_BYTES * c;
  int32_t white = static_cast<int32_t>(RND_Cst_Read32(block, RND_CST_WHITE_POINT + 8 * c));
  const float(*primaries)[3] = kPrimaries6500;
  int32_t flag = 0;
  // Only 5000 and 9300 set the flag, and only a flagged record gets computed near-white corners
  // below.
  if (white == 5000 || white == 9300) {
    primaries = white == 5000 ? kPrimaries5000 : kPrimaries9300;
    flag = 1;
  } else if (white != 6500 && white != 0) {
    writeS32(block, RND_CST_WHITE_POINT + 8 * c, 6500);
  }
  int32_t gamma = static_cast<int32_t>(RND_Cst_Read32(block, RND_CST_GAMMA + 8 * c));
  int32_t g = 0;
  // Gamma 14, 18, 22, 26 pick tables 1..4 (gamma 1.4..2.6); 10 and 0 pick table 0 (gamma 1.0); any
  // other value, such as 20, is rewritten to 10 and also uses table 0.
  switch (gamma) {
    case 14: g = 1; break;
    case 18: g = 2; break;
    case 22: g = 3; break;
    case 26: g = 4; break;
    case 10:
    case 0: break;
    default: writeS32(block, RND_CST_GAMMA + 8 * c, 10);
  }
  const uint16_t* table = RND_CstTables_Get()->gamma[g];
  // The same table is copied for all three pixel bytes, each copy 256 u16 (512 bytes).
  for (int32_t t = 0; t < 3; ++t) {
    for (int32_t i = 0; i < 256; ++i) {
      RND_Cst_Write16(record, RND_DM_TABLES + 512 * t + 2 * i, table[i]);
    }
  }
  // Matrix = XYZ-to-RGB x P, P's columns the primaries.
  int32_t m[3][3];
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t col = 0; col < 3; ++col) {
      // Row r of XYZ-to-RGB dotted with primary col's XYZ; with the 6500 primaries the product is
      // close to the identity, e.g. entry [0][0] comes to about 1.0001, so about 0x10000 after
      // truncation.
      float v = RND_CST_XYZ_TO_RGB[r][0] * primaries[col][0] +
                RND_CST_XYZ_TO_RGB[r][1] * primaries[col][1] +
                RND_CST_XYZ_TO_RGB[r][2] * primaries[col][2];
      m[r][col] = fixed(v);
      writeS32(record, RND_DM_MATRIX + 16 * r + 4 * col, m[r][col]);
    }
    // The fourth column is always 0 in this record.
    writeS32(record, RND_DM_MATRIX + 16 * r + 12, 0);
  }
  writeS32(record, RND_DM_ZERO, 0);
  for (int32_t corner = 0; corner < 8; ++corner) {
    for (int32_t r = 0; r < 3; ++r) {
      // Corners stay 0 unless the flag is set.
      int32_t value = 0;
      if (flag == 1) {
        if (corner == 7) {
          // Corner 7 (all three inputs at 0xFFFF) is pinned to 0xFFFF instead of computed.
          value = 0xFFFF;
        } else {
          int64_t sum = 0;
          for (int32_t in = 0; in < 3; ++in) {
            // Bit in of corner sets input channel in to 0xFFFF, otherwise 0xEFFF; m >> 2 is a
            // 16.14 factor, and the final >> 14 returns to the input's 16-bit scale, e.g. an
            // identity row (0x10000, 0, 0) at corner 0 gives 0x4000 x 0xEFFF >> 14 = 0xEFFF.
            int64_t v = (corner >> in & 1) ? 0xFFFF : 0xEFFF;
            sum += static_cast<int64_t>(m[r][in] >> 2) * v;
          }
          value = static_cast<int32_t>(sum >> 14);
        }
      }
      writeS32(record, RND_DM_CORNERS + 4 * (3 * corner + r), value);
    }
  }
  writeS32(record, RND_DM_FLAG, flag);
}

// Reads the byte as signed and clamps it to -100..100, so 0x90 (-112) becomes -100.
int8_t clampSigned(uint8_t byte) {
  int32_t v = static_cast<int8_t>(byte);
  return static_cast<int8_t>(v < -100 ? -100 : v > 100 ? 100 : v);
}

void buildAdjustment(RND_CstParameter* o, int32_t c) {
  uint8_t* word = o->block + RND_CST_ADJUSTMENT + 4 * c;
  // The clamped values are written back so the block itself holds the values the record was built
  // from.
  int8_t brightness = clampSigned(word[0]);
  int8_t contrast = clampSigned(word[1]);
  int8_t saturation = clampSigned(word[2]);
  word[0] = static_cast<uint8_t>(brightness);
  word[1] = static_cast<uint8_t>(contrast);
  word[2] = static_cast<uint8_t>(saturation);
  // Contrast gain g = 1 + 0.003 contrast and offset b = brightness / 2 + (1 - g) x 255; contrast
  // 100 with brightness 0 gives g = 1.3 and b = -76.5, stored as fixed(-76.5) = -5013504.
  float g = static_cast<float>(1.0 + 0.003 * contrast);
  float b = static_cast<float>(0.5 * brightness + (1.0 - static_cast<double>(g)) * 255.0);
  // Saturation scales twice as fast upward (100 gives 2.0) as downward (-100 gives 0.5).
  float s = static_cast<float>(saturation >= 0 ? 1.0 + 0.01 * saturation
                                               : 1.0 + 0.005 * saturation);
  const double w[3] = {0.3, 0.59, 0.11};
  uint8_t* record = o->block + RND_CST_ADJUST_RECORD + RND_CST_ADJUST_RECORD_BYTES * c;
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t col = 0; col < 3; ++col) {
      // The luma part w[col] scales by g and the remainder (identity minus luma weight) scales by
      // s; with g = s = 1 each entry reduces to the identity, w + delta - w.
      double v = w[col] * g + ((r == col ? 1.0 : 0.0) - w[col]) * s;
      writeS32(record, RND_ADJ_MATRIX + 16 * r + 4 * col, fixed(static_cast<float>(v)));
    }
    // Every row gets the same offset b in its fourth column.
    writeS32(record, RND_ADJ_MATRIX + 16 * r + 12, fixed(b));
  }
  writeS32(record, RND_ADJ_GAIN, fixed(g));
  writeS32(record, RND_ADJ_OFFSET, fixed(b));
}

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A curve through (x[k], y[k]), linear between neighbours with rounding to the
// nearest integer, clamped to 0..255.
void curveThrough(const int32_t* x, const int32_t* y, int32_t points, uint8_t* out) {
  // Writes out[x[0]]..out[x[points-1]]; x must rise strictly (a zero span would divide by zero),
  // and a shared knot is written twice with the same value.
  for (int32_t k = 0; k + 1 < points; ++k) {
    int32_t span = x[k + 1] - x[k];
    for (int32_t i = x[k]; i <= x[k + 1]; ++i) {
      // Rounds half up, e.g. x 248..255 against y 248..255 gives v = 248 + 7 x 2 / 7 = 250 at i =
      // 250; negative or over-255 results are clamped.
      double v = y[k] + static_cast<double>(y[k + 1] - y[k]) * (i - x[k]) / span;
      out[i] = clampByte(static_cast<int32_t>(std::floor(v + 0.5)));
    }
  }
}

// dst[x] = second[first[x]], then dst[0] = 0 and dst[255] = 255.
void compose(const uint8_t* first, const uint8_t* second, uint8_t* dst) {
  // Composes into a local buffer because callers pass the same curve as first and dst
  // (composeCurves does so with work), which would otherwise overwrite inputs still to be read.
  uint8_t out[kCurveBytes];
  for (int32_t x = 0; x < kCurveBytes; ++x) out[x] = second[first[x]];
  out[0] = 0;
  out[255] = 255;
  std::memcpy(dst, out, kCurveBytes);
}

// The five base curves from the default ramps and adjustment groups.
void buildBaseSet(uint8_t* set) {
  // With the defaults every ramp is 8j (255 at the end) and every group value is 6, so a0 = a1 =
  // a2 = 0, the knots are (0,0), (31,31), (102,102), (192,192), (255,255), and all five base
  // curves come out as the identity.
  uint8_t ramps[8][33];
  uint8_t groups[4][6];
  SIF_InitDefaultCurves(ramps, groups);
  // Curves 0 and 4 share ramp 6 and group 3; curves 1..3 use ramps 0, 2, 4 and groups 0, 1, 2.
  static const int32_t rampOf[kCurves] = {6, 0, 2, 4, 6};
  static const int32_t groupOf[kCurves] = {3, 0, 1, 2, 3};
  for (int32_t k = 0; k < kCurves; ++k) {
    int32_t x[33], y[33];
    for (int32_t j = 0; j < 32; ++j) {
      x[j] = 8 * j;
      y[j] = ramps[rampOf[k]][j];
    }
    x[32] = 255;
    y[32] = ramps[rampOf[k]][32];
    uint8_t ramp[kCurveBytes];
    curveThrough(x, y, 33, ramp);
    const uint8_t* group = groups[groupOf[k]];
    // Group bytes are offsets from 6, so a stored 6 leaves its knot unmoved.
    int32_t a0 = group[0] - 6, a1 = group[1] - 6, a2 = group[2] - 6;
    const int32_t kx[5] = {0, 31, 102, 192, 255};
    const int32_t ky[5] = {2 * a0, 31 + (40 * a0 + 10) / 20, 102 + 3 * a1,
                           192 + (80 * a2 + 10) / 20, 255 + 4 * a2};
    uint8_t knots[kCurveBytes];
    curveThrough(kx, ky, 5, knots);
    // The end points are pinned whatever the group offsets, since 2a0 and 255 + 4a2 can leave 0
    // and 255.
    knots[0] = 0;
    knots[255] = 255;
    compose(ramp, knots, set + k * kCurveBytes);
  }
}

int32_t selector(uint8_t byte) {
  // A signed byte clamped to -3..3, so each level lookup stays within its seven-byte group of the
  // table.
  int32_t s = static_cast<int8_t>(byte);
  return s < -3 ? -3 : s > 3 ? 3 : s;
}

// The level curve of one curve level word from the level table.
void buildLevelCurve(uint32_t word, const uint8_t* levels, uint8_t* out) {
  // Piecewise linear through (0,0), (64,l1), (128,l2), (192,l3), (255,l4): byte 0 selects l1 from
  // table bytes 0..6, byte 1 selects l2 from 7..13, byte 2 selects both l3 from 14..20 and l4 from
  // 21..27, and byte 3 is ignored; a table holding 64, 128, 192, 255 at the selected places gives
  // the identity.
  int32_t s0 = selector(static_cast<uint8_t>(word));
  int32_t s1 = selector(static_cast<uint8_t>(word >> 8));
  int32_t s2 = selector(static_cast<uint8_t>(word >> 16));
  float l1 = levels[3 + s0], l2 = levels[10 + s1], l3 = levels[17 + s2], l4 = levels[24 + s2];
  out[0] = 0;
  for (int32_t i = 1; i < 256; ++i) {
    float v;
    if (i <= 64) {
      v = l1 * static_cast<float>(i) / 64.0f;
    } else if (i <= 128) {
      v = l1 + (l2 - l1) * static_cast<float>(i - 64) / 64.0f;
    } else if (i <= 192) {
      v = l2 + (l3 - l2) * static_cast<float>(i - 128) / 64.0f;
    } else {
      // The last segment divides by 63 so that i = 255 lands exactly on l4.
      v = l3 + (l4 - l3) * static_cast<float>(i - 192) / 63.0f;
    }
    out[i] = v < 0.0f ? 0 : v > 255.0f ? 255 : static_cast<uint8_t>(std::floor(v + 0.5f));
  }
}

uint8_t* classCurves(RND_CstParameter* o, int32_t c) {
  // Class c's five curves begin at 6444 + 1280c.
  return o->block + RND_CST_OUTPUT_CURVES + RND_CST_OUTPUT_CURVES_BYTES * c;
}

// Copies the resource curves into every class: 0 or -1 when one is missing.
int32_t loadToneTables(RND_CstParameter* o) {
  // The first four curves of every class come from tone table 0 of kind 0; the fifth is the gray
  // curve the class names in byte 1 of its table numbers, kind 1. A missing table stops at once,
  // leaving earlier classes already overwritten.
  const uint8_t* output = SIF_Res_GetToneTable(&o->resources, 0, 0);
  if (output == nullptr) return -1;
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    int32_t n = o->block[RND_CST_TABLE_NUMBERS + 4 * c + 1];
    const uint8_t* gray = SIF_Res_GetToneTable(&o->resources, n, 1);
    if (gray == nullptr) return -1;
    std::memcpy(classCurves(o, c), output, 4 * kCurveBytes);
    std::memcpy(classCurves(o, c) + 4 * kCurveBytes, gray, kCurveBytes);
  }
  return 0;
}

// Composes the curves of every class without bit 10 in the scratch area: 0, or
// -1 when the level table is missing.
int32_t composeCurves(RND_CstParameter* o) {
  // The scratch area starts at the run-time word slots (10284..10307), so those 24 block bytes are
  // saved first and restored at the end.
  const uint8_t* levels = SIF_Res_GetTable107(&o->resources);
  if (levels == nullptr) return -1;
  uint8_t* scratch = o->block + RND_CST_SCRATCH;
  uint8_t saved[RND_CST_RUNTIME_WORDS_BYTES];
  std::memcpy(saved, o->block + RND_CST_COLOR_TABLES, sizeof saved);
  uint8_t* base = scratch;
  uint8_t* level = scratch + kSetBytes;
  uint8_t* work = scratch + 2 * kSetBytes;
  buildBaseSet(base);
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    // A class with bit 10 keeps the curves just loaded, unchanged.
    if (classFlags(o, c) & RND_CST_CLASS_KEEP_CURVES) continue;
    uint8_t* curves = classCurves(o, c);
    for (int32_t k = 0; k < kCurves; ++k) {
      // Each curve passes through its base curve first, then the loaded curve, then its level
      // curve; every compose pins entries 0 and 255.
      compose(base + k * kCurveBytes, curves + k * kCurveBytes, work + k * kCurveBytes);
      // Curve k reads level word k % 4, so the gray curve (k = 4) shares level word 0 with curve
      // 0.
      uint32_t word = RND_Cst_Read32(o->block, RND_CST_CURVE_LEVELS + 16 * c + 4 * (k % 4));
      buildLevelCurve(word, levels, level + k * kCurveBytes);
      compose(work + k * kCurveBytes, level + k * kCurveBytes, work + k * kCurveBytes);
    }
    // Density reduction d scales every entry by (255 - d) / 255 with truncation: d = 0 leaves the
    // curves as they are, and d = 255 turns every entry, including entry 255, into 0.
    float x = static_cast<float>(255 - o->block[RND_CST_DENSITY + 4 * c]) / 255.0f;
    for (int32_t k = 0; k < kCurves; ++k) {
      uint8_t* curve = work + k * kCurveBytes;
      for (int32_t i = 0; i < kCurveBytes; ++i) {
        curve[i] = static_cast<uint8_t>(static_cast<float>(curve[i]) * x);
      }
      curve[0] = 0;
      curve[255] = static_cast<uint8_t>(255.0f * x);
    }
    std::memcpy(curves, work, kSetBytes);
  }
  std::memcpy(o->block + RND_CST_COLOR_TABLES, saved, sizeof saved);
  return 0;
}

void clearOnAllClasses(RND_CstParameter* o, uint32_t bit) {
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    RND_Cst_Write32(o->block, RND_CST_CLASS_FLAGS + 4 * c, classFlags(o, c) & ~bit);
  }
}

// Path p is the NUL-terminated string inside the object's own block; the tables keep a pointer to
// it, not a copy.
const char* profilePath(const RND_CstParameter* o, int32_t p) {
  return reinterpret_cast<const char*>(o->block) + (p == 0 ? RND_CST_ICC_PATH0 : RND_CST_ICC_PATH1);
}

void setUpIccTables(RND_CstParameter* o) {
  static const uint32_t bits[2] = {RND_CST_CLASS_ICC_SOLID, RND_CST_CLASS_ICC_RUNS};
  // A table counts only once it is read in this run.
  for (RND_IccTable* table : o->iccTables) {
    if (table != nullptr) table->status = RND_ICC_STATUS_UNUSABLE;
  }
  for (int32_t p = 0; p < 2; ++p) {
    // A new table is made only when the profile has a non-empty path and no table yet.
    if (o->iccTables[p] != nullptr || profilePath(o, p)[0] == 0) continue;
    auto* table = static_cast<RND_IccTable*>(SIF_Services_Alloc(o->services, sizeof(RND_IccTable)));
    if (table == nullptr) {
      // An allocation failure clears profile p's class bit on all three classes and ends the ICC
      // set-up, so profile 1 is not reached when profile 0 fails.
      clearOnAllClasses(o, bits[p]);
      return;
    }
    table->path = profilePath(o, p);
    table->status = RND_ICC_STATUS_UNUSABLE;
    o->iccTables[p] = table;
  }
  for (int32_t p = 0; p < 2; ++p) {
    RND_IccTable* table = o->iccTables[p];
    if (table == nullptr || profilePath(o, p)[0] == 0) continue;
    table->path = profilePath(o, p);
    // A header or load failure leaves the table unusable, clears its bit on every class and stops;
    // the set-up itself still goes on and does not fail.
    if (RND_Icc_CheckHeader(table) != 0 || RND_Icc_LoadProfile(o->services, table) != 0) {
      table->status = RND_ICC_STATUS_UNUSABLE;
      clearOnAllClasses(o, bits[p]);
      return;
    }
  }
}

// In any output mode other than 0, 1, 4 and 5, a missing colour table fails the set-up while the
// device stage runs.
bool cmykMode(uint32_t mode) { return mode != 0 && mode != 1 && mode != 4 && mode != 5; }

// Colour-table handles: 0, or -1 when a table the conversions will read is
// missing.
int32_t fetchColorTables(RND_CstParameter* o) {
  // Modes 6..15 take one table number from the library for every class; other modes use each
  // class's own byte 0 of its table numbers.
  uint32_t mode = RND_Cst_Read16(o->block, RND_CST_OUTPUT_MODE);
  bool deviceStage = !(RND_Cst_Read32(o->block, RND_CST_GLOBAL_FLAGS) & RND_CST_GLOBAL_NO_DEVICE);
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    // A class with the UCR bit keeps whatever handle it already had.
    if (classFlags(o, c) & RND_CST_CLASS_UCR) continue;
    int32_t n = mode >= 6 && mode <= 15
                    ? SIF_Res_GetColorTableNumber(&o->resources, static_cast<int32_t>(mode))
                    : o->block[RND_CST_TABLE_NUMBERS + 4 * c];
    o->colorTables[c] = SIF_Res_GetColorTable(&o->resources, n);
    // A missing table leaves the handle NULL; it is an error only in the modes above and only
    // while the device stage is enabled.
    if (o->colorTables[c] == nullptr && cmykMode(mode) && deviceStage) return -1;
  }
  return 0;
}

}  // namespace

void SIF_InitDefaultCurves(uint8_t ramps[8][33], uint8_t adjustments[4][6]) {
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t j = 0; j < 32; ++j) ramps[r][j] = static_cast<uint8_t>(8 * j);
    ramps[r][32] = 255;
  }
  for (int32_t g = 0; g < 4; ++g) std::memset(adjustments[g], 6, 6);
}

int32_t RND_CstParameter_SetUp(RND_CstParameter* object) {
  // The device and adjustment records come first because they rewrite the white-point, gamma and
  // adjustment fields they read.
  if (object == nullptr) return -1;
  if ((RND_Cst_Read32(object->block, RND_CST_GLOBAL_FLAGS) & RND_CST_GLOBAL_NO_SETUP) ==
      RND_CST_GLOBAL_NO_SETUP) {
    return 0;
  }
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) buildDeviceMatrix(object, c);
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) buildAdjustment(object, c);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t col = 0; col < 4; ++col) {
      // The fourth adjustment record is always the identity: 0x10000 (1.0) on the 3 x 3 part and 0
      // offsets, at a 16-byte row stride.
      writeS32(object->block, RND_CST_FOURTH_ADJUST + 16 * r + 4 * col, col < 3 ? 0x10000 : 0);
    }
  }
  // all keeps the bits set on every class and any the bits set on at least one; curves are skipped
  // only when every class has bit 11, and composition only when every class has bit 10.
  uint32_t all = ~0u, any = 0;
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    all &= classFlags(object, c);
    any |= classFlags(object, c);
  }
  if (!(all & RND_CST_CLASS_NO_CURVES)) {
    // A curve failure returns before the ICC tables and colour-table handles are touched.
    if (loadToneTables(object) != 0) return -1;
    if (!(all & RND_CST_CLASS_KEEP_CURVES) && composeCurves(object) != 0) return -1;
  }
  if (any & (RND_CST_CLASS_ICC_SOLID | RND_CST_CLASS_ICC_RUNS)) setUpIccTables(object);
  return fetchColorTables(object);
}

int32_t RND_CstParameter_EndPage(RND_CstParameter*) { return 0; }

int32_t RND_CstParameter_FreeProfiles(RND_CstParameter* object) {
  if (object == nullptr) return -1;
  RND_CstParameter_FreeIccTables(object);
  return 0;
}
