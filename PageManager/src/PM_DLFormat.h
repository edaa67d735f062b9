// The display-list format: the one definition that the display-list generator
// writes and the renderer reads. Everything here lives in the display-list
// memory area; nothing of it is written to a file. Multi-byte fields are in the
// machine's native (little-endian) order. Pixel coordinates are device pixels
// of the page, x to the right, lines (y) downwards, line 0 at the top.
//
// References between display-list records (an object's next object, the raster
// record of a raster object, the blocks' links, the per-line list heads) are
// 32-bit byte offsets from the display-list base recorded in the page
// descriptor, so that an object header stays 16 bytes and a 16 KB block keeps
// 16360 payload bytes on 64-bit hosts. Offset 0 is "none": the base is the
// start of the display-list memory, where no display-list record ever lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// References

typedef uint32_t PM_DLRef;
constexpr PM_DLRef PM_DLREF_NONE = 0;

// The record a reference names, or NULL for PM_DLREF_NONE.
inline void* PM_DL_Pointer(uint8_t* base, PM_DLRef ref) {
  return ref == PM_DLREF_NONE ? nullptr : base + ref;
}
inline const void* PM_DL_Pointer(const uint8_t* base, PM_DLRef ref) {
  return ref == PM_DLREF_NONE ? nullptr : base + ref;
}
// The reference of a record at or above the base (NULL gives PM_DLREF_NONE).
inline PM_DLRef PM_DL_Ref(const uint8_t* base, const void* record) {
  if (record == nullptr) return PM_DLREF_NONE;
  return static_cast<PM_DLRef>(static_cast<const uint8_t*>(record) - base);
}

// ---------------------------------------------------------------------------
// Blocks

constexpr int32_t PM_DLBLOCK_SHIFT = 14;
constexpr int32_t PM_DLBLOCK_BYTES = 16384;
constexpr int32_t PM_DLBLOCK_HEADER_BYTES = 24;
constexpr int32_t PM_DLBLOCK_PAYLOAD_BYTES = 16360;

// One 16384-byte unit of the block pool holding objects one after the other.
// No object and no code byte crosses the end of the payload. The blocks of a
// page form a doubly linked chain in the order they were filled; the renderer
// never walks it (it reaches objects through the per-line table only).
struct PM_DLBlock {
  PM_DLRef next;      // none for the last block
  PM_DLRef previous;  // none for the first block
  int32_t used;       // payload bytes used; written when the block is left or the page finished
  uint32_t reserved[3];
  uint8_t payload[PM_DLBLOCK_PAYLOAD_BYTES];
};
static_assert(sizeof(PM_DLBlock) == PM_DLBLOCK_BYTES);
static_assert(offsetof(PM_DLBlock, payload) == PM_DLBLOCK_HEADER_BYTES);

// An object starts at the first multiple of 4 strictly above the fill level
// (a fill level already on a multiple of 4 advances by 4); the gap is untouched.
inline int32_t PM_DLBlock_ObjectStart(int32_t fill) { return fill - (fill % 4) + 4; }

// ---------------------------------------------------------------------------
// Objects

// Flags word: bits 0-1 object class, bits 2-3 zero, bits 4-6 kind, bit 7 raster
// source, bits 8-31 drawing-order number (larger is newer; one attribute's
// objects share it).
constexpr uint32_t PM_DLOBJ_CLASS_MASK = 0x03;
constexpr uint32_t PM_DLOBJ_KIND_MASK = 0x70;
constexpr uint32_t PM_DLOBJ_RASTER = 0x80;
constexpr uint32_t PM_DLOBJ_ORDER_SHIFT = 8;
constexpr uint32_t PM_DLOBJ_ORDER_MASK = 0xFFFFFF00u;
constexpr uint32_t PM_DLOBJ_ORDER_STEP = 0x100;

// Object kinds as stored in bits 4-6.
constexpr uint32_t PM_DLOBJ_RUN = 0x00;              // x0..x1 on each of B lines
constexpr uint32_t PM_DLOBJ_EDGE = 0x10;             // one-pixel line, 16.16 x and step
constexpr uint32_t PM_DLOBJ_TRAPEZOID_FLOOR = 0x20;  // integer parts, painted when left <= right
constexpr uint32_t PM_DLOBJ_TRAPEZOID = 0x30;        // round-half, right end exclusive
constexpr uint32_t PM_DLOBJ_SPANS = 0x40;            // run-length span list

