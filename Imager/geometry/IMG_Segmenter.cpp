/*
 * Builds solid and dashed segmenters and walks a point path's records through either one. Moves,
 * lines, closes and ends become calls to the segmenter's startSubpath, segment, join and cap
 * operations. createBase fills the shared record, copying the graphics context's line type, dash
 * offset and dash values. The two forms differ only in those four operations, and the solid ones
 * pass each call straight to the stroker. Run keeps a Walk over the current subpath: each new
 * distinct point draws a segment, with a join at the vertex before it once there is one. An end
 * caps an open subpath at both ends, and a close joins it back to its start.
 */
#include "Imager/geometry/IMG_Segmenter.h"

#include <cmath>

#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_SegmenterDashed.h"
#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "services/HB_Services.h"

namespace {

int32_t IMG_SolidSegmenter_Join(IMG_Segmenter* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
                                IMG_FloatPoint next) {
  return s->stroker->join(s->stroker, previous, vertex, next);
}
int32_t IMG_SolidSegmenter_Cap(IMG_Segmenter* s, IMG_FloatPoint from, IMG_FloatPoint end) {
  return s->stroker->cap(s->stroker, from, end);
}
int32_t IMG_SolidSegmenter_Segment(IMG_Segmenter* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  return s->stroker->segment(s->stroker, from, to);
}
int32_t IMG_SolidSegmenter_StartSubpath(IMG_Segmenter*) { return 0; }

// The comparison is exact, so repeated points are dropped instead of becoming zero-length
// segments.
bool samePoint(IMG_FloatPoint a, IMG_FloatPoint b) { return a.x == b.x && a.y == b.y; }

// The walk over the records: the subpath start S, the second distinct point
// R, the current point C and the point before it B.
struct Walk {
  IMG_Segmenter* s;
  IMG_FloatPoint start, second, current, before;
  bool haveSegment;  // R and B are set
  int32_t state;     // 0 no subpath, 1 start point only, 3 at least one segment

  void begin(IMG_FloatPoint p) {
    start = current = p;
    haveSegment = false;
    state = 1;
  }
  // A point equal to the current one is ignored. The first distinct point is kept as R so that
  // close and caps can face the start. The join comes before the segment leaving the vertex, so
  // the stroker sees both in path order.
  int32_t point(IMG_FloatPoint p) {
    if (samePoint(p, current)) return 0;
    if (!haveSegment) second = p;
    if (haveSegment) {
      const int32_t result = s->join(s, before, current, p);
      if (result != 0) return result;
    }
    const int32_t result = s->segment(s, current, p);
    if (result != 0) return result;
    before = current;
    current = p;
    haveSegment = true;
    state = 3;
    return 0;
  }
  int32_t caps() {
    // Without a segment, as for a lone point, each cap gets a direction from 10 units to the left,
    // so a dot still gets both caps. The end cap is drawn first; if it fails, the start cap is
    // skipped and the state is left unchanged.
    const IMG_FloatPoint endFrom = haveSegment ? before : IMG_FloatPoint{current.x - 10, current.y};
    int32_t result = s->cap(s, endFrom, current);
    if (result != 0) return result;
    const IMG_FloatPoint startFrom = haveSegment ? second : IMG_FloatPoint{start.x - 10, start.y};
    result = s->cap(s, startFrom, start);
    state = 0;
    return result;
  }
  // If the last point is away from the start, this draws a join, the closing segment, and a join
  // at the start turning into the first segment. If the path is already back at the start, it
  // draws one join there. A subpath with no segment closes with nothing drawn and no caps.
  int32_t close() {
    if (state == 3) {
      int32_t result;
      if (!samePoint(current, start)) {
        if ((result = s->join(s, before, current, start)) != 0) return result;
        if ((result = s->segment(s, current, start)) != 0) return result;
        if ((result = s->join(s, current, start, second)) != 0) return result;
      } else if ((result = s->join(s, before, current, second)) != 0) {
        return result;
      }
    }
    state = 0;
    return 0;
  }
};

// What tells the two segmenters apart: their operations.
struct SegmenterForm {
  IMG_SegmenterJoin join;
  IMG_SegmenterCap cap;
  IMG_SegmenterSegment segment;
  IMG_SegmenterStartSubpath startSubpath;
};

constexpr SegmenterForm SOLID = {IMG_SolidSegmenter_Join, IMG_SolidSegmenter_Cap,
                                 IMG_SolidSegmenter_Segment, IMG_SolidSegmenter_StartSubpath};
constexpr SegmenterForm DASHED = {IMG_DashedSegmenter_Join, IMG_DashedSegmenter_Cap,
                                  IMG_DashedSegmenter_Segment, IMG_DashedSegmenter_StartSubpath};

// Any NULL argument gives NULL. The record starts zeroed, so the dash state and counters begin at
// 0, and dashes stays NULL unless there are values to copy. A failed copy frees the record.
IMG_Segmenter* createBase(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                          IMG_GraphicsContext* gc, IMG_Path* path, IMG_Stroker* stroker,
                          const SegmenterForm& form) {
  if (context == nullptr || pmi == nullptr || gc == nullptr || path == nullptr ||
      stroker == nullptr)
    return nullptr;
  auto* s = static_cast<IMG_Segmenter*>(
      IMG_AllocObject(context, sizeof(IMG_Segmenter), "IMG_Segmenter", __FILE__, __LINE__));
  if (s == nullptr) return nullptr;
  *s = IMG_Segmenter{};
  s->context = context;
  s->pageManagerInterface = pmi;
  s->graphicsContext = gc;
  s->path = path;
  s->stroker = stroker;
  s->join = form.join;
  s->cap = form.cap;
  s->segment = form.segment;
  s->startSubpath = form.startSubpath;
  s->lineType = gc->lineType;
  s->convert = 1;
  s->dashOffset = gc->dashOffset;
  // A positive count with a NULL array leaves the segmenter with no dashes and a count of 0.
  if (gc->dashCount > 0 && gc->dashArray != nullptr) {
    s->dashes = static_cast<float*>(IMG_AllocObject(context, sizeof(float) * gc->dashCount,
                                                    "IMG_SegmenterDashes", __FILE__, __LINE__));
    if (s->dashes == nullptr) {
      HB_Services_Free(context->services, s);
      return nullptr;
    }
    s->dashCount = gc->dashCount;
    for (int32_t i = 0; i < s->dashCount; ++i) s->dashes[i] = gc->dashArray[i];
  }
  return s;
}

}  // namespace

