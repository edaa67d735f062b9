/*
 * Maps device type codes to the device stages of the edge sink. For each code it creates the sink,
 * filter or codec, returns a constant capability record by address, and refills the stage's table
 * through the matching Attach call. The SIF_ES2_* entry points cover sinks 0x6200 and 0x6201,
 * codecs 0x1000 and 0x2101, and filters 0x3001 to 0x3007. The SIF_ES_* entry points cover sinks 8
 * and 9, and code 0x1000 as both encoder and Halftone filter. Unknown codes give NULL, 0 or no
 * action, and the records are file-scope constants shared by every caller.
 */
#include "devices/src/SIF_ES_Registry.h"

#include "devices/src/SIF_ES_EdgeSink2Vantor.h"
#include "devices/src/SIF_ES_EdgeSink8.h"
#include "devices/src/SIF_ES_EdgeSinkVantor.h"
#include "devices/src/SIF_ES_EdgeSink2KVR.h"
#include "devices/src/SIF_ES_FerlinEncoder.h"
#include "devices/src/SIF_ES_JBIGEncoder.h"
#include "devices/src/SIF_ES_FilterDFax.h"
#include "devices/src/SIF_ES_FilterDigitalFilter.h"
#include "devices/src/SIF_ES_FilterEdgeEnhance.h"
#include "devices/src/SIF_ES_FilterHalftone.h"
#include "devices/src/SIF_ES_FilterTRC.h"
#include "devices/src/SIF_ES_FilterTrapping.h"
#include "devices/src/SIF_ES_FilterTrim.h"

namespace {

// Indexed by filter id - 0x3001.
constexpr ES_StageCaps FILTER2_CAPS[] = {
    {7, 1, 1, 0, 0, 0, 1, 1},  // 0x3001 Trapping
    {7, 1, 1, 0, 0, 0, 1, 1},  // 0x3002 EdgeEnhance
    {7, 1, 1, 0, 0, 0, 1, 1},  // 0x3003 TRC
    {7, 1, 1, 0, 0, 0, 1, 1},  // 0x3004 DigitalFilter
    {1, 3, 1, 1, 0, 0, 1, 1},  // 0x3005 Halftone
    {7, 1, 0, 0, 0, 0, 1, 1},  // 0x3006 Trim
    {7, 1, 0, 0, 0, 0, 1, 1},  // 0x3007 DFax
};
// Returned by SIF_ES2_GetCodecCaps for 0x2101. It holds the same values as FERLIN_CAPS but is a
// separate object, so the two codes yield distinct addresses.
constexpr ES_StageCaps JBIG_CAPS = {2, 0, 0, 0, 0, 0, 1, 1};
constexpr ES_StageCaps FERLIN_CAPS = {2, 0, 0, 0, 0, 0, 1, 1};
// Serves only the first-generation Halftone filter (code 0x1000). The second-generation Halftone
// (0x3005) gets its own row of FILTER2_CAPS instead, and the two records differ in their second
// and third fields.
constexpr ES_StageCaps HALFTONE_CAPS = {1, 2, 0, 1, 0, 0, 1, 1};

}  // namespace

// Dispatches on spec->formatterId. Sink 0x6200 gets both plane-set pairs and the codec parameters,
// while 0x6201 gets only writeA and readA. The two resolution arguments and the reserved argument
// are not passed on to either sink.
ES_Formatter* SIF_ES2_CreateSink(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t, int32_t,
                                 const ES_Codec2Parameter* parameters, ES_PlaneSet* writeA,
                                 ES_PlaneSet* readA, ES_PlaneSet* writeB, ES_PlaneSet* readB,
                                 int32_t, ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                 const ES_TagTable* inverseTagTable, SIF_Services* services,
                                 HB_JobContext* jobContext) {
  // A NULL spec is refused before formatterId is read.
  if (spec == nullptr) return nullptr;
  if (spec->formatterId == SIF_SINK2_VANTOR)
    return SIF_ES_EdgeSink2Vantor_Create(spec, pool, parameters, writeA, readA, writeB, readB,
                                         pageOutput, tagTable, inverseTagTable, services,
                                         jobContext);
  // Any formatter id other than these two falls through to NULL.
  if (spec->formatterId == SIF_SINK2_KVR)
    return SIF_ES_EdgeSink2KVR_Create(spec, pool, writeA, readA, pageOutput, tagTable,
                                      inverseTagTable, services, jobContext);
  return nullptr;
}

