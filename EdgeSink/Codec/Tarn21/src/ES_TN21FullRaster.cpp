/*
 * Turns a span line into raster pixels and codes it with a raster kernel chosen per pixel kind. A
 * static table maps each kind to three kernel functions (plain, MMX, SSE), their names and a
 * plain-code lane reference, and SelectKernel, KernelName and LaneReference all search it
 * linearly. EncodeLine begins the line, takes a pooled copy of the span line and makes it the
 * encoder's output, expands it with ExpandLine, then hands its pixels to TN21_CodeRasterLine. That
 * step runs the encoder's installed kernel, accounts the line, calls the hook and may set the
 * page-stop flag.
 */
#include "EdgeSink/Codec/Tarn21/src/ES_TN21FullRaster.h"

#include "EdgeSink/Codec/Tarn21/src/ES_TN21RasterKernel.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Codec/Tarn21/src/ES_TN21Encode_EL_TN21";
constexpr int32_t LINE_ONE_BYTE_TAG = 445;
constexpr int32_t LINE_BYTES = 456;
constexpr int32_t LINE_FOUR_TAG = 537;
constexpr int32_t LINE_TYPE = 563;
constexpr int32_t LINE_NO_KERNEL = 719;
constexpr int32_t LINE_EXPAND = 761;

using tn21::Form;
using tn21::rasterKernel;

// One entry per kind: forms is indexed by the processor choice (0 plain, 1 MMX, 2 SSE), names runs
// parallel to forms, and laneReference is the scalar lane form that the SIMD members are compared
// against.
struct Member {
  int32_t kind;
  TN21_RasterKernel forms[3];  // plain, MMX, SSE
  const char* names[3];
  TN21_RasterKernel laneReference;
};

// The MMX and SSE members give identical results: both run the SIMD lane form.
#define TN21_MEMBER(K, N)                                                                    \
  {K,                                                                                        \
   {rasterKernel<K, Form::Plain>, rasterKernel<K, Form::LaneSimd, 1>,                        \
    rasterKernel<K, Form::LaneSimd, 2>},                                                     \
   {"rasterKernel" #N, "rasterKernel" #N "Mmx", "rasterKernel" #N "Sse"},                    \
   rasterKernel<K, Form::LaneScalar>}
// For these kinds all three slots and the reference are the same plain function, so KernelName
// returns the first slot's name, which is the same in every slot.
#define TN21_PLAIN_MEMBER(K, N)                                                         \
  {K,                                                                                   \
   {rasterKernel<K, Form::Plain>, rasterKernel<K, Form::Plain>,                         \
    rasterKernel<K, Form::Plain>},                                                      \
   {"rasterKernel" #N, "rasterKernel" #N, "rasterKernel" #N},                           \
   rasterKernel<K, Form::Plain>}

// Searched by kind, not by position; kinds 4 and 5 reuse the name suffix 2, so their names alone
// do not tell them apart from kind 2.
const Member MEMBERS[] = {
    TN21_PLAIN_MEMBER(0, 0), TN21_MEMBER(1, 1),   TN21_MEMBER(2, 2),
    TN21_MEMBER(4, 2),       TN21_MEMBER(5, 2),   TN21_MEMBER(3, 3),
    TN21_PLAIN_MEMBER(9, 9), TN21_PLAIN_MEMBER(10, 10), TN21_MEMBER(31, 31),
    TN21_MEMBER(55, 55),     TN21_MEMBER(130, 130),
};

#undef TN21_MEMBER
#undef TN21_PLAIN_MEMBER

// Returns nullptr for a kind the table lacks, for example 6.
const Member* memberOf(int32_t kind) {
  for (const Member& m : MEMBERS)
    if (m.kind == kind) return &m;
  return nullptr;
}

}  // namespace

TN21_RasterKernel ES_TN21FullRaster_SelectKernel(int32_t kind, uint32_t flags,
                                                 SIF_Services* services) {
  const Member* m = memberOf(kind);
  if (m == nullptr) {
    ES_ReportFatalError(services, MODULE, LINE_NO_KERNEL);
    return nullptr;
  }
  // SSE wins when both bits are set: flags with the SSE bit pick slot 2, the MMX bit alone picks
  // slot 1, neither picks the plain slot 0.
  const int32_t form = (flags & TN21_CPU_SSE) != 0 ? 2 : ((flags & TN21_CPU_MMX) != 0 ? 1 : 0);
  return m->forms[form];
}

const char* ES_TN21FullRaster_KernelName(TN21_RasterKernel kernel) {
  for (const Member& m : MEMBERS)
    for (int32_t f = 0; f < 3; ++f)
      if (m.forms[f] == kernel) return m.names[f];
  // Any function not in the table, nullptr included, yields the empty string rather than null.
  return "";
}

TN21_RasterKernel ES_TN21FullRaster_LaneReference(int32_t kind) {
  const Member* m = memberOf(kind);
  return m != nullptr ? m->laneReference : nullptr;
}

uint32_t ES_TN21FullRaster_TagByte(const ES_Span* span, const ES_TagTable* tagTable,
                                   int32_t tagMode) {
  // With a tag mode, the span's class (flags masked by ES_SPAN_TAG_MASK) indexes the tag table;
  // otherwise the raw flags come back and the caller truncates them to a byte.
  if (tagMode > 0) return tagTable->entries[span->flags & ES_SPAN_TAG_MASK];
  return span->flags;
}

int32_t ES_TN21FullRaster_ExpandLine(ES_TN21Encoder* e, ES_SpanLine* line) {
  const int32_t type = e->passFormat.type;
  int32_t tagMode = e->tagMode;
  // One-byte types take no tags: a solid span writes its first colour byte to every pixel from x0
  // to x1 inclusive, and a literal span keeps the pixels the copy already holds.
  if (type == 0 || type == 1) {
    if (tagMode != 0) {
      ES_ReportFatalError(e->services, MODULE, LINE_ONE_BYTE_TAG);
      return -1;
    }
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& s = line->spans[i];
      if ((s.flags & ES_SPAN_LITERAL) != 0) continue;
      for (int32_t x = s.x0; x <= s.x1; ++x) line->pixels[x] = s.value.color[0];
    }
    return 0;
  }
  if (type == 4) {
    if (tagMode != 0) {
      ES_ReportFatalError(e->services, MODULE, LINE_FOUR_TAG);
      return 1;
    }
  } else if (type == 2 || type == 3) {
    if (e->passFormat.bytesPerPixel != 4) {
      ES_ReportFatalError(e->services, MODULE, LINE_BYTES);
      return -1;
    }
  } else {
    ES_ReportFatalError(e->services, MODULE, LINE_TYPE);
    return -1;
  }
  if (type == 4) tagMode = 0;
  // A solid span writes its four colour bytes, then with a tag mode the tag replaces byte 0 when
  // tagFlag is set and byte 3 otherwise; a literal span keeps its pixels and only receives the tag
  // in that same byte.
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const uint8_t tag =
        static_cast<uint8_t>(ES_TN21FullRaster_TagByte(&s, e->tagTable, tagMode));
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      // The byte offset is computed in 64 bits so that x * 4 cannot overflow int32.
      uint8_t* p = line->pixels + static_cast<int64_t>(x) * 4;
      if ((s.flags & ES_SPAN_LITERAL) == 0) {
        p[0] = s.value.color[0];
        p[1] = s.value.color[1];
        p[2] = s.value.color[2];
        p[3] = s.value.color[3];
        if (tagMode != 0 && e->tagFlag != 0) {
          p[0] = tag;
        } else if (tagMode != 0) {
          p[3] = tag;
        }
      } else if (tagMode != 0) {
        p[e->tagFlag != 0 ? 0 : 3] = tag;
      }
    }
  }
  return 0;
}

