// Clip building: the building pairs, StartClip and EndClip.
#include "PageManager/src/PM_ClipManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "PageManager/src/PM_ClipParts.h"
#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_Rounding.h"
#include "services/HB_Services.h"

using namespace PM_ClipParts;

namespace {

// Failure lines of clip building.
constexpr int32_t LINE_START_REPLACE_CLEAR = 204;
constexpr int32_t LINE_START_REPLACE_SWAP = 207;
constexpr int32_t LINE_START_UNITE = 214;
constexpr int32_t LINE_START_SUBTRACT = 221;
constexpr int32_t LINE_START_NESTED = 226;
constexpr int32_t LINE_END_FAILED_BUILD = 241;
constexpr int32_t LINE_END_TOGGLE_FREE = 291;
constexpr int32_t LINE_END_TOGGLE_RECTANGLE = 301;
constexpr int32_t LINE_AND_RECTANGLE = 3005;
constexpr int32_t LINE_UNITE_RECTANGLE_PENDING = 3055;
constexpr int32_t LINE_UNITE_RECTANGLE_FREE = 3064;
constexpr int32_t LINE_SUBTRACT_RECTANGLE_PENDING = 3096;
constexpr int32_t LINE_SUBTRACT_RECTANGLE_FREE = 3105;
constexpr int32_t LINE_UNITE_PENDING = 3417;
constexpr int32_t LINE_UNITE_NODE = 3432;
constexpr int32_t LINE_SUBTRACT_PENDING = 3642;
constexpr int32_t LINE_SUBTRACT_NODE = 3688;
constexpr int32_t LINE_TOGGLE_PENDING = 3828;
constexpr int32_t LINE_TOGGLE_NODE = 3843;
constexpr int32_t LINE_AND_SPAN = 5005;

// Modes of the building pairs.
constexpr int32_t MODE_INTERSECT = 1;
constexpr int32_t MODE_REPLACE = 2;
constexpr int32_t MODE_UNITE = 3;
constexpr int32_t MODE_SUBTRACT = 4;
constexpr int32_t MODE_TOGGLE = 5;

// The lines of the building clip's pending rectangle become spans; the kind
// becomes 2 (kept at 2 even when a node is missing, with the lines made so far).
int32_t pendingToSpans(PM_ClipManager* cm) {
  PM_ClipRect r = cm->buildingRect;
  cm->buildingKind = PM_CLIP_FREE;
  cm->buildingRect = {0, 0, 0, 0};
  for (int64_t y = max64(r.y0, 0); y <= min64(r.y1, cm->pageHeight - 1); ++y) {
    PM_Node* n = newNode(cm->buildingPool, r.x0, r.x1);
    if (n == nullptr) return 1;
    n->next = nullptr;
    cm->buildingLines[y] = n;
  }
  return 0;
}

enum SpanOperation { UNITE, SUBTRACT, TOGGLE };

// Common preparation of the span operations on the building clip: false when
// there is nothing to do (or a failure, reported in *result), else the span
// clamped to the page.
bool prepareSpan(PM_ClipManager* cm, SpanOperation op, int32_t y, int32_t* x0, int32_t* x1,
                 int32_t* result) {
  *result = 0;
  if (*x1 < *x0 || y >= cm->pageHeight || y < 0 || *x1 < 0 || *x0 >= cm->pageWidth) return false;
  if (cm->buildingKind == PM_CLIP_EMPTY) {
    if (op == SUBTRACT) return false;
    cm->buildingKind = PM_CLIP_FREE;
  } else if (cm->buildingKind == PM_CLIP_RECTANGLE) {
    if (pendingToSpans(cm) != 0) {
      fail(cm, op == UNITE      ? LINE_UNITE_PENDING
               : op == SUBTRACT ? LINE_SUBTRACT_PENDING
                                : LINE_TOGGLE_PENDING);
      *result = 1;
      return false;
    }
  }
  if (*x0 < 0) *x0 = 0;
  if (*x1 > cm->pageWidth - 1) *x1 = cm->pageWidth - 1;
  return true;
}

// Union of x0..x1 with the line: the spans it overlaps or touches are absorbed
// into one, so the line stays sorted and without overlaps.
int32_t uniteLine(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  PM_Node** link = &cm->buildingLines[y];
  while (*link != nullptr && (*link)->x1 < x0 - 1) link = &(*link)->next;
  PM_Node* n = *link;
  if (n == nullptr || n->x0 > x1 + 1) {
    PM_Node* fresh = newNode(cm->buildingPool, x0, x1);
    if (fresh == nullptr) {
      fail(cm, LINE_UNITE_NODE);
      return 1;
    }
    fresh->next = n;
    *link = fresh;
    return 0;
  }
  // n overlaps or touches the range: it takes the union of itself, the range
  // and every later span that the range reaches.
  if (x0 < n->x0) n->x0 = static_cast<int16_t>(x0);
  int32_t end = x1 > n->x1 ? x1 : n->x1;
  while (n->next != nullptr && n->next->x0 <= end + 1) {
    PM_Node* absorbed = n->next;
    if (absorbed->x1 > end) end = absorbed->x1;
    n->next = absorbed->next;
    PM_NodePool_Put(cm->buildingPool, absorbed);
  }
  n->x1 = static_cast<int16_t>(end);
  return 0;
}

// Removes the pixels x0..x1 from the line.
int32_t subtractLine(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  PM_Node** link = &cm->buildingLines[y];
  while (*link != nullptr && (*link)->x1 < x0) link = &(*link)->next;
  while (*link != nullptr && (*link)->x0 <= x1) {
    PM_Node* n = *link;
    bool left = n->x0 < x0;
    bool right = n->x1 > x1;
    if (left && right) {
      PM_Node* tail = newNode(cm->buildingPool, x1 + 1, n->x1);
      if (tail == nullptr) {
        fail(cm, LINE_SUBTRACT_NODE);
        return 1;
      }
      tail->next = n->next;
      n->next = tail;
      n->x1 = static_cast<int16_t>(x0 - 1);
      return 0;
    }
    if (left) {
      n->x1 = static_cast<int16_t>(x0 - 1);
      link = &n->next;
    } else if (right) {
      n->x0 = static_cast<int16_t>(x1 + 1);
      return 0;
    } else {
      *link = n->next;
      PM_NodePool_Put(cm->buildingPool, n);
    }
  }
  return 0;
}

// Exclusive-or of x0..x1 with the line: what the range covers is removed, the
// gaps it crosses become spans. Each new node is had before the line changes,
// so a failure leaves the line sorted and without overlaps.
int32_t toggleLine(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  PM_Node** link = &cm->buildingLines[y];
  while (*link != nullptr && (*link)->x1 < x0) link = &(*link)->next;
  int64_t from = x0;  // the part of the range still to toggle is from..x1
  while (from <= x1) {
    PM_Node* n = *link;
    if (n == nullptr || n->x0 > from) {
      // A gap up to the next span (or the range's end) becomes a span.
      int64_t gapEnd = n == nullptr || n->x0 > x1 ? x1 : n->x0 - 1;
      PM_Node* fresh = newNode(cm->buildingPool, from, gapEnd);
      if (fresh == nullptr) {
        fail(cm, LINE_TOGGLE_NODE);
        return 1;
      }
      fresh->next = n;
      *link = fresh;
      link = &fresh->next;
      from = gapEnd + 1;
      continue;
    }
    // n covers from: its part before from and after x1 stay, the rest goes.
    bool left = n->x0 < from;
    bool right = n->x1 > x1;
    int64_t coveredEnd = right ? x1 : n->x1;
    if (left && right) {
      PM_Node* tail = newNode(cm->buildingPool, x1 + 1, n->x1);
      if (tail == nullptr) {
        fail(cm, LINE_TOGGLE_NODE);
        return 1;
      }
      tail->next = n->next;
      n->next = tail;
      n->x1 = static_cast<int16_t>(from - 1);
    } else if (left) {
      n->x1 = static_cast<int16_t>(from - 1);
      link = &n->next;
    } else if (right) {
      n->x0 = static_cast<int16_t>(x1 + 1);
    } else {
      *link = n->next;
      PM_NodePool_Put(cm->buildingPool, n);
    }
    from = coveredEnd + 1;
  }
  return 0;
}

int32_t spanOperation(PM_ClipManager* cm, SpanOperation op, int32_t y, int32_t x0, int32_t x1) {
  int32_t result = 0;
  if (!prepareSpan(cm, op, y, &x0, &x1, &result)) return result;
  switch (op) {
    case UNITE:
      return uniteLine(cm, y, x0, x1);
    case SUBTRACT:
      return subtractLine(cm, y, x0, x1);
    case TOGGLE:
      return toggleLine(cm, y, x0, x1);
  }
  return 1;
}

// Each page line of y0..y1 through a span operation as x0..x1.
template <typename Operation>
int32_t eachLine(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 Operation operation) {
  for (int64_t y = max64(y0, 0); y <= min64(y1, cm->pageHeight - 1); ++y) {
    if (operation(cm, static_cast<int32_t>(y), x0, x1) != 0) return 1;
  }
  return 0;
}

// Adjacent spans of a line's list become one; absorbed nodes go back to pool.
void mergeLines(PM_Node** lines, int32_t height, PM_NodePool* pool) {
  for (int32_t y = 0; y < height; ++y) {
    for (PM_Node* n = lines[y]; n != nullptr;) {
      PM_Node* next = n->next;
      if (next != nullptr && n->x1 + 1 == next->x0) {
        n->x1 = next->x1;
        n->next = next->next;
        PM_NodePool_Put(pool, next);
        continue;
      }
      n = next;
    }
  }
}

// The old current clip toggled into the building clip, span by span.
int32_t toggleCurrentIntoBuilding(PM_ClipManager* cm) {
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect r = cm->currentRect;
    if (eachLine(cm, r.x0, r.y0, r.x1, r.y1, PM_ClipManager_ToggleSpan) != 0) {
      fail(cm, LINE_END_TOGGLE_RECTANGLE);
      return 1;
    }
  } else if (cm->currentKind == PM_CLIP_FREE) {
    for (int32_t y = 0; y < cm->pageHeight; ++y) {
      for (const PM_Node* n = cm->currentLines[y]; n != nullptr; n = n->next) {
        if (PM_ClipManager_ToggleSpan(cm, y, n->x0, n->x1) != 0) {
          fail(cm, LINE_END_TOGGLE_FREE);
          return 1;
        }
      }
    }
  }
  return 0;
}

