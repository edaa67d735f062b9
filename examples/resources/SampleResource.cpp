// The sample host's resource library. The engine loads it by the path the host
// names and asks it for the tables its colour set-up reads:
//   103/4000      four output curves (black, yellow, magenta, cyan): identity
//   103/4500 + n  gray curve n: identity
//   107/0         four groups of seven curve levels; the middle entry of each
//                 group makes the level curves the identity
//   109/6..15     the colour table every class uses in those output modes: 1
//   101/1, 101/2  three-dimensional colour tables from RGB to black, yellow,
//                 magenta and cyan: plain complements with full black
//                 generation (black takes the grey part of every colour)
//   100/1000, 100/1001  the rate-controlled codec's byte targets and parameter
//                 sets for both page descriptors: lossless first, then ever
//                 looser near-match, raster and band-filtered modes
//   102/3002..3005  the halftone screens of fax jobs (one for each pair of
//                 resolutions): an 8 x 8 ordered-dither matrix
//   108/0         fax line widths at 200 dpi by paper code: 1728 (code 2) for
//                 every paper, not turned
// Everything is built once, when the library is loaded, into fixed arrays.
#include <cstdint>
#include <cstring>

#define RES_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t LATTICE_SIDE = 17;
constexpr int32_t TABLE_CURVES = 8;
constexpr int32_t TABLE_LATTICE = 776;
constexpr int32_t TABLE_BYTES = TABLE_LATTICE + 4 * LATTICE_SIDE * LATTICE_SIDE * LATTICE_SIDE;

constexpr int32_t RATE_MODES = 4;
constexpr int32_t RATE_SETS = 8;
constexpr int32_t RATE_RECORD_BYTES = 12 + RATE_SETS * 24;

// One mode of the rate table: the raw bytes per coded byte allowed for a line
// and for the page, and the parameter sets tried in turn (quality, distance of
// the fifth reference, reference masks, band filter type and height).
struct RateMode {
  float lineRatio;
  float pageRatio;
  int32_t setCount;
  int32_t sets[4][6];
};

// clang-format off
constexpr RateMode RATE_MODE_TABLE[RATE_MODES] = {
    {0.25f, 6.0f, 1, {{0, 1, 0x1E, 0x1E, 0, 1}}},
    {0.25f, 8.0f, 3, {{100, 1, 0x1E, 0x1E, 0, 1}, {300, 1, 0x1E, 0x1E, 0, 1},
                      {600, 1, 0x1E, 0x1E, 0, 1}}},
    {0.25f, 10.0f, 2, {{300, 1, 0x1E, 0x1E, 0, 1}, {600, 1, 0x1E, 0x1E, 0, 1}}},
    {0.25f, 12.0f, 2, {{300, 1, 0x1E, 0x1E, 1, 4}, {600, 1, 0x1E, 0x1E, 2, 8}}},
};
// clang-format on

constexpr int32_t SCREEN_SIDE = 8;
constexpr int32_t SCREEN_BYTES = 12 + SCREEN_SIDE * SCREEN_SIDE;
constexpr int32_t FAX_PAPER_CODES = 256;

struct Tables {
  uint8_t rates[RATE_MODES * RATE_RECORD_BYTES];
  uint8_t screen[SCREEN_BYTES];
  int32_t faxWidths[FAX_PAPER_CODES * 3];
  uint8_t toneCurves[1024];
  uint8_t grayCurve[256];
  uint8_t levels[28];
  uint8_t colorTable[TABLE_BYTES];
};

Tables tables;

// Lattice point i of 17 stands for the input value 16i, the last for 255.
int32_t latticeValue(int32_t i) { return i == LATTICE_SIDE - 1 ? 255 : 16 * i; }