// Object classes.
constexpr uint32_t PM_DLCLASS_GRAPHICS = 0;
constexpr uint32_t PM_DLCLASS_TEXT = 1;
constexpr uint32_t PM_DLCLASS_IMAGE = 2;

// Object header, followed by its payload.
//  - value: the colour word of a solid object (four bytes in memory order, see
//    below), or with PM_DLOBJ_RASTER set the reference of the raster record
//    (PM_DLRaster or PM_DLPatternRaster, told apart by their first byte).
//  - a, b: kinds 0x00-0x30: lines done (0 when written) and line count;
//    kind 0x40: data bytes (4 for the first span plus every code byte) and
//    read position (0 when written).
struct PM_DLObject {
  PM_DLRef next;  // next object whose first line is the same; none ends the list
  uint32_t value;
  uint32_t flags;
  uint16_t a;
  uint16_t b;
};
static_assert(sizeof(PM_DLObject) == 16);
static_assert(offsetof(PM_DLObject, value) == 4);
static_assert(offsetof(PM_DLObject, flags) == 8);
static_assert(offsetof(PM_DLObject, a) == 12);
static_assert(offsetof(PM_DLObject, b) == 14);

struct PM_DLRunPayload {
  uint16_t x0;
  uint16_t x1;
};
struct PM_DLEdgePayload {
  int32_t x;   // 16.16
  int32_t dx;  // 16.16 per line
};
struct PM_DLTrapezoidPayload {
  int32_t x0;  // 16.16, left edge
  int32_t x1;  // 16.16, right edge
  int32_t dx0;
  int32_t dx1;
};
// Kind 0x40: the current span (the first span when written), then the codes.
struct PM_DLSpansPayload {
  uint16_t x0;
  uint16_t x1;
};
static_assert(sizeof(PM_DLRunPayload) == 4 && sizeof(PM_DLEdgePayload) == 8);
static_assert(sizeof(PM_DLTrapezoidPayload) == 16 && sizeof(PM_DLSpansPayload) == 4);

// Header-plus-payload sizes as the writer reserves them.
constexpr int32_t PM_DLOBJ_RUN_BYTES = 20;
constexpr int32_t PM_DLOBJ_EDGE_BYTES = 24;
constexpr int32_t PM_DLOBJ_TRAPEZOID_BYTES = 32;
constexpr int32_t PM_DLOBJ_SPANS_BYTES = 20;  // first span; codes follow

inline uint8_t* PM_DLObject_Payload(PM_DLObject* object) {
  return reinterpret_cast<uint8_t*>(object) + sizeof(PM_DLObject);
}
inline const uint8_t* PM_DLObject_Payload(const PM_DLObject* object) {
  return reinterpret_cast<const uint8_t*>(object) + sizeof(PM_DLObject);
}
inline uint32_t PM_DLObject_Kind(const PM_DLObject* object) {
  return object->flags & PM_DLOBJ_KIND_MASK;
}
inline uint32_t PM_DLObject_Order(const PM_DLObject* object) {
  return object->flags >> PM_DLOBJ_ORDER_SHIFT;
}

// Colour word. Output kind 0: red, green, blue (bits 31-24, 23-16, 15-8 of the
// attribute colour) then the binary raster-operation code; output kind 2: the
// attribute colour's four bytes from the most significant down.
constexpr int32_t PM_OUTPUT_KIND_RGB = 0;
constexpr int32_t PM_OUTPUT_KIND_INK = 2;
inline uint32_t PM_DL_ColourWord(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  const uint8_t bytes[4] = {byte0, byte1, byte2, byte3};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}
inline uint8_t PM_DL_ColourByte(uint32_t word, int index) {
  uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  return bytes[index & 3];
}

// 16.16 fixed point of the format. Positions step by 32-bit additions that wrap
// (done unsigned here); the writer guarantees that every position a reader
// uses is representable.
inline int32_t PM_DL_FixedAdd(int32_t value, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step));
}
// Integer part of a 16.16 value (arithmetic shift), signed: a position just left
// of the page stays left of it (-1, not 65535) and is clipped by the reader.
inline int32_t PM_DL_FixedPixel(int32_t value) { return value >> 16; }
// Round-half pixel of a 16.16 value: trunc(f(v / 65536) + 0.5), f single precision.
inline int32_t PM_DL_FixedRoundHalf(int32_t value) {
  float f = static_cast<float>(static_cast<double>(value) / 65536.0);
  return static_cast<int32_t>(static_cast<double>(f) + 0.5);
}

