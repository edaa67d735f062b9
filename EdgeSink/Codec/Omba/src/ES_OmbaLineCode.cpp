/*
 * Builds the Omba line code's fixed tables at compile time and gives lookups over them: symbol
 * order codes, run length classes, residual codes for literal byte differences and plane tag
 * codes. It also keeps the small state the encoder needs: the predictor list order, the sentinel
 * class, byte and tag mask for a page, and the choice between the two page descriptors. Init
 * stores both descriptors; Select copies one into the current fields; Release clears the current
 * choice.
 */
#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"

#include <array>

namespace {

// Order table: code of each symbol in row 0 and row 1. The rows differ only in
// which of literal (0) and run at position 1 (1) gets the one-bit code.
constexpr std::array<std::array<ES_OmbaCode, 7>, 2> ORDER_ROWS_TABLE = {{
    {{{0b10, 2}, {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}}},
    {{{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}}},
}};

// Each run class is a prefix code, a smallest chunk length and a count of extra bits, so it covers
// base to base + 2^extra - 1; the ranges meet end to end, e.g. 162 with 9 bits covers 162..673 and
// 674 with 14 bits covers 674..17057.
constexpr ES_OmbaRunClass RUN_CLASSES[ES_OMBA_RUN_CLASSES] = {
    {{0b00, 2}, 1, 0},       {{0b010, 3}, 2, 0},       {{0b011, 3}, 3, 0},
    {{0b100, 3}, 4, 1},      {{0b101, 3}, 6, 2},       {{0b110, 3}, 10, 4},
    {{0b111000, 6}, 26, 3},  {{0b111001, 6}, 34, 3},   {{0b111010, 6}, 42, 3},
    {{0b111011, 6}, 50, 4},  {{0b111100, 6}, 66, 5},   {{0b111101, 6}, 98, 6},
    {{0b111110, 6}, 162, 9}, {{0b111111, 6}, 674, 14},
};

// Residual classes 0..8: prefix, smallest magnitude, extra bits.
struct ResidualClass {
  ES_OmbaCode prefix;
  int32_t base;
  int32_t extraBits;
};
constexpr ResidualClass RESIDUAL_CLASSES[9] = {
    {{0b000, 3}, 0, 0},  {{0b001, 3}, 1, 0},   {{0b010, 3}, 1, 0},
    {{0b011, 3}, 2, 1},  {{0b100, 3}, 4, 2},   {{0b101, 3}, 8, 3},
    {{0b110, 3}, 16, 5}, {{0b1110, 4}, 48, 5}, {{0b1111, 4}, 80, 6},
};

// Codes 0, +1 and -1 as a bare prefix; any other value gets the class's prefix, then a sign bit,
// then the magnitude minus the class base in extraBits bits. For example, 200 is -56, which falls
// in class 7 (base 48), giving 1110, 1, 01000, 10 bits in all.
constexpr ES_OmbaCode residualCodeOf(int32_t r) {
  // The byte as a signed value: 0..128 positive, 129..255 negative.
  const int32_t s = r <= 128 ? r : r - 256;
  if (s == 0) return RESIDUAL_CLASSES[0].prefix;
  if (s == 1) return RESIDUAL_CLASSES[1].prefix;
  if (s == -1) return RESIDUAL_CLASSES[2].prefix;
  const int32_t magnitude = s < 0 ? -s : s;
  int32_t cls = 3;
  while (cls < 8 && magnitude >= RESIDUAL_CLASSES[cls + 1].base) ++cls;
  const ResidualClass& c = RESIDUAL_CLASSES[cls];
  const uint32_t sign = s < 0 ? 1u : 0u;
  const uint32_t extra = static_cast<uint32_t>(magnitude - c.base);
  return {(((c.prefix.bits << 1) | sign) << c.extraBits) | extra,
          c.prefix.length + 1 + c.extraBits};
}

constexpr std::array<ES_OmbaCode, 256> makeResidualTable() {
  std::array<ES_OmbaCode, 256> table{};
  for (int32_t r = 0; r < 256; ++r) table[r] = residualCodeOf(r);
  return table;
}

constexpr std::array<ES_OmbaCode, 256> RESIDUAL_TABLE = makeResidualTable();

// These checks pin the bit layout with traced values; for example, 254 is -2, giving class 3
// prefix 011, sign 1 and one extra bit 0.
static_assert(RESIDUAL_TABLE[2].bits == 0b01100 && RESIDUAL_TABLE[2].length == 5);
static_assert(RESIDUAL_TABLE[254].bits == 0b01110 && RESIDUAL_TABLE[254].length == 5);
static_assert(RESIDUAL_TABLE[200].bits == 0b1110101000 && RESIDUAL_TABLE[200].length == 10);
static_assert(RESIDUAL_TABLE[128].bits == 0b11110110000 && RESIDUAL_TABLE[128].length == 11);

// Plane tag table: 0, 10, 110 and, for 3, the four bits 0111.
constexpr ES_OmbaCode PLANE_TAGS[4] = {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b0111, 4}};