int64_t TN21_CodeRasterLine(ES_TN21Encoder* e, const uint8_t* pixels) {
  ES_TN21LineCoder* lc = &e->coder;
  const TN21_Rows rows = ES_TN21LineCoder_Rows(lc);
  // Rows are taken before the kernel because the kernel ends by advancing lineCounter;
  // rows.current therefore still names the row just coded, and lineCounter - 1 is its line number.
  e->rasterKernel(lc, pixels);
  const int64_t size = TN21_AccountLine(e);
  if (e->hook != nullptr) e->hook(e->hookArgument, lc->s.lineCounter - 1, nullptr, rows.current);
  // Passing the page target only raises pageStop; the line is already coded and its size is still
  // returned.
  if (e->pageBytes > e->pageTarget) e->pageStop = 1;
  return size;
}

int32_t ES_TN21FullRaster_EncodeLine(ES_TN21Encoder* e, ES_SpanLine* line) {
  if (TN21_BeginLine(e) != 0) return -1;
  // The expansion writes into a pooled copy so the caller's span line stays unchanged; the copy is
  // already e->output when the expansion fails.
  ES_SpanLine* copy = ES_LinePool_GetLine(e->pool);
  if (copy == nullptr) return -1;
  ES_SpanLine_Copy(line, copy, e->coder.pixelBytes);
  e->output = copy;
  if (ES_TN21FullRaster_ExpandLine(e, copy) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_EXPAND);
    return -1;
  }
  const int64_t size = TN21_CodeRasterLine(e, copy->pixels);
  // A stopped page reports 0 whatever the line size; otherwise 1 means the line was larger than
  // lineTarget.
  if (e->pageStop != 0) return 0;
  return size > e->lineTarget ? 1 : 0;
}
