/*
 * Works out, per object class, the leftmost and rightmost columns and the first and last lines a
 * page's display-list objects cover, or reports the whole page when the page calls for it.
 * RND_DLObjectCheck_Check records the page size in the checker, resets the four bound arrays to
 * -1, then by mode and page flags either fills whole-page bounds or has PageExtents walk every
 * line's object chain. PageExtents asks ObjectExtent for each object's column range and line
 * count, and ObjectExtent hands span lists to RunListExtent. Errors go to the checker's services
 * with this file's name and a code.
 */
#include "Renderer/src/RND_DLObjectCheck.h"

#include <cstring>

#include "Renderer/src/RND_Error.h"
#include "services/HB_Services.h"

namespace {

const char* const SOURCE = "Renderer/src/RND_DLObjectCheck.cpp";

// Reported for a mode other than 2 or 4 without bounds, for the same with bounds, and for an
// object kind ObjectExtent does not handle.
constexpr int32_t ERR_MODE = 67;
constexpr int32_t ERR_BOUNDS_MODE = 110;
constexpr int32_t ERR_KIND = 255;

void fill(int32_t* table, int32_t first, int32_t count, int32_t value) {
  // A NULL array is skipped, so callers may ask for only some of the four bounds.
  if (table == nullptr) return;
  for (int32_t i = first; i < first + count; ++i) table[i] = value;
}

// Fills the first classes entries with 0, 0, width - 1, height - 1; a 100 x 50 page gives 0, 0,
// 99, 49.
void wholePage(const RND_DLObjectCheck* check, int32_t classes, int32_t* leastX, int32_t* firstLine,
               int32_t* greatestX, int32_t* lastLine) {
  fill(leastX, 0, classes, 0);
  fill(firstLine, 0, classes, 0);
  fill(greatestX, 0, classes, check->pageWidth - 1);
  fill(lastLine, 0, classes, check->pageHeight - 1);
}

bool hasRop(const PM_PageDescriptor* page) {
  return page->ropFlag == 1 || page->ropFlagBeforeFallback == 1;
}

// The 16.16 position after n steps, with the wrapping additions of the format.
int32_t stepped(int32_t value, int32_t step, int32_t n) {
  // Unsigned arithmetic wraps modulo 2^32 instead of overflowing, e.g. 0x7FFF0000 plus one step of
  // 0x10000 reads back as 0x80000000, a negative position.
  return static_cast<int32_t>(static_cast<uint32_t>(value) +
                              static_cast<uint32_t>(n) * static_cast<uint32_t>(step));
}

int32_t minimum(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t maximum(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

RND_DLObjectCheck* RND_DLObjectCheck_Create(HB_Services* services) {
  if (services == nullptr) return nullptr;
  auto* check =
      static_cast<RND_DLObjectCheck*>(HB_Services_Alloc(services, sizeof(RND_DLObjectCheck)));
  if (check == nullptr) return nullptr;
  check->services = services;
  // The page size stays 0 until Check records it.
  check->pageWidth = 0;
  check->pageHeight = 0;
  return check;
}

int32_t RND_DLObjectCheck_Destroy(RND_DLObjectCheck* check) {
  // A NULL checker returns 1, not -1.
  if (check == nullptr) return 1;
  HB_Services_Free(check->services, check);
  return 0;
}

int32_t RND_DLObjectCheck_Check(RND_DLObjectCheck* check, const PM_PageDescriptor* page,
                                int32_t mode, int32_t boundsWanted, int32_t* leastX,
                                int32_t* firstLine, int32_t* greatestX, int32_t* lastLine) {
  // check and page are used without a test, and the size is stored first because wholePage and
  // PageExtents read it.
  check->pageWidth = page->width;
  check->pageHeight = page->height;
  // Every entry starts at -1, so mode 2 (which fills only four entries) and the early returns
  // leave the rest at -1.
  fill(leastX, 0, RND_BOUND_ENTRIES, -1);
  fill(firstLine, 0, RND_BOUND_ENTRIES, -1);
  fill(greatestX, 0, RND_BOUND_ENTRIES, -1);
  fill(lastLine, 0, RND_BOUND_ENTRIES, -1);
  if (!boundsWanted) {
    // Without bounds, mode 2 does nothing and mode 4 only walks the list when the page has a ROP.
    if (mode == 2) return 0;
    if (mode == 4) {
      if (hasRop(page)) RND_DLObjectCheck_Walk(check, page);
      return 0;
    }
    RND_Error_Report(check->services, SOURCE, ERR_MODE);
    return 1;
  }
  if (mode == 2) {
    if (page->fallbackFlag == 1 || hasRop(page)) {
      wholePage(check, 4, leastX, firstLine, greatestX, lastLine);
      return 0;
    }
    return RND_DLObjectCheck_PageExtents(check, page, leastX, firstLine, greatestX, lastLine);
  }
  if (mode == 4) {
    if (hasRop(page)) {
      // In mode 4 a ROP page is walked and then reported as a whole page.
      RND_DLObjectCheck_Walk(check, page);
      wholePage(check, RND_BOUND_ENTRIES, leastX, firstLine, greatestX, lastLine);
      return 0;
    }
    if (page->fallbackFlag == 1) {
      wholePage(check, RND_BOUND_ENTRIES, leastX, firstLine, greatestX, lastLine);
      return 0;
    }
    return RND_DLObjectCheck_PageExtents(check, page, leastX, firstLine, greatestX, lastLine);
  }
  RND_Error_Report(check->services, SOURCE, ERR_BOUNDS_MODE);
  return 1;
}

int32_t RND_DLObjectCheck_PageExtents(RND_DLObjectCheck* check, const PM_PageDescriptor* page,
                                      int32_t* leastX, int32_t* firstLine, int32_t* greatestX,
                                      int32_t* lastLine) {
  int32_t least[4], first[4], greatest[4], last[4];
  for (int32_t c = 0; c < 4; ++c) {
    // Sentinels: a class keeps least = width, first = height and -1 for the others until an object
    // of that class is seen, and a class still holding any sentinel reports -1 in all four arrays.
    least[c] = check->pageWidth;
    first[c] = check->pageHeight;
    greatest[c] = -1;
    last[c] = -1;
  }
  int32_t result = 0;
  const PM_DLLineTable* table = page->lineTable;
  if (table != nullptr && table->heads != nullptr) {
    for (int32_t i = 0; i < page->height; ++i) {
      for (const PM_DLObject* object = PM_PageDescriptor_Object(page, table->heads[i]);
           object != nullptr; object = PM_PageDescriptor_Object(page, object->next)) {
        int32_t lo = 0, hi = 0, lines = 0;
        if (RND_DLObjectCheck_ObjectExtent(check, object, &lo, &hi, &lines) != 0) {
          // A failed object marks the result as 1, but the walk goes on with the next object.
          result = 1;
          continue;
        }
        // The masked class indexes the four-entry arrays.
        uint32_t c = object->flags & PM_DLOBJ_CLASS_MASK;
        least[c] = minimum(least[c], lo);
        first[c] = minimum(first[c], i);
        greatest[c] = maximum(greatest[c], hi);
        last[c] = maximum(last[c], i + lines - 1);
      }
    }
  }
  for (int32_t c = 0; c < 4; ++c) {
    bool unset = least[c] == check->pageWidth || first[c] == check->pageHeight ||
                 greatest[c] == -1 || last[c] == -1;
    if (leastX) leastX[c] = unset ? -1 : least[c];
    if (firstLine) firstLine[c] = unset ? -1 : first[c];
    if (greatestX) greatestX[c] = unset ? -1 : greatest[c];
    if (lastLine) lastLine[c] = unset ? -1 : last[c];
  }
  return result;
}

int32_t RND_DLObjectCheck_ObjectExtent(RND_DLObjectCheck* check, const PM_DLObject* object,
                                       int32_t* leastX, int32_t* greatestX, int32_t* lineCount) {
  const uint8_t* payload = PM_DLObject_Payload(object);
  // For runs, edges and trapezoids, field b is the number of lines the object covers.
  int32_t n = object->b;
  switch (PM_DLObject_Kind(object)) {
    case PM_DLOBJ_RUN: {
      PM_DLRunPayload run;
      std::memcpy(&run, payload, sizeof run);
      *leastX = run.x0;
      *greatestX = run.x1;
      *lineCount = n;
      return 0;
    }
    case PM_DLOBJ_EDGE: {
      PM_DLEdgePayload edge;
      std::memcpy(&edge, payload, sizeof edge);
      int32_t a = edge.x >> 16;
      // The column of each end is the integer part of the 16.16 position; x = 10.5 (0x000A8000)
      // with dx = 1.0 and n = 4 gives columns 10 and 14.
      int32_t b = stepped(edge.x, edge.dx, n) >> 16;
      *leastX = minimum(a, b);
      *greatestX = maximum(a, b);
      *lineCount = n;
      return 0;
    }
    case PM_DLOBJ_TRAPEZOID_FLOOR:
    case PM_DLOBJ_TRAPEZOID: {
      PM_DLTrapezoidPayload t;
      std::memcpy(&t, payload, sizeof t);
      int32_t left0 = t.x0, left1 = stepped(t.x0, t.dx0, n);
      int32_t right0 = t.x1, right1 = stepped(t.x1, t.dx1, n);
      // Floor trapezoids take integer parts; the others round each edge with PM_DL_FixedRoundHalf
      // and treat the right edge as exclusive, hence the - 1.
      if (PM_DLObject_Kind(object) == PM_DLOBJ_TRAPEZOID_FLOOR) {
        *leastX = minimum(left0 >> 16, left1 >> 16);
        *greatestX = maximum(right0 >> 16, right1 >> 16);
      } else {
        *leastX = minimum(PM_DL_FixedRoundHalf(left0), PM_DL_FixedRoundHalf(left1));
        *greatestX = maximum(PM_DL_FixedRoundHalf(right0), PM_DL_FixedRoundHalf(right1)) - 1;
      }
      *lineCount = n;
      return 0;
    }
    case PM_DLOBJ_SPANS:
      return RND_DLObjectCheck_RunListExtent(check, object, leastX, greatestX, lineCount);
    default:
      RND_Error_Report(check->services, SOURCE, ERR_KIND);
      return 1;
  }
}

int32_t RND_DLObjectCheck_RunListExtent(RND_DLObjectCheck*, const PM_DLObject* object,
                                        int32_t* leastX, int32_t* greatestX, int32_t* lineCount) {
  // The header's span covers the first line; after it, a SKIP byte adds the next byte to the line
  // count, and any other code moves the span by dx, sets its width to w and adds g lines.
  const uint8_t* payload = PM_DLObject_Payload(object);
  PM_DLSpansPayload first;
  std::memcpy(&first, payload, sizeof first);
  int32_t x0 = first.x0;
  int32_t x1 = first.x1;
  int32_t least = x0, greatest = x1, lines = 1;
  int32_t length = object->a;
  int32_t p = static_cast<int32_t>(sizeof first);
  while (p < length) {
    if (payload[p] == PM_DLCODE_SKIP) {
      // A SKIP in the last byte has no count, and the list ends there.
      if (p + 1 >= length) break;
      lines += payload[p + 1];
      p += 2;
      continue;
    }
    PM_DLSpanCode code;
    int32_t size = PM_DLSpanCode_Decode(payload + p, length - p, &code);
    if (size == 0) break;  // no complete code: the list ends here
    int32_t uses = 1;
    int32_t q = p + size;
    // A byte of 1 up to PM_DLCODE_FIRST - 1 after a code repeats it that many times; LONG_REPEAT
    // carries its count in the following byte, where 0 counts as 1.
    if (q < length && payload[q] >= 1 && payload[q] < PM_DLCODE_FIRST) {
      uses = payload[q];
      size += 1;
    } else if (q + 1 < length && payload[q] == PM_DLCODE_LONG_REPEAT) {
      uses = payload[q + 1] > 0 ? payload[q + 1] : 1;
      size += 2;
    }
    for (int32_t u = 0; u < uses; ++u) {
      // Start 10..19, then dx = 5, w = 10, g = 1 used three times gives x0 = 25, x1 = 34 and 4
      // lines, with least still 10 and greatest 34.
      x0 += code.dx;
      x1 = x0 + code.w - 1;
      least = minimum(least, x0);
      greatest = maximum(greatest, x1);
      lines += code.g;
    }
    p += size;
  }
  *leastX = least;
  *greatestX = greatest;
  *lineCount = lines;
  return 0;
}

int32_t RND_DLObjectCheck_Walk(RND_DLObjectCheck*, const PM_PageDescriptor* page) {
  // Follows each line's object chain the same way PageExtents does and returns 0 in every case.
  const PM_DLLineTable* table = page->lineTable;
  if (table == nullptr || table->heads == nullptr) return 0;
  int64_t visited = 0;
  for (int32_t i = 0; i < page->height; ++i) {
    for (const PM_DLObject* object = PM_PageDescriptor_Object(page, table->heads[i]);
         object != nullptr; object = PM_PageDescriptor_Object(page, object->next)) {
      ++visited;
    }
  }
  (void)visited;
  return 0;
}
