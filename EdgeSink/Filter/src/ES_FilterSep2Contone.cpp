#include "EdgeSink/Filter/src/ES_FilterSep2Contone.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Filter/src/ES_FilterSep2Contone";
constexpr int32_t LINE_INPUT_KIND = 86;

ES_FilterSep2Contone* self(ES_Encoder* stage) {
  return reinterpret_cast<ES_FilterSep2Contone*>(stage);
}

int32_t selectDescriptor(ES_Encoder* stage, int32_t flag, const void* pageRecord) {
  ES_FilterSep2Contone* f = self(stage);
  f->bits = flag != 0 ? f->bits1 : f->bits0;
  return ES_FilterPage_Select(&f->page, f->head.inner, flag,
                              flag != 0 ? &f->pixelFormat1 : &f->pixelFormat0, pageRecord);
}

int32_t releaseDescriptor(ES_Encoder* stage, int32_t reserved) {
  ES_FilterSep2Contone* f = self(stage);
  return ES_FilterPage_Release(&f->page, f->head.inner, reserved);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  ES_FilterSep2Contone* f = self(stage);
  return ES_FilterPage_Begin(&f->page, f->head.inner, width, height, pixelFormat);
}

int64_t endPass(ES_Encoder* stage) {
  ES_FilterSep2Contone* f = self(stage);
  return ES_FilterPage_End(&f->page, f->head.inner);
}

int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_FilterSep2Contone* f = self(stage);
  ES_LinePool* pool = f->head.pool;
  if (line == nullptr) return -1;
  ES_PlanarLine* chunky =
      f->page.selected != nullptr ? ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY) : nullptr;
  if (chunky == nullptr) {
    ES_LinePool_PutPlanarLine(pool, line);
    return -1;
  }
  const int32_t joined =
      ES_JoinPlanes(line->planes, chunky, f->bits, f->page.width, f->page.selected->bytesPerPixel);
  ES_LinePool_PutPlanarLine(pool, line);
  if (joined != 0) {
    ES_LinePool_PutPlanarLine(pool, chunky);
    return -3;
  }
  ++f->page.lines;
  ES_Encoder* inner = f->head.inner;
  return inner->ops.PutPlanarLine(inner, chunky);
}

int32_t destroy(ES_Encoder* stage) {
  ES_FilterSep2Contone* f = self(stage);
  ES_Encoder* inner = f->head.inner;
  if (inner != nullptr) inner->ops.Destroy(inner);
  f->head.inner = nullptr;
  // 1 from the release means other holders remain: that is the normal case.
  if (ES_LinePool_Release(f->head.pool) < 0) return 1;
  SIF_Services_Free(f->services, f);
  return 0;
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
  if ((caps->accepted & inputKind) == 0) {
    ES_ReportFatalError(services, MODULE, LINE_INPUT_KIND);
    return nullptr;
  }
  auto* f = static_cast<ES_FilterSep2Contone*>(
      SIF_Services_Alloc(services, sizeof(ES_FilterSep2Contone)));
  if (f == nullptr) return nullptr;
  std::memset(static_cast<void*>(f), 0, sizeof(ES_FilterSep2Contone));
  f->head.inner = inner;
  f->head.pool = pool;
  f->caps = caps;
  f->services = services;
  f->inputKind = inputKind;
  f->bits1 = bits1;
  f->pixelFormat1 = *pixelFormat1;
  f->bits0 = bits0;
  f->pixelFormat0 = *pixelFormat0;
  ES_FilterPage_Init(&f->page);
  ES_LinePool_AddRef(pool);
  ES_FilterSep2Contone_Attach(reinterpret_cast<ES_Encoder*>(f));
  return reinterpret_cast<ES_Encoder*>(f);
}

void ES_FilterSep2Contone_Attach(ES_Encoder* stage) {
  ES_EncoderOps& ops = self(stage)->head.ops;
  ops.SelectDescriptor = selectDescriptor;
  ops.ReleaseDescriptor = releaseDescriptor;
  ops.BeginPass = beginPass;
  ops.EndPass = endPass;
  ops.GetLine = ES_Filter_ForwardGetLine;
  ops.Reserved = ES_Filter_ForwardReserved;
  ops.PutLine = ES_Filter_NoPutLine;
  ops.PutPlanarLine = putPlanarLine;
  ops.Destroy = destroy;
}
