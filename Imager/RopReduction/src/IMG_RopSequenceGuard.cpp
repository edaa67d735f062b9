#include "Imager/RopReduction/src/IMG_RopSequenceGuard.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandEvaluator.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_PathCommandStorage.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/RopReduction/src/IMG_RopSequence.h"

namespace {

const char* const OVERLAP = "Drawings May Overlap";
const char* const NOT_ONE_PATTERN = "Graphics Pattern Not One";
const char* const STROKE = "Graphics Stroke Not Copy";

// Device pixels added on every side: rounding to whole pixels, thin-line
// widening and the pixel-centre rules of the different drawings.
constexpr double DEVICE_MARGIN = 2.0;

struct Box {
  double x0, y0, x1, y1;
  IMG_Command* drawing;
};

struct Bounds {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  bool unbounded = false;
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) unbounded = true;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void add(const IMG_FloatPoint& p) { add(p.x, p.y); }
  void addAround(const IMG_FloatPoint& p, double rx, double ry) {
    add(p.x - std::fabs(rx), p.y - std::fabs(ry));
    add(p.x + std::fabs(rx), p.y + std::fabs(ry));
  }
  bool empty() const { return x0 > x1; }
};

float reciprocal(float v) { return std::fabs(v) < 1.1920929e-7f ? 0.0f : 1.0f / v; }

// The user-space extent of an image placed at (x, y) whose record maps
// device to image pixels by (a, b, c, d): either orientation of the box.
void addImage(Bounds* b, float x, float y, float a, float bb, float c, float d, uint16_t width,
              uint16_t height) {
  const double du =
      std::fabs(double(reciprocal(a))) * width + std::fabs(double(reciprocal(c))) * height;
  const double dv =
      std::fabs(double(reciprocal(bb))) * width + std::fabs(double(reciprocal(d))) * height;
  b->add(x - du, y - dv);
  b->add(x + du, y + dv);
}

void addPoints(Bounds* b, const IMG_FloatPoint* points, int32_t count) {
  if (points == nullptr) {
    b->unbounded = true;
    return;
  }
  for (int32_t i = 0; i < count; ++i) b->add(points[i]);
}

// One shape command (drawn or path form); false for a kind it cannot bound.
bool addShape(Bounds* b, const IMG_Command* c) {
  switch (c->kind) {
    case IMG_COMMAND_DRAW_LINE: {
      auto* s = reinterpret_cast<const IMG_CommandDrawLine*>(c);
      addPoints(b, s->points, s->count);
      return true;
    }
    case IMG_COMMAND_DRAW_SCANLINE: {
      auto* s = reinterpret_cast<const IMG_CommandDrawScanline*>(c);
      if (s->points == nullptr || s->widths == nullptr) return false;
      for (int32_t i = 0; i < s->count; ++i) b->addAround(s->points[i], s->widths[i], 1.0);
      return true;
    }
    case IMG_COMMAND_DRAW_RECTANGLE: {
      auto* s = reinterpret_cast<const IMG_CommandDrawRectangle*>(c);
      b->add(s->corner1);
      b->add(s->corner2);
      return true;
    }
    case IMG_COMMAND_ELLIPSE: {
      auto* s = reinterpret_cast<const IMG_CommandEllipse*>(c);
      b->addAround(s->centre, s->rx, s->ry);
      return true;
    }
    case IMG_COMMAND_CIRCLE: {
      auto* s = reinterpret_cast<const IMG_CommandCircle*>(c);
      b->addAround(s->centre, s->r, s->r);
      return true;
    }
    case IMG_COMMAND_ROUND_RECTANGLE: {
      auto* s = reinterpret_cast<const IMG_CommandRoundRectangle*>(c);
      b->add(s->corner1);
      b->add(s->corner2);
      return true;
    }
    case IMG_COMMAND_BEZIER: {
      auto* s = reinterpret_cast<const IMG_CommandBezier*>(c);
      b->add(s->start);  // the curve lies in the hull of its control points
      addPoints(b, s->points, 3 * int32_t(s->count));
      return true;
    }
    default:
      return false;
  }
}

