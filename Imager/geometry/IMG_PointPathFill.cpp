#include "Imager/geometry/IMG_PointPathFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <initializer_list>

#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "services/HB_Services.h"

namespace {

constexpr double kTiny = 1.0 / 8388608.0;  // 2^-23

// One non-horizontal edge, its upper end first.
struct IMG_Edge {
  double x;        // at the current y
  double y;        // current y
  double ymin;
  double xAtYmax;
  double ymax;
  double slope;    // dx / dy
  int8_t direction;  // +1 towards larger y
  IMG_Edge* next;
};

// A critical y and the edges starting there, in edge order.
struct IMG_EdgeBucket {
  double y;
  IMG_Edge* first;
  IMG_Edge* last;
  IMG_EdgeBucket* next;      // larger y
  IMG_EdgeBucket* previous;  // smaller y
};

struct IMG_EdgeTable {
  int32_t searchFlag;
  IMG_EdgeBucket* hint;
  IMG_EdgeBucket* current;
  IMG_EdgeBucket* lowest;
  IMG_EdgeBucket* highest;
  IMG_Edge* ended;  // edges the walk has passed, freed with the rest
  IMG_JobContext* context;
  IMG_PageManagerInterface* pmi;
  const IMG_GraphicsContext* attributes;
  bool nearPageOnly;  // the path reaches far beside the page: edges beside it are reduced
};

// A device row from a coordinate: the integer part of v + 0.5, toward zero,
// held to +-2^30, far beyond any page, so that the row arithmetic that follows
// (the last row is one less, the interface shifts rows by one) stays in int32.
int32_t roundRow(double v) {
  constexpr double LIMIT = 1073741824.0;
  const double t = std::trunc(v + 0.5);
  if (!(t > -LIMIT)) return -static_cast<int32_t>(LIMIT);
  if (t >= LIMIT) return static_cast<int32_t>(LIMIT);
  return static_cast<int32_t>(t);
}

float toFloat(double v) {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

void IMG_Matrix_TransformPointF(const IMG_Matrix* m, float* x, float* y) {
  const float px = *x;
  const float py = *y;
  *x = m->a * px + m->c * py + m->tx;
  *y = m->b * px + m->d * py + m->ty;
}

IMG_FloatPoint mapped(int32_t transform, const IMG_GraphicsContext* a, IMG_FloatPoint p) {
  if (transform == 1) IMG_Matrix_TransformPointF(&a->ctm, &p.x, &p.y);
  return p;
}

bool same(IMG_FloatPoint a, IMG_FloatPoint b) {
  return std::fabs(static_cast<double>(a.x) - b.x) < kTiny &&
         std::fabs(static_cast<double>(a.y) - b.y) < kTiny;
}

bool exactlySame(IMG_FloatPoint a, IMG_FloatPoint b) { return a.x == b.x && a.y == b.y; }

// Every record op is 0..3 and every point (as it will be used) is finite; the
// box of the points in *box (x0, y0, x1, y1; x0 > x1 without points).
bool isFillable(int32_t transform, IMG_PointPath* path, const IMG_GraphicsContext* a,
                double box[4]) {
  box[0] = box[1] = DBL_MAX;
  box[2] = box[3] = -DBL_MAX;
  IMG_PointPath_Rewind(path);
  const IMG_FloatPoint* points = nullptr;
  while (const IMG_PointRecord* record = IMG_PointPath_NextRecord(path, &points)) {
    if (record->op > IMG_POINT_CLOSE) return false;
    for (int32_t i = 0; i < record->count; ++i) {
      const IMG_FloatPoint p = mapped(transform, a, points[i]);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
      box[0] = std::min<double>(box[0], p.x);
      box[1] = std::min<double>(box[1], p.y);
      box[2] = std::max<double>(box[2], p.x);
      box[3] = std::max<double>(box[3], p.y);
    }
  }
  return true;
}



// Whether the path is one axis-aligned rectangle (one subpath of four points, or
// five with the last back at the start); its box in *box (x0, y0, x1, y1).
bool IMG_PointPath_GetRectangle(int32_t transform, IMG_PointPath* path,
                                const IMG_GraphicsContext* a, double box[4]) {
  if (a->ropCode != 13) return false;
  IMG_FloatPoint p[5];
  int32_t n = 0;
  int32_t subpaths = 0;
  bool open = false;
  IMG_PointPath_Rewind(path);
  const IMG_FloatPoint* points = nullptr;
  while (const IMG_PointRecord* record = IMG_PointPath_NextRecord(path, &points)) {
    if (record->op == IMG_POINT_END || record->op == IMG_POINT_CLOSE) {
      open = false;
      continue;
    }
    if (record->count == 0) continue;
    if (record->op == IMG_POINT_MOVE || !open) {
      ++subpaths;
      open = true;
    }
    if (subpaths > 1 || n + record->count > 5) return false;
    for (int32_t i = 0; i < record->count; ++i) p[n++] = mapped(transform, a, points[i]);
  }
  if (n != 4 && n != 5) return false;
  double minX = 3.4028235e38, minY = 3.4028235e38, maxX = -3.4028235e38, maxY = -3.4028235e38;
  bool boxSet = false;
  auto segment = [&](IMG_FloatPoint from, IMG_FloatPoint to) {
    if (exactlySame(from, to)) return true;
    const double dx = std::fabs(static_cast<double>(to.x) - from.x);
    const double dy = std::fabs(static_cast<double>(to.y) - from.y);
    if (dx >= kTiny && dy >= kTiny) return false;
    for (const IMG_FloatPoint q : {from, to}) {
      minX = std::fmin(minX, q.x);
      maxX = std::fmax(maxX, q.x);
      minY = std::fmin(minY, q.y);
      maxY = std::fmax(maxY, q.y);
    }
    boxSet = true;
    return true;
  };
  for (int32_t i = 1; i < n; ++i)
    if (!segment(p[i - 1], p[i])) return false;
  // The closing segment counts whether or not the subpath was closed.
  if (!segment(p[n - 1], p[0])) return false;
  if (!boxSet || maxX - minX < kTiny) return false;
  if (n == 5 && !same(p[4], p[0])) return false;
  if (same(p[n - 1], p[n - 3]) || same(p[n - 2], p[n - 4])) return false;
  box[0] = minX;
  box[1] = minY;
  box[2] = maxX;
  box[3] = maxY;
  return true;
}

int32_t IMG_PointPath_FillRectangle(const double box[4], IMG_PageManagerInterface* pmi,
                                    const IMG_GraphicsContext* a) {
  float x0 = static_cast<float>(box[0]);
  float x1 = static_cast<float>(box[2]);
  IMG_PMIRectangle record{roundRow(box[1]), roundRow(box[3]) - 1, x0, x1};
  uint8_t shiftX = 1;
  uint8_t shiftY = 1;
  if (a->widenThinFills != 0 && (a->clipBuilding != 0 || IMG_GraphicsContext_IsCopyRop(a))) {
    if (x0 < x1 && roundRow(x0) == roundRow(x1)) {
      record.x0 = static_cast<float>(roundRow(x0));
      record.x1 = record.x0 + 1.0f;
      shiftX = 0;
    }
    if (box[1] < box[3] && record.y0 > record.y1) {
      record.y1 = record.y0;
      shiftY = 0;
    }
  }
  return pmi->operations.DrawRectangle(pmi, &record, shiftX, shiftY) != 0 ? -1 : 0;
}

// a goes before b: by x, then (x within 2^-23) by slope.
bool goesBefore(const IMG_Edge* a, const IMG_Edge* b) {
  if (std::fabs(a->x - b->x) >= kTiny) return a->x < b->x;
  return a->slope <= b->slope;
}

// a goes strictly before b: as above, equal slopes keeping their order.
bool goesStrictlyBefore(const IMG_Edge* a, const IMG_Edge* b) {
  if (std::fabs(a->x - b->x) >= kTiny) return a->x < b->x;
  return a->slope < b->slope;
}

IMG_EdgeBucket* IMG_EdgeBucket_Create(IMG_EdgeTable* table, double y) {
  auto* bucket = static_cast<IMG_EdgeBucket*>(
      IMG_AllocObject(table->context, sizeof(IMG_EdgeBucket), "IMG_EdgeBucket", __FILE__, __LINE__));
  if (bucket == nullptr) return nullptr;
  *bucket = IMG_EdgeBucket{y, nullptr, nullptr, nullptr, nullptr};
  return bucket;
}

// Links the new bucket directly above (larger y) than b, or as the lowest when b is NULL.
void IMG_EdgeBucket_InsertAfter(IMG_EdgeTable* table, IMG_EdgeBucket* b, IMG_EdgeBucket* bucket) {
  bucket->previous = b;
  bucket->next = b != nullptr ? b->next : table->lowest;
  if (bucket->next != nullptr)
    bucket->next->previous = bucket;
  else
    table->highest = bucket;
  if (b != nullptr)
    b->next = bucket;
  else
    table->lowest = bucket;
}

IMG_EdgeBucket* IMG_EdgeTable_InsertY(IMG_EdgeTable* table, double y) {
  IMG_EdgeBucket* found = nullptr;
  if (table->lowest == nullptr) {
    found = IMG_EdgeBucket_Create(table, y);
    if (found == nullptr) return nullptr;
    table->lowest = table->highest = found;
  } else if (y > table->highest->y) {
    found = IMG_EdgeBucket_Create(table, y);
    if (found == nullptr) return nullptr;
    IMG_EdgeBucket_InsertAfter(table, table->highest, found);
  } else if (y < table->lowest->y) {
    found = IMG_EdgeBucket_Create(table, y);
    if (found == nullptr) return nullptr;
    IMG_EdgeBucket_InsertAfter(table, nullptr, found);
  } else {
    IMG_EdgeBucket* b = table->highest;
    bool down = true;
    if (table->searchFlag != 0) {
      table->searchFlag = 0;
    } else {
      b = table->hint;
      down = y < b->y;
    }
    // y lies within [lowest, highest], so each walk ends at a bucket.
    while (found == nullptr) {
      if (down) {
        if (y > b->y) {
          found = IMG_EdgeBucket_Create(table, y);
          if (found == nullptr) return nullptr;
          IMG_EdgeBucket_InsertAfter(table, b, found);
        } else if (std::fabs(b->y - y) < kTiny) {
          found = b;
        } else {
          b = b->previous;
        }
      } else {
        if (y < b->y) {
          found = IMG_EdgeBucket_Create(table, y);
          if (found == nullptr) return nullptr;
          IMG_EdgeBucket_InsertAfter(table, b->previous, found);
        } else if (std::fabs(b->y - y) < kTiny) {
          found = b;
        } else {
          b = b->next;
        }
      }
    }
  }
  table->hint = found;
  table->current = found;
  return found;
}

void IMG_EdgeBucket_AddEdge(IMG_EdgeBucket* bucket, IMG_Edge* edge) {
  IMG_Edge** link = &bucket->first;
  while (*link != nullptr && !goesBefore(edge, *link)) link = &(*link)->next;
  edge->next = *link;
  *link = edge;
  if (edge->next == nullptr) bucket->last = edge;
}

int32_t IMG_EdgeTable_AddEdge(IMG_EdgeTable* table, double x0, double y0, double x1, double y1) {
  if (y0 == y1) {
    if (table->attributes->clipBuilding == 0) return 0;
    IMG_PMIRectangle record{roundRow(y1), roundRow(y1), toFloat(std::fmin(x0, x1)),
                                   toFloat(std::fmax(x0, x1))};
    return table->pmi->operations.DrawRectangle(table->pmi, &record, 0, 0) != 0 ? -1 : 0;
  }
  auto* edge = static_cast<IMG_Edge*>(
      IMG_AllocObject(table->context, sizeof(IMG_Edge), "IMG_Edge", __FILE__, __LINE__));
  if (edge == nullptr) return -1;
  const bool down = y1 > y0;
  *edge = IMG_Edge{down ? x0 : x1, down ? y0 : y1,       down ? y0 : y1,
                   down ? x1 : x0, down ? y1 : y0,       (x1 - x0) / (y1 - y0),
                   static_cast<int8_t>(down ? 1 : -1), nullptr};
  // Each bottom vertex of a closed ring is the ymax of an edge running up.
  IMG_EdgeBucket* bucket = nullptr;
  if (edge->direction == 1 || IMG_EdgeTable_InsertY(table, edge->ymax) != nullptr)
    bucket = IMG_EdgeTable_InsertY(table, edge->ymin);
  if (bucket == nullptr) {
    HB_Services_Free(table->context->services, edge);
    return -1;
  }
  IMG_EdgeBucket_AddEdge(bucket, edge);
  return 0;
}

// Where an edge lies against the page grown by a margin: on it (0), wholly
// left of it (-1), right of it (1), or above or below it (2).
constexpr double kBesideMargin = 4;
int32_t IMG_Edge_Beside(const IMG_PageManagerInterface* pmi, IMG_FloatPoint f, IMG_FloatPoint t) {
  if (pmi->pageWidth == 0 || pmi->pageHeight == 0) return 0;
  const double bottom = double(pmi->pageHeight) + kBesideMargin;
  const double right = double(pmi->pageWidth) + kBesideMargin;
  if ((f.y < -kBesideMargin && t.y < -kBesideMargin) || (f.y > bottom && t.y > bottom)) return 2;
  if (f.x < -kBesideMargin && t.x < -kBesideMargin) return -1;
  if (f.x > right && t.x > right) return 1;
  return 0;
}

// For a path far beside the page: a row of the page meets only the edges that
// cross it, and a pixel's winding counts the crossings to its left. So edges
// wholly above or below the page are left out, and a chain of consecutive
// edges wholly left (or right) of the page crosses each row as often, and with
// the same directions in sum, as the one vertical edge from the chain's first
// point's y to its last point's, beside the page: every pixel of the page
// keeps its winding and parity.
int32_t IMG_EdgeTable_Build(int32_t transform, IMG_PointPath* path, IMG_EdgeTable* table) {
  const IMG_GraphicsContext* a = table->attributes;
  const IMG_PageManagerInterface* pmi = table->pmi;
  bool open = false;
  int32_t edges = 0;
  IMG_FloatPoint start{};
  IMG_FloatPoint previous{};
  struct Chain {
    int32_t side;  // 0: none, -1 left, 1 right
    double fromY;
    IMG_FloatPoint last;
  } chain{0, 0, {}};
  auto endChain = [&]() {
    const Chain c = chain;
    chain.side = 0;
    if (c.side == 0 || c.fromY == c.last.y) return 0;
    const double x = c.side < 0 ? -kBesideMargin : double(pmi->pageWidth) + kBesideMargin;
    return IMG_EdgeTable_AddEdge(table, x, c.fromY, x, c.last.y);
  };
  auto addEdge = [&](IMG_FloatPoint from, IMG_FloatPoint to) {
    const IMG_FloatPoint f = mapped(transform, a, from);
    const IMG_FloatPoint t = mapped(transform, a, to);
    ++edges;
    const int32_t side = table->nearPageOnly ? IMG_Edge_Beside(pmi, f, t) : 0;
    if (side == 2) return 0;
    if (side != 0 && side == chain.side && exactlySame(f, chain.last)) {
      chain.last = t;
      return 0;
    }
    if (endChain() != 0) return -1;
    if (side != 0) {
      chain = Chain{side, f.y, t};
      return 0;
    }
    return IMG_EdgeTable_AddEdge(table, f.x, f.y, t.x, t.y);
  };
  // Every subpath is filled as closed, whether it ends with a record or not.
  auto close = [&]() {
    int32_t result = 0;
    if (open && edges > 0 && !exactlySame(previous, start)) result = addEdge(previous, start);
    if (endChain() != 0) result = -1;
    open = false;
    return result;
  };
  IMG_PointPath_Rewind(path);
  const IMG_FloatPoint* points = nullptr;
  while (const IMG_PointRecord* record = IMG_PointPath_NextRecord(path, &points)) {
    if (record->op == IMG_POINT_END || record->op == IMG_POINT_CLOSE) {
      if (close() != 0) return -1;
      continue;
    }
    int32_t i = 0;
    if (record->count > 0 && (record->op == IMG_POINT_MOVE || !open)) {
      if (close() != 0) return -1;
      start = previous = points[0];
      open = true;
      edges = 0;
      i = 1;
    }
    for (; i < record->count; ++i) {
      if (exactlySame(points[i], previous)) continue;
      if (addEdge(previous, points[i]) != 0) return -1;
      previous = points[i];
    }
  }
  return close();
}

// The y where E and F cross strictly inside both, or -1.
double IMG_Edge_Intersect(const IMG_Edge* e, const IMG_Edge* f) {
  if (std::fmax(e->x, e->xAtYmax) < std::fmin(f->x, f->xAtYmax) ||
      std::fmax(f->x, f->xAtYmax) < std::fmin(e->x, e->xAtYmax))
    return -1;
  if (e->ymax < f->ymin || f->ymax < e->ymin) return -1;
  const bool eVertical = std::fabs(e->slope) < kTiny;
  const bool fVertical = std::fabs(f->slope) < kTiny;
  double y;
  if (eVertical && fVertical) return -1;
  if (eVertical || fVertical) {
    const IMG_Edge* v = eVertical ? e : f;
    const IMG_Edge* o = eVertical ? f : e;
    const double k = 1 / o->slope;
    y = k * v->x + (o->ymin - k * o->x);
  } else {
    const double kE = 1 / e->slope;
    const double kF = 1 / f->slope;
    if (std::fabs(kE - kF) < kTiny) return -1;
    const double mE = e->ymin - kE * e->x;
    const double mF = f->ymin - kF * f->x;
    const double x = (mF - mE) / (kE - kF);
    y = (mE + mF + x * (kE + kF)) / 2;
  }
  if (y > e->ymin && y < e->ymax && y > f->ymin && y < f->ymax) return y;
  return -1;
}

// The walk by critical ys re-sorts the active edges at every crossing, on the
// page or not. On a page of known size, a path with more crossings than this,
// or whose search for them compares more pairs, is filled row by row instead:
// that costs the page's rows, whatever the path's crossings.
bool IMG_EdgeTable_RowsAreCheaper(const IMG_EdgeTable* table, int64_t crossings, int64_t steps) {
  const IMG_PageManagerInterface* pmi = table->pmi;
  if (pmi->pageWidth == 0 || pmi->pageHeight == 0) return false;
  constexpr int64_t kSteps = int64_t{1} << 28;
  return crossings > 4096 + 16 * (int64_t{pmi->pageHeight} + 2) || steps > kSteps;
}

// Adds a critical y at every crossing of two edges: 0, -1 when memory runs
// out, or 1 when the path is better filled row by row (the crossings found so
// far stay in the table as critical ys without edges).
int32_t IMG_EdgeTable_SplitAtCrossings(IMG_EdgeTable* table) {
  int64_t crossings = 0;
  int64_t steps = 0;
  for (IMG_EdgeBucket* b = table->lowest; b != nullptr; b = b->next) {
    for (IMG_Edge* e = b->first; e != nullptr; e = e->next) {
      for (IMG_EdgeBucket* c = b; c != nullptr && c->y < e->ymax; c = c->next) {
        if (((++steps) & 0xFFFF) == 0 && IMG_EdgeTable_RowsAreCheaper(table, crossings, steps))
          return 1;
        for (IMG_Edge* f = c == b ? e->next : c->first; f != nullptr; f = f->next) {
          ++steps;
          if (!(f->ymax > b->y) || !(std::fabs(f->ymax - f->ymin) > 1.0)) continue;
          const double y = IMG_Edge_Intersect(e, f);
          if (y == -1) continue;
          if (IMG_EdgeTable_InsertY(table, y) == nullptr) return -1;
          if (IMG_EdgeTable_RowsAreCheaper(table, ++crossings, steps)) return 1;
        }
      }
    }
  }
  return 0;
}

// Adds the bucket's edges to the active list, then puts the whole list back in
// edge order: edges that crossed at this y swap places even where new edges
// start at the same y.
void IMG_ActiveEdges_Merge(IMG_EdgeBucket* bucket, IMG_Edge** active) {
  IMG_Edge* edge = bucket->first;
  bucket->first = bucket->last = nullptr;
  while (edge != nullptr) {
    IMG_Edge* next = edge->next;
    IMG_Edge** link = active;
    while (*link != nullptr && !goesBefore(edge, *link)) link = &(*link)->next;
    edge->next = *link;
    *link = edge;
    edge = next;
  }
  // An insertion sort that keeps edges of equal place in their order. The list
  // is mostly in order already: an edge that does not go before the last one
  // placed follows it at once instead of walking the whole list again.
  IMG_Edge* sorted = nullptr;
  IMG_Edge* tail = nullptr;
  for (IMG_Edge* e = *active; e != nullptr;) {
    IMG_Edge* next = e->next;
    IMG_Edge** link = &sorted;
    if (tail != nullptr && !goesStrictlyBefore(e, tail)) {
      link = &tail->next;
    } else {
      while (*link != nullptr && !goesStrictlyBefore(e, *link)) link = &(*link)->next;
    }
    e->next = *link;
    *link = e;
    if (e->next == nullptr) tail = e;
    e = next;
  }
  *active = sorted;
}

// Moves the active edges to y; edges ending there (within the merge tolerance)
// leave the list for the table's ended ones. They are not freed one by one: the
// walk ends edges on every side of the shape in turn, far apart in the pool,
// and the pool's free ring, searched forwards from the last block freed, would
// be walked round for each of them.
void IMG_ActiveEdges_Advance(IMG_EdgeTable* table, IMG_Edge** active, double y) {
  IMG_Edge** link = active;
  while (*link != nullptr) {
    IMG_Edge* e = *link;
    if (y < e->ymax - kTiny) {
      e->x += (y - e->y) * e->slope;
      e->y = y;
      link = &e->next;
    } else {
      *link = e->next;
      e->next = table->ended;
      table->ended = e;
    }
  }
}

int32_t drawPair(IMG_EdgeTable* table, const IMG_EdgeBucket* b, const IMG_Edge* left,
                 const IMG_Edge* right) {
  IMG_PMITrapezoid record{roundRow(b->y), roundRow(b->next->y) - 1, toFloat(left->x),
                                 toFloat(right->x), toFloat(left->slope), toFloat(right->slope)};
  if (record.y0 > record.y1) return 0;
  return table->pmi->operations.DrawTrapezoid(table->pmi, &record) < 0 ? -1 : 0;
}

// An edge's x at y, from its lower end (the row walk keeps the x of the row in
// the edge's x).
double IMG_Edge_XAt(const IMG_Edge* e, double y) {
  if (y >= e->ymax) return e->xAtYmax;
  return e->xAtYmax - (e->ymax - y) * e->slope;
}

// a lies left of b on the row; where they meet, the one coming from the left.
bool IMG_Edge_RowBefore(const IMG_Edge* a, const IMG_Edge* b) {
  if (a->x != b->x) return a->x < b->x;
  return a->slope > b->slope;
}

// Sorts a row's edges by x. Consecutive rows differ by the crossings between
// them, so an insertion costs little; when it costs more than a merge sort
// would, a merge sort through scratch (n entries) sorts the rest.
void IMG_RowEdges_Sort(IMG_Edge** edges, int32_t n, IMG_Edge** scratch) {
  int64_t moves = 0;
  const int64_t budget = 16 * int64_t{n} + 64;
  for (int32_t i = 1; i < n; ++i) {
    IMG_Edge* e = edges[i];
    int32_t j = i;
    while (j > 0 && IMG_Edge_RowBefore(e, edges[j - 1]) && moves <= budget) {
      edges[j] = edges[j - 1];
      --j;
      ++moves;
    }
    edges[j] = e;
    if (moves > budget) break;
  }
  if (moves <= budget) return;
  for (int32_t width = 1; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      const int32_t mid = std::min(lo + width, n);
      const int32_t hi = std::min(mid + width, n);
      int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi)
        scratch[k++] = IMG_Edge_RowBefore(edges[j], edges[i]) ? edges[j++] : edges[i++];
      while (i < mid) scratch[k++] = edges[i++];
      while (j < hi) scratch[k++] = edges[j++];
    }
    std::copy(scratch, scratch + n, edges);
  }
}

