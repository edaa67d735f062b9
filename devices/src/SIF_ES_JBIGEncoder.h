// SIF_ES_JBIGEncoder, the second-generation codec of type 0x2101 and the only
// codec of the KVR sink: the packed 1-bit lines of the Halftone filter are
// coded with the JBIG encoder core and stored, cut into raster records of the
// device command stream, in plane 0 of a plane write set. A fax job is coded
// in stripes of 128 lines with the variable-length option, any other page as
// one stripe.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "devices/src/JBIG_Encoder.h"
#include "devices/src/SIF_CodecHead.h"

struct ES_Codec2Parameter;
struct ES_PlaneSet;
struct ES_TagTable;
struct HB_JobContext;

constexpr int32_t SIF_JBIG_CODEC_TYPE = 0x2101;
constexpr int32_t SIF_JBIG_BUFFER_BYTES = 14336;
constexpr uint32_t SIF_JBIG_FAX_STRIPE_LINES = 128;
// The layout word that marks pixel-interleaved input.
constexpr int32_t SIF_JBIG_PIXEL_INTERLEAVED = SIF_CODEC_PIXEL_INTERLEAVED;

struct SIF_ES_JBIGEncoderObject {
  ES_Encoder base;
  const ES_StageCaps* caps;
  ES_LinePool* pool;
  SIF_Services* services;
  ES_PlaneSet* planes;  // the plane write set
  const void* kept[3];  // second stream, tag table, inverse tag table
  int32_t codecParameter;
  SIF_CodecHead head;  // layout word, descriptors, the chosen one, the pass
  int64_t total;      // coded bytes of the page
  uint8_t* buffer;    // SIF_JBIG_BUFFER_BYTES from the pool's services; NULL outside a pass
  int32_t lines;      // lines coded
  int32_t pending;    // bytes waiting in the buffer
  int32_t failed;     // a record written from a full buffer did not go out
  JBIG_Encoder state;
  HB_JobContext* jobContext;
};

// The pool reference given becomes the codec's own; on failure (NULL) it stays
// with the caller.
ES_Encoder* SIF_ES_JBIGEncoder_Create(int32_t codecParameter, int32_t layout, int32_t bits1,
                                      int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                      int32_t bits0, int32_t tagMode0,
                                      const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                      ES_PlaneSet* planeWriteSet, const void* secondStream,
                                      const ES_TagTable* tagTable,
                                      const ES_TagTable* inverseTagTable, SIF_Services* services);
void SIF_ES_JBIGEncoder_Attach(ES_Encoder* codec);