// The path a DrawPath consumed. Lines and rectangles start at the current
// point, so a path must set one first.
bool addPath(Bounds* b, const IMG_PathCommandStorage* path) {
  if (path == nullptr || path->list == nullptr) return false;
  bool point = false;
  for (const IMG_CommandListNode* n = path->list->first; n != nullptr; n = n->next) {
    const IMG_Command* c = n->command;
    switch (c->kind) {
      case IMG_COMMAND_INIT_PATH:
      case IMG_COMMAND_CLOSE_PATH:
        break;
      case IMG_COMMAND_MOVE_POINT:
        b->add(reinterpret_cast<const IMG_CommandPoint*>(c)->point);
        point = true;
        break;
      case IMG_COMMAND_ADD_RECTANGLE_PATH:
        if (!point) return false;
        b->add(reinterpret_cast<const IMG_CommandPoint*>(c)->point);
        break;
      case IMG_COMMAND_ADD_LINE_PATH: {
        if (!point) return false;
        auto* s = reinterpret_cast<const IMG_CommandAddLinePath*>(c);
        addPoints(b, s->points, s->count);
        break;
      }
      default:
        if (!addShape(b, c)) return false;
        point = true;
        break;
    }
  }
  return true;
}

float attributeFloat(const IMG_DrawingAttribute* s, int32_t field, float fallback) {
  const IMG_Command* c = s->attributes[field];
  if (c == nullptr ||
      (c->kind != IMG_COMMAND_SET_STROKE_WIDTH && c->kind != IMG_COMMAND_SET_MITER_LIMIT))
    return fallback;
  return reinterpret_cast<const IMG_CommandFloat*>(c)->value;
}

// The device box of one drawing in the state it was drawn in; false when it
// cannot be bounded.
bool deviceBox(const IMG_Command* c, const IMG_DrawingAttribute* s, Box* box) {
  Bounds b;
  bool graphics = true;
  if (c->kind == IMG_COMMAND_DRAW_IMAGE) {
    const IMG_ImageParameter& p = reinterpret_cast<const IMG_CommandDrawImage*>(c)->parameter;
    addImage(&b, p.x, p.y, p.a, p.b, p.c, p.d, p.width, p.height);
    graphics = false;
  } else if (c->kind == IMG_COMMAND_DRAW_IMAGE_MASK) {
    const IMG_ImageMaskParameter& p =
        reinterpret_cast<const IMG_CommandDrawImageMask*>(c)->parameter;
    addImage(&b, p.x, p.y, p.a, p.b, p.c, p.d, p.width, p.height);
    graphics = false;
  } else if (c->kind == IMG_COMMAND_DRAW_PATH) {
    if (!addPath(&b, s->drawnPath)) return false;
  } else if (!addShape(&b, c)) {
    return false;
  }
  if (b.unbounded) return false;
  if (b.empty()) {  // draws nothing: a box no other meets
    *box = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, const_cast<IMG_Command*>(c)};
    return true;
  }
  if (graphics) {
    // Stroke widening, miter joins and caps, whatever the draw mode.
    const double width =
        std::max(1.0, std::fabs(double(attributeFloat(s, IMG_ATTRIBUTE_WIDTH, 1))));
    const double miter =
        std::max(2.0, std::fabs(double(attributeFloat(s, IMG_ATTRIBUTE_MITER, 2))));
    const double grow = width * miter + 1.0;
    b.x0 -= grow;
    b.y0 -= grow;
    b.x1 += grow;
    b.y1 += grow;
  }
  IMG_Matrix m = {1, 0, 0, 1, 0, 0};
  const IMG_Command* matrix = s->attributes[IMG_ATTRIBUTE_MATRIX];
  if (matrix != nullptr && matrix->kind == IMG_COMMAND_SET_MATRIX)
    m = reinterpret_cast<const IMG_CommandSetMatrix*>(matrix)->matrix;
  Bounds d;
  const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
  for (double x : xs)
    for (double y : ys) d.add(m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
  if (d.unbounded) return false;
  *box = {d.x0 - DEVICE_MARGIN, d.y0 - DEVICE_MARGIN, d.x1 + DEVICE_MARGIN, d.y1 + DEVICE_MARGIN,
          const_cast<IMG_Command*>(c)};
  return true;
}

