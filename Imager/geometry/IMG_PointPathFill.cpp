#include "Imager/geometry/IMG_PointPathFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <initializer_list>

#include "Imager/src/IMG_Convert.h"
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
  // While the table is made: the next edge running up (by lower y). While
  // filling by rows: the right edge of the pair this edge is the left one of.
  IMG_Edge* other;
};

// A list linked through the member Link, sorted by a natural merge sort that
// keeps equal items in their order: runs already in order are taken whole, so
// a list nearly in order costs little, and no memory is taken. Runs are merged
// as they are taken, into bins of about 2^i runs each (bin i older than the
// bins below it), so that each merge works on items touched shortly before.
template <typename T, T* T::*Link, typename Less>
T* IMG_List_Merge(T* older, T* newer, Less& less) {
  T* head = nullptr;
  T** tail = &head;
  while (older != nullptr && newer != nullptr) {
    T*& lower = less(newer, older) ? newer : older;
    *tail = lower;
    tail = &(lower->*Link);
    lower = lower->*Link;
  }
  *tail = older != nullptr ? older : newer;
  return head;
}

template <typename T, T* T::*Link, typename Less>
T* IMG_List_Sort(T* list, Less less) {
  constexpr int32_t kBins = 64;
  T* bins[kBins] = {};
  int32_t used = 0;
  T* rest = list;
  while (rest != nullptr) {
    T* run = rest;
    T* last = run;
    while (last->*Link != nullptr && !less(last->*Link, last)) last = last->*Link;
    rest = last->*Link;
    last->*Link = nullptr;
    int32_t i = 0;
    for (; i < used && bins[i] != nullptr; ++i) {
      run = IMG_List_Merge<T, Link>(bins[i], run, less);
      bins[i] = nullptr;
    }
    if (i == kBins) --i;  // (2^64 runs: never)
    if (i == used) ++used;
    if (bins[i] != nullptr) run = IMG_List_Merge<T, Link>(bins[i], run, less);
    bins[i] = run;
  }
  T* sorted = nullptr;
  for (int32_t i = 0; i < used; ++i)
    if (bins[i] != nullptr)
      sorted = sorted == nullptr ? bins[i] : IMG_List_Merge<T, Link>(bins[i], sorted, less);
  return sorted;
}

// A critical y and the edges starting there.
struct IMG_EdgeBucket {
  double y;
  IMG_Edge* first;  // the path's last edge first
  IMG_EdgeBucket* next;      // larger y
  IMG_EdgeBucket* previous;  // smaller y
};

// Memory the table's edges and buckets are carved from: a fill takes a few
// blocks from the pool instead of a block per edge (each taking searches the
// pool's free ring, long on a page of many objects) and gives them back
// together.
struct IMG_EdgeBlock {
  IMG_EdgeBlock* next;
  size_t size;  // bytes after the header
  size_t used;
};

struct IMG_EdgeTable {
  IMG_EdgeBucket* lowest;
  IMG_EdgeBucket* highest;
  IMG_JobContext* context;
  IMG_PageManagerInterface* pmi;
  const IMG_GraphicsContext* attributes;
  bool nearPageOnly;  // the path reaches far beside the page: edges beside it are reduced
  IMG_EdgeBlock* blocks;
  size_t blockLimit;  // the largest block worth asking the pool for
  // Edges made but not yet in buckets, in the path's order.
  IMG_Edge* pending;
  IMG_Edge* pendingLast;
  IMG_Edge* pendingUp;  // the pending edges running up, linked through other
};

constexpr size_t kEdgeBlockHeader = (sizeof(IMG_EdgeBlock) + 15) & ~size_t{15};