// Fills the path row by row: each row of the page the path spans is sampled
// at its lower boundary (where the walk by critical ys decides which
// trapezoid paints it), its edges sorted there and paired by the fill rule.
// Rows whose pairs are the same edges make one trapezoid, started at the
// sample of its first row, as the critical-y walk starts one at its y.
int32_t IMG_EdgeTable_WalkRows(IMG_EdgeTable* table) {
  int64_t count = 0;
  for (const IMG_EdgeBucket* b = table->lowest; b != nullptr; b = b->next)
    for (const IMG_Edge* e = b->first; e != nullptr; e = e->next) ++count;
  if (count == 0) return 0;
  if (count > (int64_t{1} << 26)) return -1;
  const size_t bytes = size_t(count) * sizeof(IMG_Edge*);
  IMG_Edge** lists[3] = {};
  for (IMG_Edge**& list : lists) {
    list = static_cast<IMG_Edge**>(
        IMG_AllocObject(table->context, bytes, "IMG_EdgeRow", __FILE__, __LINE__));
  }
  IMG_Edge** row = lists[0];
  IMG_Edge** scratch = lists[1];
  IMG_Edge** drawn = lists[2];
  int32_t result = row != nullptr && scratch != nullptr && drawn != nullptr ? 0 : -1;
  // The rows that can show (the interface shifts rows by at most one): from
  // the first whose sample passes the path's top to the last whose sample
  // does not pass its bottom.
  const double firstRow = std::fmax(std::floor(table->lowest->y - 0.5) + 1, -1.0);
  const double lastRow = std::fmin(std::floor(table->highest->y - 0.5),
                                   std::fmin(double(table->pmi->pageHeight), double(INT32_MAX - 1)));
  // The edges in the order of their upper ends, bucket by bucket.
  const IMG_EdgeBucket* bucket = table->lowest;
  IMG_Edge* next = bucket->first;
  auto advance = [&]() {
    while (next == nullptr && bucket->next != nullptr) {
      bucket = bucket->next;
      next = bucket->first;
    }
  };
  advance();
  int32_t rowCount = 0;
  int32_t drawnCount = 0;
  int32_t drawnFrom = 0;
  auto draw = [&](int32_t through) {
    const double y = drawnFrom + 0.5;
    for (int32_t i = 0; i + 1 < drawnCount && result == 0; i += 2) {
      const IMG_Edge* left = drawn[i];
      const IMG_Edge* right = drawn[i + 1];
      IMG_PMITrapezoid record{drawnFrom,
                              through,
                              toFloat(IMG_Edge_XAt(left, y)),
                              toFloat(IMG_Edge_XAt(right, y)),
                              toFloat(left->slope),
                              toFloat(right->slope)};
      if (table->pmi->operations.DrawTrapezoid(table->pmi, &record) < 0) result = -1;
    }
    drawnCount = 0;
  };
  for (double r = firstRow; r <= lastRow && result == 0; ++r) {
    const double y = r + 0.5;
    int32_t n = 0;
    for (int32_t i = 0; i < rowCount; ++i) {
      if (row[i]->ymax < y) continue;
      row[i]->x = IMG_Edge_XAt(row[i], y);
      row[n++] = row[i];
    }
    while (next != nullptr && next->ymin < y) {
      if (next->ymax >= y) {
        next->x = IMG_Edge_XAt(next, y);
        row[n++] = next;
      }
      next = next->next;
      advance();
    }
    rowCount = n;
    IMG_RowEdges_Sort(row, n, scratch);
    // This row's pairs, left and right edge, in scratch.
    int32_t pairs = 0;
    for (int32_t left = 0; left < n;) {
      int32_t right = left + 1;
      if (table->attributes->fillMode == 1) {
        int32_t sum = row[left]->direction;
        while (right < n) {
          sum += row[right]->direction;
          if (sum == 0) break;
          ++right;
        }
      }
      if (right >= n) break;
      scratch[pairs++] = row[left];
      scratch[pairs++] = row[right];
      left = right + 1;
    }
    const int32_t at = static_cast<int32_t>(r);
    if (pairs == drawnCount && std::equal(scratch, scratch + pairs, drawn)) continue;
    draw(at - 1);
    std::swap(scratch, drawn);
    drawnCount = pairs;
    drawnFrom = at;
  }
  if (result == 0 && drawnCount > 0) draw(static_cast<int32_t>(lastRow));
  for (IMG_Edge** list : {row, scratch, drawn})
    if (list != nullptr) HB_Services_Free(table->context->services, list);
  return result;
}

