/*
 * Joins the planes of each planar line into one chunky pool line and hands that on, using the
 * selected descriptor's bits per component and bytes per pixel. The shared page slots keep the
 * descriptors and pass state. Create takes a pool reference, which destroy gives up through
 * ES_FilterPage_Destroy. Span lines are refused.
 */
#include "EdgeSink/Filter/src/ES_FilterSep2Contone.h"

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Filter/src/ES_FilterSep2Contone";
constexpr int32_t LINE_INPUT_KIND = 86;

ES_FilterSep2Contone* self(ES_Encoder* stage) {
  return reinterpret_cast<ES_FilterSep2Contone*>(stage);
}

int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_FilterSep2Contone* f = self(stage);
  ES_LinePool* pool = f->head.pool;
  if (line == nullptr) return -1;
  // Without a selected descriptor no chunky line is taken and the line is refused with -1; the
  // input line goes back to the pool on every path.
  ES_PlanarLine* chunky =
      f->page.selected != nullptr ? ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY) : nullptr;
  if (chunky == nullptr) {
    ES_LinePool_PutPlanarLine(pool, line);
    return -1;
  }
  const int32_t joined = ES_JoinPlanes(line->planes, chunky, f->page.bits, f->page.width,
                                       f->page.selected->bytesPerPixel);
  ES_LinePool_PutPlanarLine(pool, line);
  // -3 when ES_JoinPlanes fails; the unused chunky line goes back as well.
  if (joined != 0) {
    ES_LinePool_PutPlanarLine(pool, chunky);
    return -3;
  }
  // Counted before the hand-on, so EndPass sees every line sent.
  ++f->page.lines;
  ES_Encoder* inner = f->head.inner;
  return inner->ops.PutPlanarLine(inner, chunky);
}

int32_t destroy(ES_Encoder* stage) {
  ES_FilterSep2Contone* f = self(stage);
  return ES_FilterPage_Destroy(&f->head, f->services);
}

}  // namespace

ES_Encoder* ES_FilterSep2Contone_Create(int32_t, int32_t inputKind, int32_t bits1,
                                        const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                        const ES_PixelFormat* pixelFormat0, ES_Encoder* inner,
                                        ES_LinePool* pool, SIF_Services* services) {
  const ES_StageCaps* caps = ES_Filter_GetCaps(ES_FILTER_SEP2CONTONE);
  if (pool == nullptr || inner == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr ||
      caps == nullptr)
    return nullptr;
  // An input kind outside the caps is reported as fatal with this module's name, and nothing is
  // made.
  if ((caps->accepted & inputKind) == 0) {
    ES_ReportFatalError(services, MODULE, LINE_INPUT_KIND);
    return nullptr;
  }
  auto* f = ES_FilterPage_NewRecord<ES_FilterSep2Contone>(services, inner, pool, caps, inputKind,
                                                          bits1, pixelFormat1, bits0, pixelFormat0);
  if (f == nullptr) return nullptr;
  // This reference is the one ES_FilterPage_Destroy releases.
  ES_LinePool_AddRef(pool);
  ES_FilterSep2Contone_Attach(reinterpret_cast<ES_Encoder*>(f));
  return reinterpret_cast<ES_Encoder*>(f);
}

void ES_FilterSep2Contone_Attach(ES_Encoder* stage) {
  ES_EncoderOps& ops = self(stage)->head.ops;
  ops.SelectDescriptor = ES_FilterPage_SelectSlot<ES_FilterSep2Contone>;
  ops.ReleaseDescriptor = ES_FilterPage_ReleaseSlot<ES_FilterSep2Contone>;
  ops.BeginPass = ES_FilterPage_BeginSlot<ES_FilterSep2Contone>;
  ops.EndPass = ES_FilterPage_EndSlot<ES_FilterSep2Contone>;
  ops.GetLine = ES_Filter_ForwardGetLine;
  ops.Reserved = ES_Filter_ForwardReserved;
  ops.PutLine = ES_Filter_NoPutLine;
  ops.PutPlanarLine = putPlanarLine;
  ops.Destroy = destroy;
}
