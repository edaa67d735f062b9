// The program shared by the second-generation formatters that write each page
// as plane files of a second-generation codec (ES_EdgeSink2Omba, 0x6100, and
// ES_EdgeSink2QSEG, 0x6101): the codec writes its streams into the job's plane
// write set; the formatter puts a 16-byte page header in front of them, and at
// the end of the pass measures each plane file, reports its size and hands the
// files to the job's page output. What differs between the two is told by an
// ES_PlaneFormatterKind.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"

struct ES_LinePool;
struct ES_PageOutput;
struct ES_PlaneSet;
struct ES_TagTable;
struct SIF_Services;

constexpr int32_t ES_PLANE_HEADER_BYTES = 16;
constexpr int32_t ES_PLANE_NO_HEADER = 2;

// What the page header of the current pass is to be.
struct ES_PlaneHeaderRequest {
  int32_t layout;   // 1, 4 or 5
  int32_t type;     // pixel type of the chosen descriptor
  int32_t tagBits;  // low byte of its tag-mode word
  int32_t width;
  int32_t height;
};

struct ES_PlaneFormatterKind {
  int32_t codecId;
  const char* module;       // source path in the reports
  const char* sizeMessage;  // "Page(%d), ...(%d), %lld byte\n"
  const char* const* pixelExtensions;  // layout 1: one entry
  const char* const* planeExtensions;  // layout 4: four entries
  // Whether a tag-mode low byte can be coded (0, 8 and 255 pass the first check).
  bool (*tagCodable)(int32_t tagBits);
  // Builds the header from the component count of each plane file (the
  // symbol-separation layout's files differ, and `components` is then 0): 0
  // when `header` is to be written (to plane 0 only when *firstPlaneOnly),
  // ES_PLANE_NO_HEADER when the files have none.
  int32_t (*header)(const ES_PlaneHeaderRequest& request, int32_t components,
                    uint8_t header[ES_PLANE_HEADER_BYTES], bool* firstPlaneOnly);
};

struct ES_PlaneFormatter {
  ES_Formatter base;
  const ES_PlaneFormatterKind* kind;
  SIF_Services* services;
  ES_Encoder* codec;
  ES_PlaneSet* planeWriteSet;
  ES_PlaneSet* planeReadSet;
  ES_PageOutput* pageOutput;
  ES_LinePool* pool;
  ES_SinkSpec spec;
  // [0] descriptor 1, [1] descriptor 0; a non-zero codec parameter of the spec
  // is their layout.
  ES_Codec2Parameter parameters[2];
  int32_t pageCounter;  // pages begun in the job
  // The current page.
  int32_t flag;
  int32_t bits;  // ES_DESCRIPTOR_NONE outside a page
  int32_t tagBits;
  int32_t tagTop;
  const ES_PixelFormat* pixelFormat;  // in the spec copy; NULL outside a page
  const ES_Codec2Parameter* parameter;
  // The current pass.
  ES_PixelFormat renderFormat;
  int32_t width;
  int32_t height;
  int64_t lineBytes;
  int32_t type;
  int32_t bytesPerPixel;
  int32_t fourthByte;
  int32_t order;
  int32_t passOpen;  // the codec's pass is open
};

// NULL (after the reports) when the spec does not fit the kind, when
// parameters is NULL or when the codec cannot be made; the pool reference then
// stays with the caller.
ES_Formatter* ES_PlaneFormatter_Create(const ES_PlaneFormatterKind* kind, const ES_SinkSpec* spec,
                                       ES_LinePool* pool, const ES_Codec2Parameter* parameters,
                                       ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                       ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                       const ES_TagTable* inverseTagTable, SIF_Services* services);

// Big-endian stores for the headers.
inline void ES_PlaneFormatter_Put32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}