int32_t SIF_ES2_CheckSink(const ES_SinkSpec* spec, ES_StageCaps*) {
  return spec != nullptr && spec->formatterId == SIF_SINK2_VANTOR ? 1 : 0;
}

int32_t SIF_ES2_AttachSink(ES_Formatter* sink, int32_t type) {
  // The type is the caller's argument, not read from the sink, so a sink attached under the wrong
  // code is refused rather than given another table.
  if (sink == nullptr || type != SIF_SINK2_VANTOR) return 0;
  SIF_ES_EdgeSink2Vantor_Attach(sink);
  return 1;
}

// Each filter id builds its filter with next as the following stage. Only Halftone also receives a
// capability record, and any id outside 0x3001 to 0x3007 gives NULL.
ES_Encoder* SIF_ES2_CreateFilter(int32_t type, int32_t parameter, int32_t mode, int32_t bits1,
                                 const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                 const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                 ES_LinePool* pool, SIF_Services* services) {
  switch (type) {
    case SIF_FILTER2_TRAPPING:
      return SIF_ES_FilterTrapping_Create(parameter, mode, bits1, pixelFormat1, bits0,
                                          pixelFormat0, next, pool, services);
    case SIF_FILTER2_EDGE_ENHANCE:
      return SIF_ES_FilterEdgeEnhance_Create(parameter, mode, bits1, pixelFormat1, bits0,
                                             pixelFormat0, next, pool, services);
    case SIF_FILTER2_TRC:
      return SIF_ES_FilterTRC_Create(parameter, mode, bits1, pixelFormat1, bits0, pixelFormat0,
                                     next, pool, services);
    case SIF_FILTER2_DIGITAL:
      return SIF_ES_FilterDigitalFilter_Create(parameter, mode, bits1, pixelFormat1, bits0,
                                               pixelFormat0, next, pool, services);
    case SIF_FILTER2_HALFTONE:
      // The record comes from SIF_ES2_GetFilterCaps, so the filter holds the same constant row
      // that the caps query returns for 0x3005.
      return SIF_ES_FilterHalftone_Create(SIF_ES2_GetFilterCaps(type), parameter, mode, bits1,
                                          pixelFormat1, bits0, pixelFormat0, next, pool,
                                          services);
    case SIF_FILTER2_TRIM:
      return SIF_ES_FilterTrim_Create(parameter, mode, bits1, pixelFormat1, bits0, pixelFormat0,
                                      next, pool, services);
    case SIF_FILTER2_DFAX:
      return SIF_ES_FilterDFax_Create(parameter, mode, bits1, pixelFormat1, bits0, pixelFormat0,
                                      next, pool, services);
    default:
      return nullptr;
  }
}

// The filter ids are contiguous, so type minus 0x3001 indexes FILTER2_CAPS: 0x3005 gives index 4,
// the Halftone row. The range check keeps any other id from reading outside the seven entries.
const ES_StageCaps* SIF_ES2_GetFilterCaps(int32_t type) {
  if (type < SIF_FILTER2_TRAPPING || type > SIF_FILTER2_DFAX) return nullptr;
  return &FILTER2_CAPS[type - SIF_FILTER2_TRAPPING];
}

