// Mode 2 ("TN21-FullRaster"): each span line is expanded into raster pixels in
// a private copy and coded by the raster kernel of the pass's pixel kind. Also
// the expansion used by mode 3, and the choice of raster kernel by kind and
// processor flags.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"

// 1 over the line target, 0 otherwise (also when the page target is passed:
// page-stop flag set), -1 on failure (no free line, expansion refused).
int32_t ES_TN21FullRaster_EncodeLine(ES_TN21Encoder* encoder, ES_SpanLine* line);
// Writes solid spans' pixels and the tag byte of every pixel (with a tag) into
// the line's pixel buffer. 0; 1 or -1 for a format it refuses (reported).
int32_t ES_TN21FullRaster_ExpandLine(ES_TN21Encoder* encoder, ES_SpanLine* line);
// The raster kernel of a kind, by flags: SSE (bit 1), else MMX (bit 0), else
// plain. NULL (reported) for a kind without kernels.
TN21_RasterKernel ES_TN21FullRaster_SelectKernel(int32_t kind, uint32_t processorFlags,
                                                 SIF_Services* services);
// The member's name ("rasterKernel31Sse", ...), "" for another function.
const char* ES_TN21FullRaster_KernelName(TN21_RasterKernel kernel);
// The tag-table entry of the span's class with a tag mode, else its flags byte.
uint32_t ES_TN21FullRaster_TagByte(const ES_Span* span, const ES_TagTable* tagTable,
                                   int32_t tagMode);
// The plain-code reference of a kind's lane form (for comparing the SIMD members).
TN21_RasterKernel ES_TN21FullRaster_LaneReference(int32_t kind);
// Codes one line of raster pixels (mode 2's steps after the expansion, and
// mode 3's per-line coder): kernel, accounting, page-stop flag. The line size.
int64_t TN21_CodeRasterLine(ES_TN21Encoder* encoder, const uint8_t* pixels);
