// The byte-coded page stream of the device sinks: single-byte operators,
// attributes (id, type byte, little-endian value), data blocks with a length
// element, and the records each device sink writes. Every element goes out by
// a write of its own (1, 2 or 4 bytes) through the sink's output; a record
// writer returns the sum of the write results, 0 when every write succeeded.
#pragma once

#include <cstdint>

// Operators.
constexpr uint8_t SIF_CS_JOB_BEGIN = 'A';
constexpr uint8_t SIF_CS_JOB_END = 'B';
constexpr uint8_t SIF_CS_PAGE_BEGIN = 'C';
constexpr uint8_t SIF_CS_PAGE_END = 'D';
constexpr uint8_t SIF_CS_ATTRIBUTES_END = 'Q';
constexpr uint8_t SIF_CS_RASTER = 'R';
constexpr uint8_t SIF_CS_RASTER_END = 'S';
constexpr uint8_t SIF_CS_BLANK_LINES = 'T';

// Attribute types.
constexpr uint8_t SIF_CS_U8 = 0xA1;
constexpr uint8_t SIF_CS_U16 = 0xA2;
constexpr uint8_t SIF_CS_U32 = 0xA4;
constexpr uint8_t SIF_CS_PAIR16 = 0xC2;
constexpr uint8_t SIF_CS_PAIR16_ZERO = 0xC3;
constexpr uint8_t SIF_CS_PAIR32 = 0xC4;
constexpr uint8_t SIF_CS_DATA = 0xB1;

// Attributes of raster records and of the set end.
constexpr uint8_t SIF_CS_PLANE = 0xA3;
constexpr uint8_t SIF_CS_RASTER_DATA = 0xA4;
constexpr uint8_t SIF_CS_SET_END = 0xC1;

// Bytes of the Omba2 plane prefix (before the plane sizes) and of the
// first-generation prefix.
constexpr uint32_t SIF_CS_OMBA2_PREFIX_BYTES = 32;
constexpr uint32_t SIF_CS_FIRST_PREFIX_BYTES = 24;
// Offsets in the 52-byte page record.
constexpr int32_t SIF_PAGE_RECORD_BYTES = 52;
constexpr int32_t SIF_PAGE_ORIENTATION = 4;
constexpr int32_t SIF_PAGE_PAPER = 6;
constexpr int32_t SIF_PAGE_CUSTOM_WIDTH = 16;
constexpr int32_t SIF_PAGE_CUSTOM_HEIGHT = 20;
constexpr int32_t SIF_PAGE_ATTRIBUTE_96 = 24;
constexpr int32_t SIF_PAGE_ATTRIBUTE_92 = 26;
constexpr int32_t SIF_PAGE_ATTRIBUTE_93 = 28;
constexpr int32_t SIF_PAGE_ATTRIBUTE_9B = 30;
constexpr int32_t SIF_PAGE_ATTRIBUTE_A1 = 32;
constexpr int32_t SIF_PAGE_ATTRIBUTE_98 = 34;
constexpr int32_t SIF_PAGE_SET_LENGTH = 44;
constexpr int32_t SIF_PAGE_PLANE_BYTES = 46;
constexpr uint16_t SIF_PAPER_CUSTOM = 0xFF;

// Where the elements go: write(target, bytes, count) gives 0 when all count
// bytes went out, non-zero otherwise.
struct SIF_CommandStream {
  int32_t (*write)(void* target, const uint8_t* bytes, int32_t count);
  void* target;
};

struct ES_PageOutput;
struct ES_Stream;

// A command stream over a first-generation stream: its Write operation (into
// the window, ahead of nothing), or with out set its WriteOut operation
// (straight to the output, ahead of what the stream holds).
SIF_CommandStream SIF_CommandStream_OverStream(ES_Stream* stream, bool out);
// A command stream over a page output's write option.
SIF_CommandStream SIF_CommandStream_OverPageOutput(ES_PageOutput* output);
// Copies the 52-byte page record (zeros for NULL).
void SIF_PageRecord_Copy(uint8_t copy[SIF_PAGE_RECORD_BYTES], const void* record);

// Little-endian fields of the page record.
uint16_t SIF_PageRecord_Get16(const uint8_t* record, int32_t offset);
uint32_t SIF_PageRecord_Get32(const uint8_t* record, int32_t offset);