// Run class index by chunk length, for lengths up to 673; longer chunks are all
// of the last class.
constexpr std::array<uint8_t, 674> makeRunClassIndex() {
  std::array<uint8_t, 674> index{};
  int32_t cls = 0;
  // Class bases only grow, so cls never moves back and one pass fills the index; index[0] stays 0
  // and is never read.
  for (int32_t n = 1; n < 674; ++n) {
    while (cls + 1 < ES_OMBA_RUN_CLASSES && n >= RUN_CLASSES[cls + 1].base) ++cls;
    index[n] = static_cast<uint8_t>(cls);
  }
  return index;
}

constexpr std::array<uint8_t, 674> RUN_CLASS_INDEX = makeRunClassIndex();

}  // namespace

constexpr std::array<std::array<ES_OmbaCode, 7>, 2> ES_OMBA_ORDER_CODES = ORDER_ROWS_TABLE;
constexpr std::array<ES_OmbaCode, 256> ES_OMBA_RESIDUAL_CODES = RESIDUAL_TABLE;

// Returns null for 0 and for lengths past ES_OMBA_MAX_CHUNK.
const ES_OmbaRunClass* ES_OmbaLineCode_RunClass(int32_t length) {
  if (length < 1 || length > ES_OMBA_MAX_CHUNK) return nullptr;
  if (length >= 674) return &RUN_CLASSES[ES_OMBA_RUN_CLASSES - 1];
  return &RUN_CLASSES[RUN_CLASS_INDEX[length]];
}

const ES_OmbaRunClass* ES_OmbaLineCode_RunClassAt(int32_t index) {
  if (index < 0 || index >= ES_OMBA_RUN_CLASSES) return nullptr;
  return &RUN_CLASSES[index];
}

// Only the low two bits select a code, so any value maps to one of the four.
ES_OmbaCode ES_OmbaLineCode_PlaneTagCode(uint8_t value) { return PLANE_TAGS[value & 3]; }

void ES_OmbaPredictorList_Reset(ES_OmbaPredictorList* list) {
  list->ids[0] = ES_OMBA_PREDICTOR_LEFT;
  list->ids[1] = ES_OMBA_PREDICTOR_UP;
  list->ids[2] = ES_OMBA_PREDICTOR_UP_LEFT;
  list->ids[3] = ES_OMBA_PREDICTOR_UP_RIGHT;
  list->ids[4] = ES_OMBA_PREDICTOR_FIFTH;
}

// One component always gets class 0; otherwise tag modes 1, 2, 4 and 8 get 2, and every other
// mode, 0 and 255 included, gets 3.
int32_t ES_OmbaLineCode_SentinelClass(int32_t components, int32_t tagMode) {
  if (components == 1) return 0;
  const bool tagged = tagMode == 1 || tagMode == 2 || tagMode == 4 || tagMode == 8;
  return tagged ? 2 : 3;
}

// The encoder repeats this byte into every byte of a 4-byte sentinel word.
uint8_t ES_OmbaLineCode_SentinelByte(int32_t components, int32_t planeForm) {
  if (components == 1 || planeForm != 0) return 0;
  return 255;
}

// For example, mode 2 gives 0xFF >> 6 = 0x03; modes 8 and above, 255 included, keep all eight
// bits.
uint8_t ES_OmbaLineCode_TagMask(int32_t tagMode) {
  if (tagMode <= 0) return 0;
  if (tagMode >= 8) return 0xFF;
  return static_cast<uint8_t>(0xFF >> (8 - tagMode));
}

void ES_OmbaDescriptorChoice_Init(ES_OmbaDescriptorChoice* choice, int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0) {
  choice->descriptor1 = {bits1, tagMode1, *pixelFormat1};
  choice->descriptor0 = {bits0, tagMode0, *pixelFormat0};
  choice->flag = ES_DESCRIPTOR_NONE;
  choice->bits = ES_DESCRIPTOR_NONE;
  choice->tagMode = 0;
  choice->tagFirst = 0;
  choice->chosen = nullptr;
}

void ES_OmbaDescriptorChoice_Select(ES_OmbaDescriptorChoice* choice, int32_t flag) {
  // The low byte of the tag mode word is the mode and the top byte is the tag-first flag; chosen
  // points into the choice itself, so it holds only while the choice stays in place.
  const ES_PageDescriptor& d = flag != 0 ? choice->descriptor1 : choice->descriptor0;
  choice->flag = flag != 0 ? 1 : 0;
  choice->bits = d.bitsPerComponent;
  choice->tagMode = d.tagMode & 0xFF;
  choice->tagFirst = (d.tagMode >> 24) & 0xFF;
  choice->chosen = &d.pixelFormat;
}

void ES_OmbaDescriptorChoice_Release(ES_OmbaDescriptorChoice* choice) {
  choice->flag = ES_DESCRIPTOR_NONE;
  choice->chosen = nullptr;
}