// A build that cannot be completed ends with nothing visible: the building
// clip and the current clip are cleared and the mode is 0.
void abandonBuild(PM_ClipManager* cm) {
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  cm->mode = PM_CLIP_MODE_NONE;
  cm->buildFailed = 0;
  cm->spanCallback = nullptr;
  cm->rectangleCallback = nullptr;
}

}  // namespace

int32_t PM_ClipManager_StartClip(PM_ClipManager* cm, int32_t type) {
  if (cm == nullptr) return 1;
  // A build in progress is not started again: its combine and its clips stay.
  if (cm->mode != PM_CLIP_MODE_NONE) {
    fail(cm, LINE_START_NESTED);
    return 1;
  }
  int32_t mode;
  switch (type) {
    case 1:
      mode = MODE_REPLACE;
      break;
    case 2:
      mode = MODE_UNITE;
      break;
    case 3:
      mode = MODE_SUBTRACT;
      break;
    case 4:
      mode = MODE_TOGGLE;
      break;
    default:
      mode = MODE_INTERSECT;
      break;
  }
  cm->mode = mode;
  cm->buildFailed = 0;
  if (mode == MODE_INTERSECT) {
    cm->spanCallback = PM_ClipManager_AndSpan;
    cm->rectangleCallback = PM_ClipManager_AndRectangle;
  } else if (mode == MODE_SUBTRACT) {
    cm->spanCallback = PM_ClipManager_SubtractSpan;
    cm->rectangleCallback = PM_ClipManager_SubtractRectangle;
  } else {
    cm->spanCallback = PM_ClipManager_UniteSpan;
    cm->rectangleCallback = PM_ClipManager_UniteRectangle;
  }
  if (mode == MODE_REPLACE) {
    if (PM_ClipManager_ClearCurrent(cm) != 0) {
      fail(cm, LINE_START_REPLACE_CLEAR);
      return 1;
    }
    if (PM_ClipManager_Swap(cm) != 0) {
      fail(cm, LINE_START_REPLACE_SWAP);
      return 1;
    }
  } else if (mode == MODE_UNITE || mode == MODE_SUBTRACT) {
    if (PM_ClipManager_Swap(cm) != 0) {
      fail(cm, mode == MODE_UNITE ? LINE_START_UNITE : LINE_START_SUBTRACT);
      return 1;
    }
  }
  return 0;
}