IMG_Segmenter* IMG_Segmenter_CreateSolid(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                         IMG_GraphicsContext* gc, IMG_Path* path,
                                         IMG_Stroker* stroker) {
  return createBase(context, pmi, gc, path, stroker, SOLID);
}

IMG_Segmenter* IMG_Segmenter_CreateDashed(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                          IMG_GraphicsContext* gc, IMG_Path* path,
                                          IMG_Stroker* stroker) {
  IMG_Segmenter* s = createBase(context, pmi, gc, path, stroker, DASHED);
  if (s == nullptr) return nullptr;
  // A value that is negative or not finite would keep the walk from moving on.
  for (int32_t i = 0; i < s->dashCount; ++i) {
    // The test !(x >= 0) also rejects NaN.
    if (!(s->dashes[i] >= 0) || !std::isfinite(s->dashes[i])) {
      IMG_Segmenter_Destroy(s);
      return nullptr;
    }
  }
  const int32_t type = s->lineType;
  // For types 2 to 5, the values stay as they are and elementLength scales them by the line width;
  // other types convert them as user lengths. Every type except 0, 1 and 6 triples them, so a
  // value of 2 for type 3 becomes 6 line widths.
  s->convert = (type >= 2 && type <= 5) ? 0 : 1;
  if (type != 0 && type != 1 && type != 6)
    for (int32_t i = 0; i < s->dashCount; ++i) s->dashes[i] *= 3.0f;
  return s;
}

int32_t IMG_Segmenter_Run(IMG_Segmenter* segmenter, IMG_PointPath* path) {
  // The walk always starts from the first record with a fresh state.
  IMG_PointPath_Rewind(path);
  Walk walk{segmenter, {}, {}, {}, {}, false, 0};
  const IMG_FloatPoint* points = nullptr;
  while (const IMG_PointRecord* record = IMG_PointPath_NextRecord(path, &points)) {
    int32_t result = 0;
    switch (record->op) {
      case IMG_POINT_MOVE:
      case IMG_POINT_LINE: {
        int32_t i = 0;
        if (record->op == IMG_POINT_MOVE) {
          // Each move first lets the segmenter reset itself. The dashed one restarts its pattern
          // at element 0 and marks its offset as not yet applied.
          if ((result = segmenter->startSubpath(segmenter)) != 0) return result;
        }
        // A move begins a new subpath at its first point and drops any open one without capping
        // it. A line with no subpath open also begins one at its first point. The remaining points
        // follow in order.
        if (record->count > 0 && (record->op == IMG_POINT_MOVE || walk.state == 0))
          walk.begin(points[i++]);
        for (; i < record->count; ++i)
          if ((result = walk.point(points[i])) != 0) return result;
        break;
      }
      case IMG_POINT_END:
        // An end caps any open subpath, even a single point.
        if (walk.state != 0 && (result = walk.caps()) != 0) return result;
        walk.state = 0;
        break;
      case IMG_POINT_CLOSE:
        if ((result = walk.close()) != 0) return result;
        break;
      // An unknown op stops the walk with -1.
      default:
        return -1;
    }
  }
  // A last subpath left open without an end record is capped only if it has a segment, so a lone
  // point gets no caps here.
  if (walk.state == 3) return walk.caps();
  return 0;
}

int32_t IMG_Segmenter_Destroy(IMG_Segmenter* segmenter) {
  // NULL is accepted and returns 0.
  if (segmenter == nullptr) return 0;
  if (segmenter->dashes != nullptr) HB_Services_Free(segmenter->context->services, segmenter->dashes);
  HB_Services_Free(segmenter->context->services, segmenter);
  return 0;
}