// ---------------------------------------------------------------------------
// Run-length span code (kind 0x40)
//
// After the first span (uint16 x0, x1 on the object's first line) every span is
// coded relative to the one before it by the line step g (0 same line, 1 next
// line), dx = x0 - previous x0 and the width w = x1 - x0 + 1:
//   0x10-0x7F  1 byte   16*w + 8*g + (dx + 4)                       w 1-7, dx -4..3
//   0x81-0xBF  2 bytes  0x80 + w; 128*g + (dx + 64)                 w 1-63, dx -64..63
//   0xC0-0xFF  4 bytes  0xC0 + (w >> 8); w & 0xFF;
//                       128*g + ((dx + 0x4000) >> 8); (dx + 0x4000) & 0xFF
//                                                                   w 1-16383, dx -16384..16383
//   0x80, n    line skip: the next code lies n + 1 lines below (n 1-254); the
//              reader decrements n in place on each skipped line
// A code may be followed by a repeat count: one byte 2-7, or 0x00 and one byte
// 8-255, telling how many consecutive spans the code describes (decremented in
// place by the reader). A byte of 0x10 or more after a code is the next code.
//
// Reading one line: on the first line the stored span is painted, the read
// position becomes 4 and only codes with g = 0 are taken. On a later line a
// skip pair with a nonzero count is decremented and nothing is painted; with a
// zero count it is passed over. Codes are then taken while the sum of their g
// stays at most 1. Reading stops at 0x80, at a code that would exceed the
// allowance, or at the end of the data. The current span is written back into
// the first four payload bytes after each line: a list is read once only.

constexpr uint8_t PM_DLCODE_SKIP = 0x80;
constexpr uint8_t PM_DLCODE_LONG_REPEAT = 0x00;
constexpr uint8_t PM_DLCODE_FIRST = 0x10;  // no code byte lies below
constexpr int32_t PM_DLCODE_MAX_SKIP = 255;
constexpr int32_t PM_DLCODE_MAX_REPEAT = 255;

struct PM_DLSpanCode {
  int32_t g;   // line step, 0 or 1
  int32_t dx;  // x0 - previous x0
  int32_t w;   // width, >= 1
};

// Writes the shortest code for (g, dx, w) and returns its length (1, 2 or 4),
// or 0 when no code holds it (g not 0 or 1, w outside 1-16383, dx outside
// -16384..16383).
inline int32_t PM_DLSpanCode_Encode(int32_t g, int32_t dx, int32_t w, uint8_t out[4]) {
  if ((g != 0 && g != 1) || w < 1) return 0;
  if (dx >= -4 && dx <= 3 && w <= 7) {
    out[0] = static_cast<uint8_t>(16 * w + 8 * g + (dx + 4));
    return 1;
  }
  if (dx >= -64 && dx <= 63 && w <= 63) {
    out[0] = static_cast<uint8_t>(0x80 + w);
    out[1] = static_cast<uint8_t>(128 * g + (dx + 64));
    return 2;
  }
  if (dx >= -16384 && dx <= 16383 && w <= 16383) {
    int32_t d = dx + 0x4000;
    out[0] = static_cast<uint8_t>(0xC0 + (w >> 8));
    out[1] = static_cast<uint8_t>(w & 0xFF);
    out[2] = static_cast<uint8_t>(128 * g + (d >> 8));
    out[3] = static_cast<uint8_t>(d & 0xFF);
    return 4;
  }
  return 0;
}