// The spec argument is not used. A NULL filter or an unknown type does nothing, and no status is
// returned, unlike the sink and codec attach calls.
void SIF_ES2_AttachFilter(ES_Encoder* filter, const ES_SinkSpec*, int32_t type) {
  if (filter == nullptr) return;
  switch (type) {
    case SIF_FILTER2_TRAPPING:
      SIF_ES_FilterTrapping_Attach(filter);
      break;
    case SIF_FILTER2_EDGE_ENHANCE:
      SIF_ES_FilterEdgeEnhance_Attach(filter);
      break;
    case SIF_FILTER2_TRC:
      SIF_ES_FilterTRC_Attach(filter);
      break;
    case SIF_FILTER2_DIGITAL:
      SIF_ES_FilterDigitalFilter_Attach(filter);
      break;
    case SIF_FILTER2_HALFTONE:
      SIF_ES_FilterHalftone_Attach(filter);
      break;
    case SIF_FILTER2_TRIM:
      SIF_ES_FilterTrim_Attach(filter);
      break;
    case SIF_FILTER2_DFAX:
      SIF_ES_FilterDFax_Attach(filter);
      break;
    default:
      break;
  }
}

// Only 0x2101 creates a codec here, and every other id, 0x1000 included, gives NULL. The two
// ES_Codec2Parameter arguments are not passed to the JBIG encoder.
ES_Encoder* SIF_ES2_CreateCodec(int32_t codecId, int32_t codecParameter, int32_t lineKind,
                                int32_t bits1, int32_t tagMode1,
                                const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
                                int32_t bits0, int32_t tagMode0,
                                const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
                                ES_LinePool* pool, ES_PlaneSet* planeWriteSet,
                                ES_Stream* secondStream, const ES_TagTable* tagTable,
                                const ES_TagTable* inverseTagTable, SIF_Services* services) {
  if (codecId == SIF_CODEC2_JBIG)
    return SIF_ES_JBIGEncoder_Create(codecParameter, lineKind, bits1, tagMode1, pixelFormat1,
                                     bits0, tagMode0, pixelFormat0, pool, planeWriteSet,
                                     secondStream, tagTable, inverseTagTable, services);
  return nullptr;
}

// For 0x1000 this returns the same FERLIN_CAPS object as SIF_ES_GetCodecCaps.
const ES_StageCaps* SIF_ES2_GetCodecCaps(int32_t type) {
  if (type == SIF_DEVICE_ENCODER) return &FERLIN_CAPS;
  if (type == SIF_CODEC2_JBIG) return &JBIG_CAPS;
  return nullptr;
}

// The table is chosen by spec->codecId, not by anything read from codec, so the spec passed must
// be the one the codec was created from.
int32_t SIF_ES2_AttachCodec(ES_Encoder* codec, const ES_SinkSpec* spec) {
  if (codec == nullptr || spec == nullptr) return 0;
  if (spec->codecId == SIF_DEVICE_ENCODER) {
    SIF_ES_FerlinEncoder_Attach(codec);
    return 1;
  }
  if (spec->codecId == SIF_CODEC2_JBIG) {
    SIF_ES_JBIGEncoder_Attach(codec);
    return 1;
  }
  return 0;
}

// Codes from 0x2100 up give 1 and lower codes give -1. So 0x2101 gives 1 and 0x1000 gives -1 here,
// while SIF_ES_GetBufferFactor gives 1 for 0x1000.
int32_t SIF_ES2_GetBufferFactor(int32_t type) { return type >= 0x2100 ? 1 : -1; }

// Sinks 8 and 9 receive identical arguments, including the write callback and the primary flag.
// Any other formatter id, or a NULL spec, gives NULL.
ES_Formatter* SIF_ES_CreateSink(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                ES_WriteCallback callback, int32_t xResolution,
                                int32_t yResolution, SIF_Services* services) {
  if (spec == nullptr) return nullptr;
  switch (spec->formatterId) {
    case SIF_SINK_8:
      return SIF_ES_EdgeSink8_Create(spec, pool, primary, callback, xResolution, yResolution,
                                     services);
    case SIF_SINK_VANTOR:
      return SIF_ES_EdgeSinkVantor_Create(spec, pool, primary, callback, xResolution,
                                          yResolution, services);
    default:
      return nullptr;
  }
}

