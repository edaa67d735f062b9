/*
 * Writes a byte-level command stream: operator bytes, attributes made of an id, a type tag and a
 * little-endian value, lengths, raster and blank-line headers, page and job framing, and fixed
 * prefix words. Every byte goes through the single write function and target held in
 * SIF_CommandStream, bound to an ES_Stream or a page output by the two constructors. Each put
 * returns 0 or -1 and emitters add these results, so 0 means every write succeeded and otherwise
 * the sum is minus the count of failed writes. Writing continues after a failure. Page attributes
 * come from a little-endian page record copy.
 */
#include "devices/src/SIF_CommandStream.h"

#include <cstring>

#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/src/ES_PageOutput.h"

namespace {

// Any non-zero result from the write function becomes -1, which lets callers simply add results.
int32_t put(const SIF_CommandStream* cs, const uint8_t* bytes, int32_t count) {
  return cs->write(cs->target, bytes, count) == 0 ? 0 : -1;
}

int32_t put8(const SIF_CommandStream* cs, uint8_t value) { return put(cs, &value, 1); }

int32_t put16(const SIF_CommandStream* cs, uint16_t value) {
  // Low byte first: 0x1234 goes out as 34 12.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return put(cs, bytes, 2);
}

int32_t put32(const SIF_CommandStream* cs, uint32_t value) {
  // Little-endian: 0x01020304 goes out as 04 03 02 01.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return put(cs, bytes, 4);
}

// An 8-bit attribute whose source is a 16-bit field of the page record: its low byte.
int32_t recordByte(const SIF_CommandStream* cs, uint8_t id, const uint8_t* record,
                   int32_t offset) {
  // Only the low byte of the 16-bit field is sent: 0x0102 becomes 0x02.
  return SIF_CommandStream_Attribute8(cs, id,
                                      static_cast<uint8_t>(SIF_PageRecord_Get16(record, offset)));
}

// The opening of the page attributes of the KVR sink and sink 8: 'C', 0x91
// (the orientation code as it stands), 0x92, 0x93, the paper code, and for a
// custom paper code 0x95 (custom width and height, unsorted) and 0x96.
int32_t plainPageBegin(const SIF_CommandStream* cs, const uint8_t* record, uint16_t paperCode) {
  int32_t sum = put8(cs, SIF_CS_PAGE_BEGIN);
  sum += recordByte(cs, 0x91, record, SIF_PAGE_ORIENTATION);
  sum += recordByte(cs, 0x92, record, SIF_PAGE_ATTRIBUTE_92);
  sum += recordByte(cs, 0x93, record, SIF_PAGE_ATTRIBUTE_93);
  sum += SIF_CommandStream_Attribute8(cs, 0x94, static_cast<uint8_t>(paperCode));
  if (paperCode != SIF_PAPER_CUSTOM) return sum;
  // The 32-bit record values go out as a PAIR16, so each keeps only its low 16 bits.
  sum += SIF_CommandStream_AttributePair(cs, 0x95, SIF_CS_PAIR16,
                                         SIF_PageRecord_Get32(record, SIF_PAGE_CUSTOM_WIDTH),
                                         SIF_PageRecord_Get32(record, SIF_PAGE_CUSTOM_HEIGHT));
  return sum + recordByte(cs, 0x96, record, SIF_PAGE_ATTRIBUTE_96);
}

int32_t streamWrite(void* target, const uint8_t* bytes, int32_t count) {
  auto* stream = static_cast<ES_Stream*>(target);
  // A short write, where the returned count differs from count, counts as a failure just as an
  // error return does.
  return stream->ops.Write(stream, bytes, count) == count ? 0 : -1;
}

int32_t streamWriteOut(void* target, const uint8_t* bytes, int32_t count) {
  auto* stream = static_cast<ES_Stream*>(target);
  // Same as streamWrite but through WriteOut; OverStream chooses between the two.
  return stream->ops.WriteOut(stream, bytes, count) == count ? 0 : -1;
}

int32_t pageOutputWrite(void* target, const uint8_t* bytes, int32_t count) {
  auto* output = static_cast<ES_PageOutput*>(target);
  // The arguments are zero-initialised, with the pointer in word 0 and the count in word 1; only a
  // 0 result counts as success.
  ES_PageOutputArgs args{};
  args.word[0].pointer = bytes;
  args.word[1].number = count;
  return output->ops.Option(output, ES_PAGEOUTPUT_WRITE, &args) == 0 ? 0 : -1;
}

}  // namespace