// Bytes for an edge, a bucket or a crossing from the table's blocks. A new
// block doubles the last one's size, from 1 KiB to 64 KiB, or is smaller when
// the pool has no room for that (a size the pool refused is not asked for
// again); NULL (after "Cannot allocate object") when the pool has no room even
// for the object alone.
void* IMG_EdgeTable_Take(IMG_EdgeTable* table, size_t bytes, const char* objectName, int32_t line) {
  bytes = (bytes + 15) & ~size_t{15};
  IMG_EdgeBlock* block = table->blocks;
  if (block == nullptr || block->size - block->used < bytes) {
    size_t size = block == nullptr ? 1024 : std::min(block->size * 2, table->blockLimit);
    void* memory = nullptr;
    for (; size > bytes; size /= 2) {
      memory = HB_Services_Alloc(table->context->services, kEdgeBlockHeader + size);
      if (memory != nullptr) break;
      table->blockLimit = size / 2;  // not asked again
    }
    if (memory == nullptr) {
      size = bytes;
      memory = IMG_AllocObject(table->context, kEdgeBlockHeader + size, objectName, __FILE__, line);
      if (memory == nullptr) return nullptr;
    }
    block = static_cast<IMG_EdgeBlock*>(memory);
    *block = IMG_EdgeBlock{table->blocks, size, 0};
    table->blocks = block;
  }
  void* object = reinterpret_cast<uint8_t*>(block) + kEdgeBlockHeader + block->used;
  block->used += bytes;
  return object;
}