bool meet(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Walks the drawings of a step up to and including last, each in the state
// it was drawn in; visit returns 0 to go on, 1 to stop, -1 on failure.
template <typename Visit>
int32_t walkDrawings(IMG_JobContext* owner, IMG_CommandSequence* step, IMG_Command* last,
                     Visit visit) {
  IMG_CommandEvaluator e;
  if (IMG_CommandEvaluator_Init(&e, owner, step) != 0) return -1;
  int32_t result = 0;
  for (;;) {
    IMG_Command* c = nullptr;
    if (IMG_CommandEvaluator_Next(&e, 255) != 0 || IMG_CommandEvaluator_GetCurrent(&e, &c) != 0) {
      result = -1;
      break;
    }
    if (c == nullptr) break;
    if (IMG_Command_IsAnyDrawingCategory(c->category)) {
      const int32_t v = visit(c, &e);
      if (v != 0) {
        result = v < 0 ? -1 : 0;
        break;
      }
    }
    if (c == last) break;
  }
  if (IMG_CommandEvaluator_Clear(&e) != 0) result = -1;
  return result;
}

// The colour commands of the brushes the draw mode in force paints with.
int32_t brushes(IMG_CommandEvaluator* e, IMG_Command* out[2], int32_t* count) {
  int32_t mode = 0;
  if (IMG_CommandEvaluator_GetDrawMode(e, &mode) != 0) return -1;
  *count = 0;
  if (mode == 0 || mode == 2) {
    if (IMG_CommandEvaluator_GetColorCommand(e, 0, &out[(*count)++]) != 0) return -1;
  }
  if (mode == 1 || mode == 2) {
    if (IMG_CommandEvaluator_GetColorCommand(e, 1, &out[(*count)++]) != 0) return -1;
  }
  return 0;
}

IMG_Command* lastCommand(IMG_CommandSequence* step) {
  IMG_Command* c = nullptr;
  return IMG_CommandSequence_GetLastCommand(step, &c) == 0 ? c : nullptr;
}

int32_t stepByRole(IMG_RopSequence* c, int32_t role, int32_t n, IMG_CommandSequence** step) {
  if (IMG_RopSequence_FindStepByRole(c, role, n, step) != 0 || *step == nullptr) return -1;
  return 0;
}

int32_t apart(IMG_RopSequence* c, IMG_CommandSequence* step, IMG_Command* last,
              const char** message, IMG_Command** offender) {
  int32_t ok = 0;
  if (IMG_RopSequenceGuard_DrawingsApart(c->owner, step, last, &ok, offender) != 0) return -1;
  if (ok == 0) *message = OVERLAP;
  return 0;
}

IMG_Matrix matrixOf(const IMG_DrawingAttribute* s) {
  IMG_Matrix m = {1, 0, 0, 1, 0, 0};
  const IMG_Command* matrix = s->attributes[IMG_ATTRIBUTE_MATRIX];
  if (matrix != nullptr && matrix->kind == IMG_COMMAND_SET_MATRIX)
    m = reinterpret_cast<const IMG_CommandSetMatrix*>(matrix)->matrix;
  return m;
}

// A solid stroke narrower than 1.5 device pixels in every direction is drawn
// as thin lines alone, without joins or caps, whatever the raster operation.
// The matrix's largest singular value is its greatest stretch of a width.
bool thinSolidStroke(const IMG_DrawingAttribute* s) {
  const IMG_Command* style = s->attributes[IMG_ATTRIBUTE_LINE_STYLE];
  if (style != nullptr && (style->kind != IMG_COMMAND_SET_LINE_STYLE ||
                           reinterpret_cast<const IMG_CommandSetLineStyle*>(style)->lineType > 1))
    return false;
  const IMG_Matrix m = matrixOf(s);
  const double squares =
      double(m.a) * m.a + double(m.b) * m.b + double(m.c) * m.c + double(m.d) * m.d;
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  const double stretch =
      std::sqrt((squares + std::sqrt(std::max(0.0, squares * squares - 4 * det * det))) / 2);
  const double width = std::fabs(double(attributeFloat(s, IMG_ATTRIBUTE_WIDTH, 0))) * stretch;
  return width < 1.49;  // false for NaN
}

// True when painting a pixel twice with the operation gives what painting
// it once gives (copy, AND, OR; not XOR): for no source and pattern bit does
// it invert the destination. Binary codes are 1 to 16 (the table is code - 1,
// bit 2s + d), ternary ones 0 to 255 (bit 4p + 2s + d).
bool paintsTwiceAsOnce(int32_t kind, int32_t code) {
  const int32_t table = kind == 0 ? code - 1 : code;
  const int32_t rows = kind == 0 ? 2 : 4;
  if (table < 0 || table >= (1 << (2 * rows))) return false;
  for (int32_t row = 0; row < rows; ++row)
    if (((table >> (2 * row)) & 3) == 1) return false;  // d = 0 gives 1, d = 1 gives 0
  return true;
}

// A thin rectangle outline under an axis-aligned matrix, at least two device
// pixels wide and high: four thin lines meeting only in the corner pixels,
// which the outline form paints a third time. Under any operation it shows
// what the copy operation paints.
bool thinRectangleOutline(const IMG_Command* c, const IMG_DrawingAttribute* s) {
  if (c->kind != IMG_COMMAND_DRAW_RECTANGLE) return false;
  const IMG_Matrix m = matrixOf(s);
  if (!((m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0))) return false;
  auto* r = reinterpret_cast<const IMG_CommandDrawRectangle*>(c);
  const double dx = r->corner2.x - double(r->corner1.x), dy = r->corner2.y - double(r->corner1.y);
  const double w = std::fabs(m.a * dx + m.c * dy), h = std::fabs(m.b * dx + m.d * dy);
  return w >= 2 && h >= 2;  // false for NaN
}

// The steps the rewrite draws again with the copy operation or turns into a
// clip must not stroke, unless they were drawn with the copy operation, or
// the stroke is thin and either a pixel its thin lines paint twice (where
// they meet) shows as painted once or they meet only in a rectangle's
// corners. Filling and stroking one drawing paints its edge twice.
bool strokeRedrawnAlike(const IMG_Command* c, const IMG_DrawingAttribute* s, int32_t mode,
                        bool twiceAsOnce) {
  if (mode == 0) return true;
  if (!thinSolidStroke(s)) return false;
  return twiceAsOnce || (mode == 1 && thinRectangleOutline(c, s));
}

// The device pixels of a scanline run, [r0, r1) x [c0, c1): exact under an
// axis-aligned matrix (a device rectangle, rounded half up), otherwise the
// parallelogram's box grown by a pixel. False when it cannot be placed.
struct Run {
  double r0, r1, c0, c1;
};
bool runPixels(const IMG_FloatPoint& p, int16_t width, const IMG_Matrix& m, Run* run) {
  const double xs[2] = {p.x, double(p.x) + width}, ys[2] = {p.y, double(p.y) + 1};
  Bounds b;
  for (double x : xs)
    for (double y : ys) b.add(m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
  if (b.unbounded || b.empty() || std::fabs(b.x0) > 1e9 || std::fabs(b.x1) > 1e9 ||
      std::fabs(b.y0) > 1e9 || std::fabs(b.y1) > 1e9)
    return false;
  if ((m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0)) {
    *run = {std::trunc(b.y0 + 0.5), std::trunc(b.y1 + 0.5), std::floor(b.x0 + 0.5),
            std::floor(b.x1 + 0.5)};
  } else {
    *run = {std::floor(b.y0) - 1, std::ceil(b.y1) + 1, std::floor(b.x0) - 1, std::ceil(b.x1) + 1};
  }
  return true;
}

// Whether two runs of one scanline set may paint a pixel twice.
int32_t runsMeet(IMG_JobContext* owner, const IMG_Command* c, const IMG_DrawingAttribute* s,
                 bool* meet) {
  auto* set = reinterpret_cast<const IMG_CommandDrawScanline*>(c);
  *meet = false;
  if (set->count < 2) return 0;
  if (set->points == nullptr || set->widths == nullptr) {
    *meet = true;
    return 0;
  }
  auto* runs = static_cast<Run*>(
      IMG_RopMemory_AllocBuffer(owner, sizeof(Run) * set->count, __FILE__, __LINE__));
  if (runs == nullptr) return -1;
  const IMG_Matrix m = matrixOf(s);
  int32_t n = 0;
  for (int32_t i = 0; i < set->count && !*meet; ++i) {
    if (!runPixels(set->points[i], set->widths[i], m, &runs[n]))
      *meet = true;
    else if (runs[n].r0 < runs[n].r1 && runs[n].c0 < runs[n].c1)
      ++n;  // a run of no pixels meets nothing
  }
  std::sort(runs, runs + n, [](const Run& a, const Run& b) { return a.r0 < b.r0; });
  for (int32_t i = 0; i < n && !*meet; ++i)
    for (int32_t j = i + 1; j < n && runs[j].r0 < runs[i].r1; ++j)
      if (runs[j].c0 < runs[i].c1 && runs[i].c0 < runs[j].c1) {
        *meet = true;
        break;
      }
  IMG_RopMemory_Free(owner, runs);
  return 0;
}

// The steps the rewrite draws again with the copy operation or turns into a
// clip paint what they painted under their own operation.
int32_t paintAsCopy(IMG_RopSequence* c, std::initializer_list<IMG_CommandSequence*> steps,
                    const char** message, IMG_Command** offender) {
  for (IMG_CommandSequence* step : steps) {
    int32_t none = 0, apart = 0;
    if (IMG_RopSequenceGuard_NoStrokes(c->owner, step, &none, offender) != 0) return -1;
    if (none == 0) {
      *message = STROKE;
      return 0;
    }
    if (IMG_RopSequenceGuard_RunsApart(c->owner, step, &apart, offender) != 0) return -1;
    if (apart == 0) {
      *message = OVERLAP;
      return 0;
    }
  }
  return 0;
}

}  // namespace

int32_t IMG_RopSequenceGuard_NoStrokes(IMG_JobContext* owner, IMG_CommandSequence* step,
                                       int32_t* none, IMG_Command** offender) {
  if (owner == nullptr || !IMG_CommandSequence_IsValid(step) || none == nullptr ||
      offender == nullptr)
    return -1;
  *none = 1;
  *offender = nullptr;
  if ((step->ropKind == 0 && step->ropCode == 13) || (step->ropKind == 1 && step->ropCode == 204))
    return 0;
  const bool twiceAsOnce = paintsTwiceAsOnce(step->ropKind, step->ropCode);
  const int32_t walked =
      walkDrawings(owner, step, nullptr, [&](IMG_Command* c, IMG_CommandEvaluator* e) {
        if (!IMG_Command_IsDrawingCategory(c->category)) return 0;  // images ignore the mode
        int32_t mode = 0;
        if (IMG_CommandEvaluator_GetDrawMode(e, &mode) != 0) return -1;
        if (strokeRedrawnAlike(c, &e->snapshot, mode, twiceAsOnce)) return 0;
        *offender = c;
        return 1;
      });
  if (walked != 0) return -1;
  *none = *offender == nullptr ? 1 : 0;
  return 0;
}

int32_t IMG_RopSequenceGuard_RunsApart(IMG_JobContext* owner, IMG_CommandSequence* step,
                                       int32_t* apart, IMG_Command** offender) {
  if (owner == nullptr || !IMG_CommandSequence_IsValid(step) || apart == nullptr ||
      offender == nullptr)
    return -1;
  *apart = 1;
  *offender = nullptr;
  if (paintsTwiceAsOnce(step->ropKind, step->ropCode)) return 0;
  const int32_t walked =
      walkDrawings(owner, step, nullptr, [&](IMG_Command* c, IMG_CommandEvaluator* e) {
        if (c->kind != IMG_COMMAND_DRAW_SCANLINE) return 0;
        bool meet = false;
        if (runsMeet(owner, c, &e->snapshot, &meet) != 0) return -1;
        if (!meet) return 0;
        *offender = c;
        return 1;
      });
  if (walked != 0) return -1;
  *apart = *offender == nullptr ? 1 : 0;
  return 0;
}

int32_t IMG_RopSequenceGuard_DrawingsApart(IMG_JobContext* owner, IMG_CommandSequence* step,
                                           IMG_Command* last, int32_t* result,
                                           IMG_Command** offender) {
  if (owner == nullptr || !IMG_CommandSequence_IsValid(step) || result == nullptr ||
      offender == nullptr)
    return -1;
  *result = 1;
  *offender = nullptr;
  const int32_t capacity = step->drawingCount;
  if (capacity < 2) return 0;
  auto* boxes = static_cast<Box*>(
      IMG_RopMemory_AllocBuffer(owner, sizeof(Box) * size_t(capacity), __FILE__, __LINE__));
  if (boxes == nullptr) return -1;
  int32_t count = 0;
  IMG_Command* unbounded = nullptr;
  const int32_t walked =
      walkDrawings(owner, step, last, [&](IMG_Command* c, IMG_CommandEvaluator* e) {
        if (count == capacity) return -1;
        if (!deviceBox(c, &e->snapshot, &boxes[count])) {
          if (unbounded != nullptr || count > 0) {
            *offender = c;
            return 1;
          }
          unbounded = c;
          boxes[count] = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL, c};
        } else if (unbounded != nullptr) {
          *offender = c;
          return 1;
        }
        ++count;
        return 0;
      });
  if (walked == 0 && *offender == nullptr) {
    // Sweep along x: only boxes starting before one ends can meet it.
    std::sort(boxes, boxes + count, [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    for (int32_t i = 0; i < count && *offender == nullptr; ++i)
      for (int32_t j = i + 1; j < count && boxes[j].x0 <= boxes[i].x1; ++j)
        if (meet(boxes[i], boxes[j])) {
          *offender = boxes[j].drawing;
          break;
        }
  }
  IMG_RopMemory_Free(owner, boxes);
  if (walked != 0) return -1;
  *result = *offender == nullptr ? 1 : 0;
  return 0;
}

int32_t IMG_RopSequenceGuard_SameColor(IMG_JobContext* owner, IMG_CommandSequence* step,
                                       IMG_Command* last, const IMG_Command* pattern, int32_t* same,
                                       IMG_Command** offender) {
  if (owner == nullptr || !IMG_CommandSequence_IsValid(step) || !IMG_Command_IsValid(pattern) ||
      same == nullptr || offender == nullptr)
    return -1;
  *same = 1;
  *offender = nullptr;
  const int32_t walked =
      walkDrawings(owner, step, last, [&](IMG_Command* c, IMG_CommandEvaluator* e) {
        IMG_Command* used[2] = {nullptr, nullptr};
        int32_t count = 0;
        if (brushes(e, used, &count) != 0) return -1;
        for (int32_t i = 0; i < count; ++i) {
          int32_t equal = 0;
          if (used[i] != pattern &&
              (used[i] == nullptr || IMG_Command_Compare(used[i], pattern, &equal) != 0 ||
               equal == 0)) {
            *offender = c;
            return 1;
          }
        }
        return 0;
      });
  if (walked != 0) return -1;
  *same = *offender == nullptr ? 1 : 0;
  return 0;
}

int32_t IMG_RopSequenceGuard_Check(IMG_RopSequence* c, const char** message,
                                   IMG_Command** offender) {
  if (!IMG_RopSequence_IsValid(c) || message == nullptr || offender == nullptr) return -1;
  *message = nullptr;
  *offender = nullptr;
  IMG_CommandSequence* step = nullptr;
  IMG_CommandSequence* shape = nullptr;  // the step made into a clip
  switch (c->kind) {
    case IMG_ROP_SEQUENCE_1STEP:  // the step, redrawn
      if (stepByRole(c, 1, 1, &step) != 0) return -1;
      return paintAsCopy(c, {step}, message, offender);
    case IMG_ROP_SEQUENCE_2STEP:  // B, redrawn up to completion inside A
      if (stepByRole(c, 1, 1, &step) != 0 || stepByRole(c, 2, 1, &shape) != 0) return -1;
      if (apart(c, step, lastCommand(step), message, offender) != 0) return -1;
      return *message != nullptr ? 0 : paintAsCopy(c, {shape, step}, message, offender);
    case IMG_ROP_SEQUENCE_3STEP: {  // X2 inside M; the pattern of M in the pattern variant
      if (stepByRole(c, 1, 2, &step) != 0 || stepByRole(c, 2 | 4, 1, &shape) != 0) return -1;
      if (apart(c, step, lastCommand(step), message, offender) != 0) return -1;
      if (*message == nullptr && paintAsCopy(c, {shape, step}, message, offender) != 0) return -1;
      IMG_CommandSequence* m = nullptr;
      if (*message != nullptr || IMG_RopSequence_FindStepByRole(c, 4, 1, &m) != 0) return 0;
      if (m == nullptr) return 0;
      IMG_DrawingColors colours;
      if (IMG_CommandSequence_GetDrawingColors(m, &colours) != 0) return -1;
      IMG_Command* pattern = colours.drawMode == 0 ? colours.fillColor : colours.strokeColor;
      int32_t same = 0;
      if (pattern == nullptr) {
        *message = NOT_ONE_PATTERN;
        return 0;
      }
      if (IMG_RopSequenceGuard_SameColor(c->owner, m, nullptr, pattern, &same, offender) != 0)
        return -1;
      if (same == 0) *message = NOT_ONE_PATTERN;
      return 0;
    }
    case IMG_ROP_SEQUENCE_4STEP:  // E2, redrawn whole inside R
      if (stepByRole(c, 1, 2, &step) != 0 || stepByRole(c, 2, 1, &shape) != 0) return -1;
      if (apart(c, step, nullptr, message, offender) != 0) return -1;
      return *message != nullptr ? 0 : paintAsCopy(c, {shape, step}, message, offender);
    default:
      return 0;
  }
}