SIF_CommandStream SIF_CommandStream_OverStream(ES_Stream* stream, bool out) {
  // The stream itself becomes the target handed back to the write function on every put.
  return SIF_CommandStream{out ? streamWriteOut : streamWrite, stream};
}

SIF_CommandStream SIF_CommandStream_OverPageOutput(ES_PageOutput* output) {
  return SIF_CommandStream{pageOutputWrite, output};
}

void SIF_PageRecord_Copy(uint8_t copy[SIF_PAGE_RECORD_BYTES], const void* record) {
  // A null record yields an all-zero copy, so the readers below see zero for every field.
  if (record == nullptr)
    std::memset(copy, 0, SIF_PAGE_RECORD_BYTES);
  else
    std::memcpy(copy, record, SIF_PAGE_RECORD_BYTES);
}

uint16_t SIF_PageRecord_Get16(const uint8_t* record, int32_t offset) {
  // Reads bytes offset and offset + 1, low byte first; the caller must keep both inside the
  // record.
  return static_cast<uint16_t>(record[offset] | record[offset + 1] << 8);
}

uint32_t SIF_PageRecord_Get32(const uint8_t* record, int32_t offset) {
  return static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
         static_cast<uint32_t>(record[offset + 2]) << 16 |
         static_cast<uint32_t>(record[offset + 3]) << 24;
}

int32_t SIF_CommandStream_Operator(const SIF_CommandStream* cs, uint8_t op) { return put8(cs, op); }

int32_t SIF_CommandStream_Attribute8(const SIF_CommandStream* cs, uint8_t id, uint8_t value) {
  // Three parts in order: id, type tag, value.
  return put8(cs, id) + put8(cs, SIF_CS_U8) + put8(cs, value);
}

int32_t SIF_CommandStream_Attribute16(const SIF_CommandStream* cs, uint8_t id, uint16_t value) {
  return put8(cs, id) + put8(cs, SIF_CS_U16) + put16(cs, value);
}

int32_t SIF_CommandStream_Attribute32(const SIF_CommandStream* cs, uint8_t id, uint32_t value) {
  return put8(cs, id) + put8(cs, SIF_CS_U32) + put32(cs, value);
}

int32_t SIF_CommandStream_AttributePair(const SIF_CommandStream* cs, uint8_t id, uint8_t type,
                                        uint32_t first, uint32_t second) {
  int32_t sum = put8(cs, id) + put8(cs, type);
  // The type tag alone picks the width: PAIR32 writes two 32-bit words, and any other type,
  // PAIR16_ZERO included, writes two truncated 16-bit values.
  if (type == SIF_CS_PAIR32) return sum + put32(cs, first) + put32(cs, second);
  return sum + put16(cs, static_cast<uint16_t>(first)) + put16(cs, static_cast<uint16_t>(second));
}

int32_t SIF_CommandStream_Length(const SIF_CommandStream* cs, uint32_t length) {
  // The smallest tag is chosen: 200 gives U8 C8, 1000 gives U16 E8 03, and from 32767 up the
  // length goes out as U32.
  if (length < 256) return put8(cs, SIF_CS_U8) + put8(cs, static_cast<uint8_t>(length));
  if (length < 32767) return put8(cs, SIF_CS_U16) + put16(cs, static_cast<uint16_t>(length));
  return put8(cs, SIF_CS_U32) + put32(cs, length);
}

int32_t SIF_CommandStream_RasterHeader(const SIF_CommandStream* cs, int32_t plane,
                                       uint32_t length) {
  int32_t sum = put8(cs, SIF_CS_RASTER);
  // A negative plane leaves out the plane attribute.
  if (plane >= 0) sum += SIF_CommandStream_Attribute8(cs, SIF_CS_PLANE, static_cast<uint8_t>(plane));
  sum += put8(cs, SIF_CS_RASTER_DATA) + put8(cs, SIF_CS_DATA);
  return sum + SIF_CommandStream_Length(cs, length);
}

int32_t SIF_CommandStream_BlankLines(const SIF_CommandStream* cs, uint16_t count) {
  // The blank-line count is always sent as a 16-bit value behind an explicit U16 tag.
  return put8(cs, SIF_CS_BLANK_LINES) + put8(cs, SIF_CS_DATA) + put8(cs, SIF_CS_U16) +
         put16(cs, count);
}