int32_t IMG_EdgeTable_Walk(IMG_EdgeTable* table, IMG_Edge** active) {
  const int32_t split = IMG_EdgeTable_SplitAtCrossings(table);
  if (split < 0) return -1;
  if (split > 0) return IMG_EdgeTable_WalkRows(table);
  for (IMG_EdgeBucket* b = table->lowest; b != nullptr; b = b->next) {
    IMG_ActiveEdges_Merge(b, active);
    if (b == table->highest) break;
    for (const IMG_Edge* left = *active; left != nullptr;) {
      const IMG_Edge* right = left->next;
      if (table->attributes->fillMode == 1) {
        int32_t sum = left->direction;
        while (right != nullptr) {
          sum += right->direction;
          if (sum == 0) break;
          right = right->next;
        }
      }
      if (right == nullptr) break;
      if (drawPair(table, b, left, right) != 0) return -1;
      left = right->next;
    }
    IMG_ActiveEdges_Advance(table, active, b->next->y);
  }
  return 0;
}

// A list linked through next, sorted by address (merge sort, no memory).
template <typename T>
T* sortedByAddress(T* list) {
  if (list == nullptr || list->next == nullptr) return list;
  T* slow = list;
  for (T* fast = list->next; fast != nullptr && fast->next != nullptr; fast = fast->next->next)
    slow = slow->next;
  T* second = slow->next;
  slow->next = nullptr;
  T* a = sortedByAddress(list);
  T* b = sortedByAddress(second);
  T head{};
  T* tail = &head;
  while (a != nullptr && b != nullptr) {
    T*& lower = std::less<T*>()(a, b) ? a : b;
    tail->next = lower;
    tail = lower;
    lower = lower->next;
  }
  tail->next = a != nullptr ? a : b;
  return head.next;
}