int32_t SIF_ES_CheckSink(const ES_SinkSpec* spec, ES_StageCaps*) {
  if (spec == nullptr) return 0;
  return spec->formatterId == SIF_SINK_8 || spec->formatterId == SIF_SINK_VANTOR ? 1 : 0;
}

int32_t SIF_ES_AttachSink(ES_Formatter* sink, int32_t type) {
  if (sink == nullptr) return 0;
  if (type == SIF_SINK_8) {
    SIF_ES_EdgeSink8_Attach(sink);
    return 1;
  }
  if (type == SIF_SINK_VANTOR) {
    SIF_ES_EdgeSinkVantor_Attach(sink);
    return 1;
  }
  return 0;
}

// This path needs type 0x1000. Unlike the second-generation codec path, it passes two streams and
// no tag tables or plane set.
ES_Encoder* SIF_ES_CreateEncoder(int32_t type, int32_t codecParameter, int32_t lineKind,
                                 int32_t bits1, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                 int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                 ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                                 SIF_Services* services) {
  if (type != SIF_DEVICE_ENCODER) return nullptr;
  return SIF_ES_FerlinEncoder_Create(codecParameter, lineKind, bits1, tagMode1, pixelFormat1,
                                     bits0, tagMode0, pixelFormat0, pool, stream, secondStream,
                                     services);
}

const ES_StageCaps* SIF_ES_GetCodecCaps(int32_t type) {
  return type == SIF_DEVICE_ENCODER ? &FERLIN_CAPS : nullptr;
}

// As in SIF_ES2_AttachCodec, the choice rests on the spec's codec id; a NULL encoder or spec gives
// 0 before the id is read.
int32_t SIF_ES_AttachEncoder(ES_Encoder* encoder, const ES_SinkSpec* spec) {
  if (encoder == nullptr || spec == nullptr || spec->codecId != SIF_DEVICE_ENCODER) return 0;
  SIF_ES_FerlinEncoder_Attach(encoder);
  return 1;
}

// The threshold here is 0x1000, so 0x1000 and every codec or filter id above it give 1, while
// sinks 8 and 9 give -1.
int32_t SIF_ES_GetBufferFactor(int32_t type) { return type >= SIF_DEVICE_ENCODER ? 1 : -1; }

// The two unnamed tag-mode arguments are ignored. The first-generation filter is always Halftone,
// built with HALFTONE_CAPS around inner.
ES_Encoder* SIF_ES_CreateFilter(int32_t type, int32_t filterParameter, int32_t filterData,
                                int32_t bits1, int32_t, const ES_PixelFormat* pixelFormat1,
                                int32_t bits0, int32_t, const ES_PixelFormat* pixelFormat0,
                                ES_Encoder* inner, ES_LinePool* pool, SIF_Services* services) {
  if (type != SIF_DEVICE_ENCODER) return nullptr;
  // The filter data is the kind of line the filter receives.
  return SIF_ES_FilterHalftone_Create(&HALFTONE_CAPS, filterParameter, filterData, bits1,
                                      pixelFormat1, bits0, pixelFormat0, inner, pool, services);
}

const ES_StageCaps* SIF_ES_GetFilterCaps(int32_t type) {
  return type == SIF_DEVICE_ENCODER ? &HALFTONE_CAPS : nullptr;
}

// No status is returned: a NULL filter or any type but 0x1000 leaves the filter untouched.
void SIF_ES_AttachFilter(ES_Encoder* filter, int32_t type) {
  if (filter != nullptr && type == SIF_DEVICE_ENCODER) SIF_ES_FilterHalftone_Attach(filter);
}