void writeLittle32(uint8_t* at, uint32_t value) {
  for (int32_t k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(value >> (8 * k));
}

__attribute__((constructor)) void build() {
  std::memset(tables.rates, 0, sizeof(tables.rates));
  for (int32_t m = 0; m < RATE_MODES; ++m) {
    uint8_t* record = tables.rates + m * RATE_RECORD_BYTES;
    const RateMode& mode = RATE_MODE_TABLE[m];
    uint32_t bits;
    std::memcpy(&bits, &mode.lineRatio, 4);
    writeLittle32(record, bits);
    std::memcpy(&bits, &mode.pageRatio, 4);
    writeLittle32(record + 4, bits);
    writeLittle32(record + 8, static_cast<uint32_t>(mode.setCount));
    for (int32_t set = 0; set < mode.setCount; ++set)
      for (int32_t field = 0; field < 6; ++field)
        writeLittle32(record + 12 + 24 * set + 4 * field,
                      static_cast<uint32_t>(mode.sets[set][field]));
  }
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t k = 0; k < 4; ++k) tables.toneCurves[256 * k + i] = static_cast<uint8_t>(i);
    tables.grayCurve[i] = static_cast<uint8_t>(i);
  }
  // Each group holds seven levels around its middle one; a selector of 0 picks
  // the middle, which is the identity curve's value at that knot.
  const int32_t middles[4] = {64, 128, 192, 255};
  for (int32_t g = 0; g < 4; ++g)
    for (int32_t s = -3; s <= 3; ++s) {
      int32_t level = middles[g] + 8 * s;
      if (level > 255) level = 255;
      tables.levels[7 * g + 3 + s] = static_cast<uint8_t>(level);
    }

  // The screen: width, height and phase step (16-bit, little-endian), six
  // bytes not read, then the thresholds of the 8 x 8 Bayer matrix, 4i + 2 for
  // the matrix's i, so that 0 leaves every pixel blank and 255 sets them all.
  std::memset(tables.screen, 0, sizeof(tables.screen));
  tables.screen[0] = SCREEN_SIDE;
  tables.screen[2] = SCREEN_SIDE;
  for (int32_t y = 0; y < SCREEN_SIDE; ++y)
    for (int32_t x = 0; x < SCREEN_SIDE; ++x) {
      int32_t index = 0;
      for (int32_t bit = 0; bit < 3; ++bit) {
        const int32_t a = x >> bit & 1;
        const int32_t b = (x ^ y) >> bit & 1;
        index |= (b << (2 * (2 - bit) + 1)) | (a << (2 * (2 - bit)));
      }
      tables.screen[12 + SCREEN_SIDE * y + x] = static_cast<uint8_t>(4 * index + 2);
    }
  for (int32_t code = 0; code < FAX_PAPER_CODES; ++code) {
    tables.faxWidths[3 * code] = 2;
    tables.faxWidths[3 * code + 1] = 1728;
    tables.faxWidths[3 * code + 2] = 0;
  }

  std::memset(tables.colorTable, 0, sizeof(tables.colorTable));
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t k = 0; k < 3; ++k)
      tables.colorTable[TABLE_CURVES + 256 * k + i] = static_cast<uint8_t>(i);
  // Pixel byte 0 is blue, 1 green, 2 red; byte 0 varies slowest.
  for (int32_t i0 = 0; i0 < LATTICE_SIDE; ++i0)
    for (int32_t i1 = 0; i1 < LATTICE_SIDE; ++i1)
      for (int32_t i2 = 0; i2 < LATTICE_SIDE; ++i2) {
        const int32_t yellow = 255 - latticeValue(i0);
        const int32_t magenta = 255 - latticeValue(i1);
        const int32_t cyan = 255 - latticeValue(i2);
        int32_t black = yellow < magenta ? yellow : magenta;
        if (cyan < black) black = cyan;
        const uint32_t entry =
            static_cast<uint32_t>(black) << 24 | static_cast<uint32_t>(yellow - black) << 16 |
            static_cast<uint32_t>(magenta - black) << 8 | static_cast<uint32_t>(cyan - black);
        const int32_t index = i0 * LATTICE_SIDE * LATTICE_SIDE + i1 * LATTICE_SIDE + i2;
        writeLittle32(tables.colorTable + TABLE_LATTICE + 4 * index, entry);
      }
}

}  // namespace

RES_EXPORT void* RES_GetBuffer(int32_t type, int32_t number) {
  switch (type) {
    case 103:
      if (number == 4000) return tables.toneCurves;
      if (number >= 4500 && number < 4500 + 256) return tables.grayCurve;
      return nullptr;
    case 107:
      return number == 0 ? tables.levels : nullptr;
    case 101:
      return number == 1 || number == 2 ? tables.colorTable : nullptr;
    case 100:
      return number == 1000 || number == 1001 ? tables.rates : nullptr;
    case 102:
      return number >= 3002 && number <= 3005 ? tables.screen : nullptr;
    case 108:
      return number == 0 ? tables.faxWidths : nullptr;
    default:
      return nullptr;
  }
}

RES_EXPORT int32_t RES_GetNumber(int32_t type, int32_t number) {
  if (type == 109 && number >= 6 && number <= 15) return 1;
  return 0;
}