int32_t PM_ClipManager_EndClip(PM_ClipManager* cm) {
  if (cm == nullptr) return 1;
  if (cm->mode < MODE_INTERSECT || cm->mode > MODE_TOGGLE) {
    cm->mode = PM_CLIP_MODE_NONE;
    return 0;
  }
  // A build that lost a primitive is not installed as if it were whole.
  if (cm->buildFailed) {
    abandonBuild(cm);
    fail(cm, LINE_END_FAILED_BUILD);
    return 1;
  }
  if (cm->mode == MODE_TOGGLE && toggleCurrentIntoBuilding(cm) != 0) {
    abandonBuild(cm);
    return 1;
  }
  if (cm->mode == MODE_INTERSECT || cm->mode == MODE_TOGGLE) PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_Swap(cm);
  PM_ClipManager_MergeSpans(cm);
  // The building side keeps only emptied lines: its pool goes back to one block.
  PM_ClipManager_ClearBuilding(cm);
  cm->mode = PM_CLIP_MODE_NONE;
  cm->spanCallback = nullptr;
  cm->rectangleCallback = nullptr;
  return 0;
}

int32_t PM_ClipManager_OffsetBuilding(PM_ClipManager* cm, int32_t dx, int32_t dy) {
  PM_ClipManager_Swap(cm);
  PM_ClipManager_Offset(cm, dx, dy);
  PM_ClipManager_Swap(cm);
  return 0;
}