int32_t SIF_CommandStream_Word(const SIF_CommandStream* cs, uint32_t word) {
  return put32(cs, word);
}

int32_t SIF_CommandStream_JobEnd(const SIF_CommandStream* cs, int32_t pagesBegun) {
  // When no pages were begun nothing is written. Unlike the other emitters, this returns 1, not a
  // negative sum, when the write fails.
  if (pagesBegun <= 0) return 0;
  return put8(cs, SIF_CS_JOB_END) == 0 ? 0 : 1;
}

int32_t SIF_CommandStream_PageEnd(const SIF_CommandStream* cs) {
  // Raster end comes before page end.
  return put8(cs, SIF_CS_RASTER_END) + put8(cs, SIF_CS_PAGE_END);
}

int32_t SIF_CommandStream_JobHeader(const SIF_CommandStream* cs, uint8_t value81, bool withKind,
                                    uint16_t kind, uint16_t version) {
  int32_t sum = put8(cs, SIF_CS_JOB_BEGIN) + SIF_CommandStream_Attribute8(cs, 0x81, value81);
  // The kind and version attributes appear only when withKind is set.
  if (withKind)
    sum += SIF_CommandStream_Attribute16(cs, 0x82, kind) +
           SIF_CommandStream_Attribute16(cs, 0x83, version);
  return sum;
}

int32_t SIF_CommandStream_VantorPage(const SIF_CommandStream* cs, const SIF_VantorPage* page) {
  const uint8_t* r = page->record;
  const uint16_t paper = SIF_PageRecord_Get16(r, SIF_PAGE_PAPER);
  const uint16_t orientationCode = SIF_PageRecord_Get16(r, SIF_PAGE_ORIENTATION);
  const uint32_t w = SIF_PageRecord_Get32(r, SIF_PAGE_CUSTOM_WIDTH);
  const uint32_t h = SIF_PageRecord_Get32(r, SIF_PAGE_CUSTOM_HEIGHT);
  const bool custom = paper == SIF_PAPER_CUSTOM;
  uint8_t orientation = static_cast<uint8_t>(orientationCode);
  // For custom paper wider than it is tall, code 0 becomes 1 and any other code becomes 0; for
  // example w 800, h 600, code 2 gives 0. In every other case the code's low byte is kept.
  if (custom && w > h) orientation = orientationCode == 0 ? 1 : 0;
  int32_t sum = put8(cs, SIF_CS_PAGE_BEGIN);
  sum += SIF_CommandStream_Attribute8(cs, 0x91, orientation);
  sum += recordByte(cs, 0x92, r, SIF_PAGE_ATTRIBUTE_92);
  sum += recordByte(cs, 0x93, r, SIF_PAGE_ATTRIBUTE_93);
  sum += SIF_CommandStream_Attribute8(cs, 0x94, static_cast<uint8_t>(paper));
  // Custom sizes go smaller first, so 800 by 600 is sent as 600, 800. Non-custom paper sends 0, 0,
  // but the attribute is always present, unlike in plainPageBegin.
  sum += SIF_CommandStream_AttributePair(cs, 0x95, SIF_CS_PAIR16, custom ? (w < h ? w : h) : 0,
                                         custom ? (w < h ? h : w) : 0);
  sum += recordByte(cs, 0x96, r, SIF_PAGE_ATTRIBUTE_96);
  sum += SIF_CommandStream_AttributePair(cs, 0x97, SIF_CS_PAIR16_ZERO, 0, 0);
  sum += recordByte(cs, 0x98, r, SIF_PAGE_ATTRIBUTE_98);
  sum += SIF_CommandStream_Attribute32(cs, 0x99, page->pageNumber);
  // 0x9A and 0xA2 both carry the page width and height as a 32-bit pair.
  sum += SIF_CommandStream_AttributePair(cs, 0x9A, SIF_CS_PAIR32, page->width, page->height);
  sum += recordByte(cs, 0x9B, r, SIF_PAGE_ATTRIBUTE_9B);
  sum += SIF_CommandStream_Attribute8(cs, 0x9C, page->codec);
  sum += SIF_CommandStream_Attribute8(cs, 0x9D, page->colourMode);
  sum += SIF_CommandStream_Attribute8(cs, 0x9E, page->planeFlag);
  sum += SIF_CommandStream_Attribute8(cs, 0x9F, page->planes);
  sum += SIF_CommandStream_Attribute8(cs, 0xA0, page->bitsPerPixel);
  sum += recordByte(cs, 0xA1, r, SIF_PAGE_ATTRIBUTE_A1);
  sum += SIF_CommandStream_AttributePair(cs, 0xA2, SIF_CS_PAIR32, page->width, page->height);
  return sum + put8(cs, SIF_CS_ATTRIBUTES_END);
}