int32_t SIF_CommandStream_Operator(const SIF_CommandStream* cs, uint8_t op);
int32_t SIF_CommandStream_Attribute8(const SIF_CommandStream* cs, uint8_t id, uint8_t value);
int32_t SIF_CommandStream_Attribute16(const SIF_CommandStream* cs, uint8_t id, uint16_t value);
int32_t SIF_CommandStream_Attribute32(const SIF_CommandStream* cs, uint8_t id, uint32_t value);
// type: SIF_CS_PAIR16 or SIF_CS_PAIR16_ZERO (two 16-bit values) or SIF_CS_PAIR32.
int32_t SIF_CommandStream_AttributePair(const SIF_CommandStream* cs, uint8_t id, uint8_t type,
                                        uint32_t first, uint32_t second);
// The length element of a data block: below 256 0xA1 and one byte, up to 32766
// 0xA2 and two bytes, from 32767 0xA4 and four bytes.
int32_t SIF_CommandStream_Length(const SIF_CommandStream* cs, uint32_t length);
// 'R', the plane attribute when plane is 0 or more, then 0xA4 0xB1 and the length element.
int32_t SIF_CommandStream_RasterHeader(const SIF_CommandStream* cs, int32_t plane,
                                       uint32_t length);
// 'T' 0xB1 0xA2 and the count.
int32_t SIF_CommandStream_BlankLines(const SIF_CommandStream* cs, uint16_t count);
// One unsigned 32-bit word (prefix words and plane sizes).
int32_t SIF_CommandStream_Word(const SIF_CommandStream* cs, uint32_t word);
// 'B' when a page was begun in the job: 0, or 1 when it did not go out.
int32_t SIF_CommandStream_JobEnd(const SIF_CommandStream* cs, int32_t pagesBegun);
// 'S' then 'D'.
int32_t SIF_CommandStream_PageEnd(const SIF_CommandStream* cs);

// Job header: 'A', 0x81 with value81, then 0x82 and 0x83 when withKind is set.
int32_t SIF_CommandStream_JobHeader(const SIF_CommandStream* cs, uint8_t value81, bool withKind,
                                    uint16_t kind, uint16_t version);

// What the Vantor sinks' page attributes carry besides the page record.
struct SIF_VantorPage {
  const uint8_t* record;  // the 52-byte page record
  uint32_t pageNumber;    // pages begun in the job, the first 1
  uint32_t width;
  uint32_t height;
  uint8_t codec;
  uint8_t colourMode;
  uint8_t planeFlag;
  uint8_t planes;
  uint8_t bitsPerPixel;
};
// 'C', the eighteen attributes 0x91 to 0xA2, 'Q'.
int32_t SIF_CommandStream_VantorPage(const SIF_CommandStream* cs, const SIF_VantorPage* page);
// 'C', the attributes of the KVR sink (paper code, width and height given), 'Q'.
int32_t SIF_CommandStream_KVRPage(const SIF_CommandStream* cs, const uint8_t* record,
                                  uint16_t paperCode, uint32_t width, uint32_t height);
// 'C', the attributes of sink type 8 (0x9C only with the Ferlin codec), 'Q'.
int32_t SIF_CommandStream_Sink8Page(const SIF_CommandStream* cs, const uint8_t* record,
                                    bool ferlin);

// Colour mode (0x9D) and bits per pixel (0xA0) of a page. secondGeneration:
// the EdgeSink2 sink's column, else the type 9 sink's. firstDescriptor: the
// page uses the first descriptor (flag 1).
void SIF_CommandStream_ColourMode(bool secondGeneration, bool firstDescriptor, int32_t bits,
                                  int32_t codecId, int32_t codecParameter, uint8_t* mode,
                                  uint8_t* bitsPerPixel);

// The Omba2 plane prefix: the eight words, then the sizes of planes 0 to n - 2.
// planeWord: the plane word (word 1).
int32_t SIF_CommandStream_Omba2Prefix(const SIF_CommandStream* cs, uint32_t planeWord,
                                      const int64_t* sizes, int32_t planes);
// The first-generation prefix of one plane: six words.
int32_t SIF_CommandStream_FirstPrefix(const SIF_CommandStream* cs, uint8_t planeParameter);