// A device row from a coordinate: the integer part of v + 0.5, toward zero,
// held to +-2^30, far beyond any page, so that the row arithmetic that follows
// (the last row is one less, the interface shifts rows by one) stays in int32.
// Not a number gives -2^30.
int32_t roundRow(double v) {
  constexpr int32_t LIMIT = 1 << 30;
  return std::clamp(IMG_Convert_RoundHalf<int32_t>(v, -LIMIT), -LIMIT, LIMIT);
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

// a goes strictly before b: by x, then (x within 2^-23) by slope.
bool goesStrictlyBefore(const IMG_Edge* a, const IMG_Edge* b) {
  if (std::fabs(a->x - b->x) >= kTiny) return a->x < b->x;
  return a->slope < b->slope;
}

IMG_EdgeBucket* IMG_EdgeBucket_Create(IMG_EdgeTable* table, double y) {
  auto* bucket = static_cast<IMG_EdgeBucket*>(
      IMG_EdgeTable_Take(table, sizeof(IMG_EdgeBucket), "IMG_EdgeBucket", __LINE__));
  if (bucket == nullptr) return nullptr;
  *bucket = IMG_EdgeBucket{y, nullptr, nullptr, nullptr};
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

int32_t IMG_EdgeTable_AddEdge(IMG_EdgeTable* table, double x0, double y0, double x1, double y1) {
  if (y0 == y1) {
    if (table->attributes->clipBuilding == 0) return 0;
    IMG_PMIRectangle record{roundRow(y1), roundRow(y1), toFloat(std::fmin(x0, x1)),
                                   toFloat(std::fmax(x0, x1))};
    return table->pmi->operations.DrawRectangle(table->pmi, &record, 0, 0) != 0 ? -1 : 0;
  }
  auto* edge = static_cast<IMG_Edge*>(IMG_EdgeTable_Take(table, sizeof(IMG_Edge), "IMG_Edge", __LINE__));
  if (edge == nullptr) return -1;
  const bool down = y1 > y0;
  *edge = IMG_Edge{down ? x0 : x1, down ? y0 : y1,       down ? y0 : y1,
                   down ? x1 : x0, down ? y1 : y0,       (x1 - x0) / (y1 - y0),
                   static_cast<int8_t>(down ? 1 : -1), nullptr, nullptr};
  if (table->pendingLast != nullptr)
    table->pendingLast->next = edge;
  else
    table->pending = edge;
  table->pendingLast = edge;
  if (edge->direction != 1) {
    edge->other = table->pendingUp;
    table->pendingUp = edge;
  }
  return 0;
}

// Adds the ys of a sorted list (linked through Link, each y read by Y) to the
// buckets in one walk along the bucket list: a y within 2^-23 of a bucket's
// shares it. No y of the list is smaller than the lowest bucket's. 0 or -1.
template <typename T, T* T::*Link, typename Y>
int32_t IMG_EdgeTable_MergeYs(IMG_EdgeTable* table, const T* list, Y y) {
  IMG_EdgeBucket* b = table->lowest;
  for (const T* item = list; item != nullptr; item = item->*Link) {
    const double v = y(item);
    while (b->next != nullptr && b->next->y <= v) b = b->next;
    if (std::fabs(b->y - v) < kTiny || (b->next != nullptr && std::fabs(b->next->y - v) < kTiny))
      continue;
    IMG_EdgeBucket* bucket = IMG_EdgeBucket_Create(table, v);
    if (bucket == nullptr) return -1;
    IMG_EdgeBucket_InsertAfter(table, b, bucket);
    b = bucket;
  }
  return 0;
}

// Puts the pending edges in buckets: each edge's upper y is a critical y, and
// so is each bottom vertex of a closed ring, the lower y of an edge running
// up. The edges are sorted by their upper ys (the path's order kept among
// equal ones) and the buckets made in that order, then the lower ys of the
// edges running up, sorted, are merged in: no bucket list is searched for
// each y, and no memory is taken for the sorting.
int32_t IMG_EdgeTable_Index(IMG_EdgeTable* table) {
  IMG_Edge* edges = IMG_List_Sort<IMG_Edge, &IMG_Edge::next>(
      table->pending, [](const IMG_Edge* a, const IMG_Edge* b) { return a->ymin < b->ymin; });
  IMG_Edge* up = IMG_List_Sort<IMG_Edge, &IMG_Edge::other>(
      table->pendingUp, [](const IMG_Edge* a, const IMG_Edge* b) { return a->ymax < b->ymax; });
  table->pending = table->pendingLast = table->pendingUp = nullptr;
  for (IMG_Edge* edge = edges; edge != nullptr;) {
    IMG_Edge* next = edge->next;
    IMG_EdgeBucket* bucket = table->highest;
    if (bucket == nullptr || edge->ymin - bucket->y >= kTiny) {
      bucket = IMG_EdgeBucket_Create(table, edge->ymin);
      if (bucket == nullptr) return -1;
      IMG_EdgeBucket_InsertAfter(table, table->highest, bucket);
    }
    edge->next = bucket->first;
    bucket->first = edge;
    edge = next;
  }
  if (IMG_EdgeTable_MergeYs<IMG_Edge, &IMG_Edge::other>(
          table, up, [](const IMG_Edge* e) { return e->ymax; }) != 0)
    return -1;
  for (IMG_Edge* e = up; e != nullptr;) {
    IMG_Edge* next = e->other;
    e->other = nullptr;
    e = next;
  }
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
  if (close() != 0) return -1;
  return IMG_EdgeTable_Index(table);
}

// The y where E and F cross strictly inside both, or -1.
double IMG_Edge_Intersect(const IMG_Edge* e, const IMG_Edge* f) {
  // The edges' xs are finite: plain comparisons, which the compiler keeps inline.
  if (std::max(e->x, e->xAtYmax) < std::min(f->x, f->xAtYmax) ||
      std::max(f->x, f->xAtYmax) < std::min(e->x, e->xAtYmax))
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
// that costs the page's rows, whatever the path's crossings. The row walk
// looks at each of the path's edges on each row it can show at most, so a
// search comparing several times as many pairs as that already costs more.
bool IMG_EdgeTable_RowsAreCheaper(const IMG_EdgeTable* table, int64_t crossings, int64_t steps,
                                  int64_t edges) {
  const IMG_PageManagerInterface* pmi = table->pmi;
  if (pmi->pageWidth == 0 || pmi->pageHeight == 0) return false;
  constexpr int64_t kSteps = int64_t{1} << 28;
  const int64_t rows = int64_t{pmi->pageHeight} + 2;
  return crossings > 4096 + 16 * rows || steps > std::min(kSteps, 4 * rows * edges + 65536);
}

// A crossing y as the search finds it, from the table's blocks.
struct IMG_Crossing {
  double y;
  IMG_Crossing* next;
};

// Adds a critical y at every crossing of two edges: 0, -1 when memory runs
// out, or 1 when the path is better filled row by row (then the crossings
// found are not added).
int32_t IMG_EdgeTable_SplitAtCrossings(IMG_EdgeTable* table) {
  int64_t crossings = 0;
  int64_t steps = 0;
  int64_t edges = 0;
  for (const IMG_EdgeBucket* b = table->lowest; b != nullptr; b = b->next)
    for (const IMG_Edge* e = b->first; e != nullptr; e = e->next) ++edges;
  IMG_Crossing* found = nullptr;
  for (IMG_EdgeBucket* b = table->lowest; b != nullptr; b = b->next) {
    for (IMG_Edge* e = b->first; e != nullptr; e = e->next) {
      for (IMG_EdgeBucket* c = b; c != nullptr && c->y < e->ymax; c = c->next) {
        if (IMG_EdgeTable_RowsAreCheaper(table, crossings, ++steps, edges)) return 1;
        for (IMG_Edge* f = c == b ? e->next : c->first; f != nullptr; f = f->next) {
          ++steps;
          if (!(f->ymax > b->y) || !(std::fabs(f->ymax - f->ymin) > 1.0)) continue;
          const double y = IMG_Edge_Intersect(e, f);
          if (y == -1) continue;
          auto* crossing = static_cast<IMG_Crossing*>(
              IMG_EdgeTable_Take(table, sizeof(IMG_Crossing), "IMG_Crossing", __LINE__));
          if (crossing == nullptr) return -1;
          *crossing = IMG_Crossing{y, found};
          found = crossing;
          if (IMG_EdgeTable_RowsAreCheaper(table, ++crossings, steps, edges)) return 1;
        }
      }
    }
  }
  // Crossings lie strictly inside two edges: none before the lowest bucket.
  found = IMG_List_Sort<IMG_Crossing, &IMG_Crossing::next>(
      found, [](const IMG_Crossing* a, const IMG_Crossing* b) { return a->y < b->y; });
  return IMG_EdgeTable_MergeYs<IMG_Crossing, &IMG_Crossing::next>(
      table, found, [](const IMG_Crossing* c) { return c->y; });
}

// Adds the bucket's edges to the active list and puts the whole list in edge
// order: edges that crossed at this y swap places even where new edges start
// at the same y. The new edges go ahead of the active ones in the path's order
// (the bucket holds them the other way round), and a sort that keeps edges of
// equal place in their order then puts new edges before active ones of equal
// place, and new ones of equal place in the path's order.
void IMG_ActiveEdges_Merge(IMG_EdgeBucket* bucket, IMG_Edge** active) {
  IMG_Edge* list = *active;
  for (IMG_Edge* edge = bucket->first; edge != nullptr;) {
    IMG_Edge* next = edge->next;
    edge->next = list;
    list = edge;
    edge = next;
  }
  bucket->first = nullptr;
  *active = IMG_List_Sort<IMG_Edge, &IMG_Edge::next>(list, goesStrictlyBefore);
}

// Moves the active edges to y; edges ending there (within the merge tolerance)
// leave the list (their memory goes back with the table's blocks).
void IMG_ActiveEdges_Advance(IMG_Edge** active, double y) {
  IMG_Edge** link = active;
  while (*link != nullptr) {
    IMG_Edge* e = *link;
    if (y < e->ymax - kTiny) {
      e->x += (y - e->y) * e->slope;
      e->y = y;
      link = &e->next;
    } else {
      *link = e->next;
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

// The edge closing the span that left opens in a list in x order: the next
// one under the even-odd rule, the one bringing the winding back to zero
// under the winding rule; NULL when none does.
IMG_Edge* IMG_Edge_RightOf(const IMG_EdgeTable* table, const IMG_Edge* left) {
  IMG_Edge* right = left->next;
  if (table->attributes->fillMode != 1) return right;
  int32_t sum = left->direction;
  while (right != nullptr) {
    sum += right->direction;
    if (sum == 0) break;
    right = right->next;
  }
  return right;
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

// Fills the path row by row: each row of the page the path spans is sampled
// at its lower boundary (where the walk by critical ys decides which
// trapezoid paints it), its edges sorted there and paired by the fill rule. A
// pair of edges met on consecutive rows makes one trapezoid, started at the
// sample of its first row, as the critical-y walk starts one at its y.
//
// The row's edges are linked through next (consecutive rows differ by the
// crossings between them, so the natural merge sort costs little). The left
// edge of a pair keeps its right one in other, and in fields the walk by
// critical ys uses but this one does not once the edge is in the row: y, the
// row the pair began; ymin, the last row it was the left edge of a pair.
int32_t IMG_EdgeTable_WalkRows(IMG_EdgeTable* table) {
  // The rows that can show (the interface shifts rows by at most one): from
  // the first whose sample passes the path's top to the last whose sample
  // does not pass its bottom.
  const double firstRow = std::fmax(std::floor(table->lowest->y - 0.5) + 1, -1.0);
  const double lastRow = std::fmin(std::floor(table->highest->y - 0.5),
                                   std::fmin(double(table->pmi->pageHeight), double(INT32_MAX - 1)));
  int32_t result = 0;
  auto draw = [&](const IMG_Edge* left, double through) {
    if (result != 0) return;
    const IMG_Edge* right = left->other;
    const double y = left->y + 0.5;
    IMG_PMITrapezoid record{static_cast<int32_t>(left->y), static_cast<int32_t>(through),
                            toFloat(IMG_Edge_XAt(left, y)),  toFloat(IMG_Edge_XAt(right, y)),
                            toFloat(left->slope),            toFloat(right->slope)};
    if (table->pmi->operations.DrawTrapezoid(table->pmi, &record) < 0) result = -1;
  };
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
  IMG_Edge* row = nullptr;
  for (double r = firstRow; r <= lastRow && result == 0; ++r) {
    const double y = r + 0.5;
    for (IMG_Edge** link = &row; *link != nullptr;) {
      IMG_Edge* e = *link;
      if (e->ymax < y) {
        if (e->ymin == r - 1) draw(e, r - 1);
        *link = e->next;
        continue;
      }
      e->x = IMG_Edge_XAt(e, y);
      link = &e->next;
    }
    while (next != nullptr && next->ymin < y) {
      IMG_Edge* e = next;
      next = next->next;
      advance();
      if (e->ymax < y) continue;
      e->x = IMG_Edge_XAt(e, y);
      e->other = nullptr;
      e->ymin = -DBL_MAX;
      e->next = row;
      row = e;
    }
    row = IMG_List_Sort<IMG_Edge, &IMG_Edge::next>(row, IMG_Edge_RowBefore);
    for (IMG_Edge* left = row; left != nullptr;) {
      IMG_Edge* right = IMG_Edge_RightOf(table, left);
      if (right == nullptr) break;
      if (left->ymin != r - 1 || left->other != right) {
        if (left->ymin == r - 1) draw(left, r - 1);
        left->other = right;
        left->y = r;
      }
      left->ymin = r;
      left = right->next;
    }
    // Pairs of the row before whose left edge starts none now end there.
    for (const IMG_Edge* e = row; e != nullptr; e = e->next)
      if (e->ymin == r - 1) draw(e, r - 1);
  }
  for (const IMG_Edge* e = row; e != nullptr; e = e->next)
    if (e->ymin == lastRow) draw(e, lastRow);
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
      const IMG_Edge* right = IMG_Edge_RightOf(table, left);
      if (right == nullptr) break;
      if (drawPair(table, b, left, right) != 0) return -1;
      left = right->next;
    }
    IMG_ActiveEdges_Advance(active, b->next->y);
  }
  return 0;
}

// The blocks go back in address order: the pool's free ring, searched from the
// block freed last, then takes each next to the one before.
void IMG_EdgeTable_Free(IMG_EdgeTable* table) {
  IMG_EdgeBlock* block = IMG_List_Sort<IMG_EdgeBlock, &IMG_EdgeBlock::next>(
      table->blocks, std::less<const IMG_EdgeBlock*>());
  table->blocks = nullptr;
  while (block != nullptr) {
    IMG_EdgeBlock* next = block->next;
    HB_Services_Free(table->context->services, block);
    block = next;
  }
  table->lowest = table->highest = nullptr;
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
  IMG_EdgeTable table{nullptr, nullptr, context, pageManagerInterface, attributes,
                      IMG_PointPath_FarBesideThePage(box, pageManagerInterface),
                      nullptr, 65536,   nullptr, nullptr,
                      nullptr};
  IMG_Edge* active = nullptr;
  int32_t result = IMG_EdgeTable_Build(transform, path, &table);
  if (result == 0) result = IMG_EdgeTable_Walk(&table, &active);
  IMG_EdgeTable_Free(&table);
  return result;
}