int32_t SIF_CommandStream_KVRPage(const SIF_CommandStream* cs, const uint8_t* record,
                                  uint16_t paperCode, uint32_t width, uint32_t height) {
  int32_t sum = plainPageBegin(cs, record, paperCode);
  sum += SIF_CommandStream_AttributePair(cs, 0x9A, SIF_CS_PAIR32, width, height);
  // This page always carries 0x9C with value 5.
  sum += SIF_CommandStream_Attribute8(cs, 0x9C, 5);
  sum += SIF_CommandStream_AttributePair(cs, 0x97, SIF_CS_PAIR16_ZERO, 0, 0);
  sum += SIF_CommandStream_AttributePair(cs, 0xA2, SIF_CS_PAIR32, width, height);
  return sum + put8(cs, SIF_CS_ATTRIBUTES_END);
}

int32_t SIF_CommandStream_Sink8Page(const SIF_CommandStream* cs, const uint8_t* record,
                                    bool ferlin) {
  int32_t sum = plainPageBegin(cs, record, SIF_PageRecord_Get16(record, SIF_PAGE_PAPER));
  // 0x9C, with value 3, appears only when ferlin is set.
  if (ferlin) sum += SIF_CommandStream_Attribute8(cs, 0x9C, 3);
  sum += SIF_CommandStream_AttributePair(cs, 0x97, SIF_CS_PAIR16_ZERO, 0, 0);
  return sum + put8(cs, SIF_CS_ATTRIBUTES_END);
}

void SIF_CommandStream_ColourMode(bool secondGeneration, bool firstDescriptor, int32_t bits,
                                  int32_t codecId, int32_t codecParameter, uint8_t* mode,
                                  uint8_t* bitsPerPixel) {
  // Both outputs are set on every path. For one bit the first descriptor gives mode 9 only on the
  // second generation with codec 0x2001 and parameter 5, otherwise 1, and the other descriptor
  // always gives 3.
  const bool oneBit = bits == 1;
  if (firstDescriptor) {
    if (oneBit) {
      *mode = secondGeneration && codecId == 0x2001 && codecParameter == 5 ? 9 : 1;
      *bitsPerPixel = 1;
    } else {
      *mode = secondGeneration ? 9 : 17;
      *bitsPerPixel = 8;
    }
    return;
  }
  if (oneBit) {
    *mode = 3;
    *bitsPerPixel = 1;
  } else if (secondGeneration && (codecId == 0x2001 || codecId == 0x2002) &&
             codecParameter == 5) {
    *mode = 0x8B;
    *bitsPerPixel = 8;
  } else {
    *mode = 22;
    *bitsPerPixel = 32;
  }
}

int32_t SIF_CommandStream_Omba2Prefix(const SIF_CommandStream* cs, uint32_t planeWord,
                                      const int64_t* sizes, int32_t planes) {
  // Eight fixed words come first, the first of them the prefix byte count and the second the plane
  // word.
  const uint32_t words[8] = {SIF_CS_OMBA2_PREFIX_BYTES, planeWord, 0x43210, 17057, 0xFF0000,
                             0,                         0,         0};
  int32_t sum = 0;
  for (uint32_t w : words) sum += put32(cs, w);
  // One size per plane except the last: with 3 planes, sizes[0] and sizes[1] are written; with 0
  // or 1 planes, none.
  for (int32_t i = 0; i + 1 < planes; ++i) sum += put32(cs, static_cast<uint32_t>(sizes[i]));
  return sum;
}

int32_t SIF_CommandStream_FirstPrefix(const SIF_CommandStream* cs, uint8_t planeParameter) {
  const uint32_t words[6] = {SIF_CS_FIRST_PREFIX_BYTES,
                             (planeParameter & 0x3Fu) | 0x100u,
                             0x43210,
                             17057,
                             0xFF0000,
                             0};
  int32_t sum = 0;
  for (uint32_t w : words) sum += put32(cs, w);
  return sum;
}