int32_t PM_ClipManager_MergeSpans(PM_ClipManager* cm) {
  if (cm->currentKind == PM_CLIP_FREE)
    mergeLines(cm->currentLines, cm->pageHeight, cm->currentPool);
  return 0;
}

int32_t PM_ClipManager_MergeBuildingSpans(PM_ClipManager* cm) {
  if (cm->buildingKind == PM_CLIP_FREE) {
    mergeLines(cm->buildingLines, cm->pageHeight, cm->buildingPool);
  }
  return 0;
}

int32_t PM_ClipManager_UniteSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  return spanOperation(cm, UNITE, y, x0, x1);
}

int32_t PM_ClipManager_SubtractSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  return spanOperation(cm, SUBTRACT, y, x0, x1);
}

int32_t PM_ClipManager_ToggleSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  return spanOperation(cm, TOGGLE, y, x0, x1);
}

int32_t PM_ClipManager_UniteRectangle(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                      int32_t y1) {
  if (x1 < x0 || y1 < y0) return 0;
  if (cm->buildingKind == PM_CLIP_EMPTY) {
    if (x1 >= 0 && x0 <= cm->pageWidth - 1 && y1 >= 0 && y0 <= cm->pageHeight - 1) {
      cm->buildingRect = {x1 < cm->pageWidth - 1 ? x1 : cm->pageWidth - 1,
                          y1 < cm->pageHeight - 1 ? y1 : cm->pageHeight - 1, x0 > 0 ? x0 : 0,
                          y0 > 0 ? y0 : 0};
      cm->buildingKind = PM_CLIP_RECTANGLE;
    }
    return 0;
  }
  if (cm->buildingKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->buildingRect;
    if (x0 >= r.x0 && x1 <= r.x1 && y0 >= r.y0 && y1 <= r.y1) return 0;
    if (eachLine(cm, x0, y0, x1, y1, PM_ClipManager_UniteSpan) != 0) {
      fail(cm, LINE_UNITE_RECTANGLE_PENDING);
      return 1;
    }
    return 0;
  }
  if (eachLine(cm, x0, y0, x1, y1, PM_ClipManager_UniteSpan) != 0) {
    fail(cm, LINE_UNITE_RECTANGLE_FREE);
    return 1;
  }
  return 0;
}