// Freed in address order: the pool's free ring then takes each block next to
// the one before, where an order of rows would walk the ring for every edge.
template <typename T>
void freeAll(IMG_EdgeTable* table, T* list) {
  for (T* block = sortedByAddress(list); block != nullptr;) {
    T* next = block->next;
    HB_Services_Free(table->context->services, block);
    block = next;
  }
}

void IMG_EdgeTable_Free(IMG_EdgeTable* table, IMG_Edge* active) {
  IMG_Edge* edges = active;
  if (table->ended != nullptr) {
    IMG_Edge* last = table->ended;
    while (last->next != nullptr) last = last->next;
    last->next = edges;
    edges = table->ended;
    table->ended = nullptr;
  }
  for (IMG_EdgeBucket* b = table->lowest; b != nullptr; b = b->next) {
    IMG_Edge* last = b->first;
    if (last == nullptr) continue;
    while (last->next != nullptr) last = last->next;
    last->next = edges;
    edges = b->first;
    b->first = b->last = nullptr;
  }
  freeAll(table, edges);
  freeAll(table, table->lowest);
  table->lowest = table->highest = table->hint = table->current = nullptr;
}

}  // namespace

bool IMG_PointPath_BesideThePage(const double box[4], const IMG_PageManagerInterface* pmi) {
  if (box[0] > box[2] || pmi->pageWidth == 0 || pmi->pageHeight == 0) return false;
  const double margin = 2;
  return box[2] < -margin || box[3] < -margin || box[0] > pmi->pageWidth + margin ||
         box[1] > pmi->pageHeight + margin;
}

