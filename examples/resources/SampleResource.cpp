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
//   104/1         trapping (the only number the trapping filter asks for): a
//                 3 x 3 window; a black of 200 or more beside a pixel of 32 or
//                 less black takes up the colour inks (64 or more) of its
//                 diagonal neighbours where its own are 32 or less; inks kept
//                 to 720 in all; no replacement
//   105/1, 105/2  edge enhancement of every ink: samples from 64 up get more
//                 ink, an eighth of what is missing to full (1) or a quarter
//                 (2), on edges (a gradient of 192 over three samples) and, in
//                 1, on one-pixel lines (64 above a background of 16 or less),
//                 in 2 only where the window holds a sample below 32 (an edge
//                 against the paper); inks kept to 720 in all
//   106/0..2      digital filter taps in 1/4096 (centre, distance 1, 2, 3) for
//                 every ink: 0 the identity, 1 a smoothing (2458, 819, 0, 0),
//                 2 a sharpening (5120, -512, 0, 0)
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

// Trapping: switches, the five thresholds, the ink limit (16-bit) and the
// replacement's bounds and values, at the offsets the filter reads.
constexpr int32_t TRAP_BYTES = 28;
constexpr int32_t TRAP_DARK = 200;
constexpr int32_t TRAP_LIGHT = 32;
constexpr int32_t TRAP_LOW = 32;
constexpr int32_t TRAP_HIGH = 64;
constexpr int32_t TRAP_AVERAGE = 64;
constexpr int32_t INK_LIMIT = 720;

// Edge enhancement: switches (edges 0x80, minimum test 0x40, lines 0x20), per
// ink the line background, the minimum test's threshold, the smallest centre,
// the edge threshold and the line contrast, the enhancement table of 256 words
// (ink c in byte 3 - c) and the ink limit.
constexpr int32_t EDGE_TABLES = 2;
constexpr int32_t EDGE_BYTES = 1068;
constexpr int32_t EDGE_SWITCHES[EDGE_TABLES] = {0x80 | 0x20, 0x80 | 0x40};
constexpr int32_t EDGE_MINIMUM = 32;
constexpr int32_t EDGE_LINE_BACKGROUND = 16;
constexpr int32_t EDGE_SMALLEST_CENTRE = 64;
constexpr int32_t EDGE_GRADIENT = 192;
constexpr int32_t EDGE_LINE_CONTRAST = 64;
constexpr int32_t EDGE_TABLE_OFFSET = 40;
constexpr int32_t EDGE_INK_LIMIT_OFFSET = 1064;

// Digital filter: four signed 16-bit taps per ink from byte 4 + 8c.
constexpr int32_t DIGITAL_TABLES = 3;
constexpr int32_t DIGITAL_BYTES = 36;
constexpr int16_t DIGITAL_TAPS[DIGITAL_TABLES][4] = {
    {4096, 0, 0, 0}, {2458, 819, 0, 0}, {5120, -512, 0, 0}};

struct Tables {
  uint8_t rates[RATE_MODES * RATE_RECORD_BYTES];
  uint8_t screen[SCREEN_BYTES];
  int32_t faxWidths[FAX_PAPER_CODES * 3];
  uint8_t trapping[TRAP_BYTES];
  uint8_t edges[EDGE_TABLES][EDGE_BYTES];
  uint8_t digital[DIGITAL_TABLES][DIGITAL_BYTES];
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

void writeLittle16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void buildDeviceFilters() {
  std::memset(tables.trapping, 0, sizeof(tables.trapping));
  tables.trapping[8] = TRAP_DARK;
  tables.trapping[9] = TRAP_LIGHT;
  tables.trapping[10] = TRAP_LOW;
  tables.trapping[11] = TRAP_HIGH;
  tables.trapping[12] = TRAP_AVERAGE;
  writeLittle16(tables.trapping + 16, INK_LIMIT);

  for (int32_t t = 0; t < EDGE_TABLES; ++t) {
    uint8_t* e = tables.edges[t];
    std::memset(e, 0, EDGE_BYTES);
    writeLittle32(e + 4, EDGE_SWITCHES[t]);
    for (int32_t c = 0; c < 4; ++c) {
      e[8 + 8 * c] = EDGE_LINE_BACKGROUND;
      e[9 + 8 * c] = EDGE_MINIMUM;
      e[10 + 8 * c] = EDGE_SMALLEST_CENTRE;
      writeLittle16(e + 12 + 8 * c, EDGE_GRADIENT);
      e[14 + 8 * c] = EDGE_LINE_CONTRAST;
    }
    // Table 1 adds an eighth of the ink missing to full, table 2 a quarter.
    const int32_t share = t == 0 ? 8 : 4;
    for (int32_t v = 0; v < 256; ++v)
      for (int32_t c = 0; c < 4; ++c)
        e[EDGE_TABLE_OFFSET + 4 * v + (3 - c)] = static_cast<uint8_t>(v + (255 - v) / share);
    writeLittle32(e + EDGE_INK_LIMIT_OFFSET, INK_LIMIT);
  }

  for (int32_t t = 0; t < DIGITAL_TABLES; ++t) {
    std::memset(tables.digital[t], 0, DIGITAL_BYTES);
    for (int32_t c = 0; c < 4; ++c)
      for (int32_t k = 0; k < 4; ++k)
        writeLittle16(tables.digital[t] + 4 + 8 * c + 2 * k,
                      static_cast<uint16_t>(DIGITAL_TAPS[t][k]));
  }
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
  buildDeviceFilters();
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
    case 104:
      return number == 1 ? tables.trapping : nullptr;
    case 105:
      return number >= 1 && number <= EDGE_TABLES ? tables.edges[number - 1] : nullptr;
    case 106:
      return number >= 0 && number < DIGITAL_TABLES ? tables.digital[number] : nullptr;
    default:
      return nullptr;
  }
}

RES_EXPORT int32_t RES_GetNumber(int32_t type, int32_t number) {
  if (type == 109 && number >= 6 && number <= 15) return 1;
  return 0;
}