// Decodes the code at p (available bytes from p on) and returns its length,
// or 0 when p holds no complete code (a skip pair, a repeat byte or too few bytes).
inline int32_t PM_DLSpanCode_Decode(const uint8_t* p, int32_t available, PM_DLSpanCode* out) {
  if (available < 1) return 0;
  uint8_t b0 = p[0];
  if (b0 >= 0x10 && b0 <= 0x7F) {
    out->w = b0 >> 4;
    out->g = (b0 >> 3) & 1;
    out->dx = (b0 & 7) - 4;
    return 1;
  }
  if (b0 >= 0x81 && b0 <= 0xBF) {
    if (available < 2) return 0;
    out->w = b0 & 0x3F;
    out->g = p[1] >> 7;
    out->dx = (p[1] & 0x7F) - 64;
    return 2;
  }
  if (b0 >= 0xC0) {
    if (available < 4) return 0;
    out->w = ((b0 & 0x3F) << 8) | p[1];
    out->g = p[2] >> 7;
    out->dx = (((p[2] & 0x7F) << 8) | p[3]) - 0x4000;
    return 4;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Per-line object table and page descriptor

constexpr uint8_t PM_LINE_ROP = 0x10;      // a non-copy raster-operation object covers the line
constexpr uint8_t PM_LINE_PATTERN = 0x20;  // a pattern not of kind 1 covers the line

struct PM_DLLineTable {
  uint8_t* lineFlags;    // one byte per page line
  PM_DLRef* heads;       // one list head per page line, newest object first
  FILE* pageRasterFile;  // pixel data of the images kept outside memory
};

// The page record the generator hands to the renderer (fields 1-14 in the
// order of the system; `base` is the display-list base of every PM_DLRef).
struct PM_PageDescriptor {
  int32_t width;
  int32_t height;
  int32_t ropFlag;                    // non-copy attribute since the last fallback
  int32_t ropFlagBeforeFallback;      // the same of the part in the base files
  int32_t patternFlag;                // pattern not of kind 1 since the last fallback
  int32_t patternFlagBeforeFallback;  // the same of the part in the base files
  int32_t outputKind;                 // PM_OUTPUT_KIND_RGB or PM_OUTPUT_KIND_INK
  int32_t generatorKind;              // 0 display list; 1 page buffer (pageBuffer below)
  int32_t fallbackFlag;               // 1 once a fallback has rendered part of the page
  FILE* baseFiles[2];                 // base raster pair, NULL without a fallback
  FILE* fallbackFiles[2];             // set only while a fallback pass runs
  union {
    PM_DLLineTable* lineTable;
    uint8_t* pageBuffer;
  };
  uint8_t* base;
};

// The object a reference of this page names.
inline PM_DLObject* PM_PageDescriptor_Object(const PM_PageDescriptor* page, PM_DLRef ref) {
  return static_cast<PM_DLObject*>(PM_DL_Pointer(page->base, ref));
}

// ---------------------------------------------------------------------------
// Raster records (kept by the raster store; the renderer tells them apart by
// their first byte)

constexpr uint8_t PM_DLRASTER_PATTERN = 0;
constexpr uint8_t PM_DLRASTER_IMAGE = 1;

// Image pixel types.
constexpr uint8_t PM_PIXEL_RGB24 = 0;      // three bytes per pixel
constexpr uint8_t PM_PIXEL_BILEVEL = 1;    // one bit per pixel, rows padded to bytes, palette
constexpr uint8_t PM_PIXEL_INDEXED8 = 2;   // one byte per pixel, palette
constexpr uint8_t PM_PIXEL_RGB32 = 16;     // four bytes per pixel
constexpr int32_t PM_PALETTE_BYTES = 768;  // 256 entries of three bytes

struct PM_DLPatternRaster;

struct PM_DLRaster {
  uint8_t recordKind;  // PM_DLRASTER_IMAGE
  uint8_t pixelType;
  uint8_t sameAsAbove;  // the renderer's; 0 when stored
  uint8_t ropCode;
  int16_t x;  // destination top left
  int16_t y;
  uint16_t destinationWidth;
  uint16_t destinationHeight;
  uint16_t sourceWidth;
  uint16_t sourceHeight;
  PM_DLPatternRaster* pattern;  // combined under a ternary operation, or NULL
  uint8_t* data;                // pixel rows in memory, or NULL when in the page raster file
  int32_t fileOffset;           // offset in the page raster file, -1 when in memory
  uint8_t* palette;             // pixel types 1 and 2, else NULL
  void* cache;                  // the renderer's; NULL when stored
};

// Pattern kinds.
constexpr uint8_t PM_PATTERN_MASK = 0;        // one colour through a mask
constexpr uint8_t PM_PATTERN_TWO_COLOUR = 1;  // two colours through a mask
constexpr uint8_t PM_PATTERN_CELLS = 2;       // four-byte colour cells

struct PM_DLPatternRaster {
  uint8_t recordKind;  // PM_DLRASTER_PATTERN
  uint8_t patternKind;
  uint8_t prepared;  // the renderer's; 0 when stored
  uint8_t ropCode;
  int16_t originX;  // |x mod width|
  int16_t originY;  // |y mod height|
  uint16_t width;
  uint16_t height;
  uint8_t colourA[4];  // most significant byte first
  uint8_t colourB[4];
  uint8_t* cells;      // width x height bytes (x 4 for kind 2); 0xFF selects colour A
  int32_t identifier;  // -1 without one
};