int32_t PM_ClipManager_SubtractRectangle(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                         int32_t y1) {
  if (x1 < x0 || cm->buildingKind == PM_CLIP_EMPTY) return 0;
  if (cm->buildingKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->buildingRect;
    if (y0 < r.y0 && r.y1 < y1 && x0 < r.x0 && r.x1 < x1) {
      PM_ClipManager_ClearBuilding(cm);
      return 0;
    }
    if (eachLine(cm, x0, y0, x1, y1, PM_ClipManager_SubtractSpan) != 0) {
      fail(cm, LINE_SUBTRACT_RECTANGLE_PENDING);
      return 1;
    }
    return 0;
  }
  if (eachLine(cm, x0, y0, x1, y1, PM_ClipManager_SubtractSpan) != 0) {
    fail(cm, LINE_SUBTRACT_RECTANGLE_FREE);
    return 1;
  }
  return 0;
}

int32_t PM_ClipManager_ToggleRectangle(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                       int32_t y1) {
  return eachLine(cm, x0, y0, x1, y1, PM_ClipManager_ToggleSpan);
}

int32_t PM_ClipManager_AndSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  if (x1 < x0 || y < 0 || y >= cm->pageHeight) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    if (y < r.y0 || y > r.y1 || x1 < r.x0 || x0 > r.x1) return 0;
    if (PM_ClipManager_UniteSpan(cm, y, x0 > r.x0 ? x0 : r.x0, x1 < r.x1 ? x1 : r.x1) != 0) {
      fail(cm, LINE_AND_SPAN);
      return 1;
    }
    return 0;
  }
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  for (const PM_Node* n = cm->currentLines[y]; n != nullptr && n->x0 <= x1; n = n->next) {
    if (n->x1 < x0) continue;
    if (PM_ClipManager_UniteSpan(cm, y, x0 > n->x0 ? x0 : n->x0, x1 < n->x1 ? x1 : n->x1) != 0) {
      fail(cm, LINE_AND_SPAN);
      return 1;
    }
  }
  return 0;
}

int32_t PM_ClipManager_AndRectangle(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1) {
  if (x1 < x0) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    switch (overlapOf(r, x0, y0, x1, y1)) {
      case OUTSIDE:
        return 0;
      case INSIDE:
        return PM_ClipManager_UniteRectangle(cm, x0, y0, x1, y1);
      case PARTLY:
        return PM_ClipManager_UniteRectangle(cm, x0 > r.x0 ? x0 : r.x0, y0 > r.y0 ? y0 : r.y0,
                                             x1 < r.x1 ? x1 : r.x1, y1 < r.y1 ? y1 : r.y1);
    }
  }
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  PM_ClipSpanCallback span =
      cm->spanCallback != nullptr ? cm->spanCallback : PM_ClipManager_AndSpan;
  if (eachLine(cm, x0, y0, x1, y1, span) != 0) {
    fail(cm, LINE_AND_RECTANGLE);
    return 1;
  }
  return 0;
}