bool IMG_PointPath_FarBesideThePage(const double box[4], const IMG_PageManagerInterface* pmi) {
  if (box[0] > box[2] || pmi->pageWidth == 0 || pmi->pageHeight == 0) return false;
  constexpr double far = 65536;
  return box[0] < -far || box[1] < -far || box[2] > pmi->pageWidth + far ||
         box[3] > pmi->pageHeight + far;
}

int32_t IMG_PointPath_Fill(int32_t transform, IMG_PointPath* path, IMG_JobContext* context,
                           IMG_PageManagerInterface* pageManagerInterface,
                           const IMG_GraphicsContext* attributes) {
  if (path == nullptr || context == nullptr || context->services == nullptr ||
      pageManagerInterface == nullptr || attributes == nullptr)
    return -1;
  double box[4];
  if (!isFillable(transform, path, attributes, box)) return -1;
  // A path wholly beside the page need not be walked at all.
  if (IMG_PointPath_BesideThePage(box, pageManagerInterface)) return 0;
  if (IMG_PointPath_GetRectangle(transform, path, attributes, box))
    return IMG_PointPath_FillRectangle(box, pageManagerInterface, attributes);
  IMG_EdgeTable table{1,       nullptr, nullptr, nullptr, nullptr, nullptr, context,
                      pageManagerInterface, attributes,
                      IMG_PointPath_FarBesideThePage(box, pageManagerInterface)};
  IMG_Edge* active = nullptr;
  int32_t result = IMG_EdgeTable_Build(transform, path, &table);
  if (result == 0) result = IMG_EdgeTable_Walk(&table, &active);
  IMG_EdgeTable_Free(&table, active);
  return result;
}
