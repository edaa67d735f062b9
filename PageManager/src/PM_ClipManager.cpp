// The clip manager's life, page and current clip, per-line clipping, and the
// save stack.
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

// Allocates the manager, two node pools, the two line tables and the save stack. If any allocation
// fails, the partial manager is destroyed and nullptr is returned. The height given here is fixed
// for the manager's life, because StartPage refuses any taller page. A saveLevels of INT32_MAX is
// refused because saveLevels + 1 would overflow when sizing the stack.
PM_ClipManager* PM_ClipManager_Create(HB_Services* services, int32_t width, int32_t height,
                                      int32_t saveLevels, PM_Generator* generator) {
  if (services == nullptr || generator == nullptr) return nullptr;
  if (width < 0 || height < 0 || saveLevels < 0 || saveLevels == INT32_MAX) return nullptr;
  auto* cm = static_cast<PM_ClipManager*>(HB_Services_Alloc(services, sizeof(PM_ClipManager)));
  if (cm == nullptr) return nullptr;
  // Zeroing first means a destroy after a failed allocation sees null pointers and a save level of
  // 0.
  std::memset(cm, 0, sizeof(PM_ClipManager));
  cm->services = services;
  cm->maxWidth = width;
  cm->maxHeight = height;
  cm->generator = generator;
  // A height of 0 still gets one entry, so the table allocation is never zero bytes. For example,
  // a height of 1000 gives 1000 head pointers.
  size_t tableBytes = static_cast<size_t>(height > 0 ? height : 1) * sizeof(PM_Node*);
  // Slot 0 is never written, because SaveClip stores at saveLevel + 1. With saveLevels 2, the
  // three slots are 0..2 and entries go in slots 1 and 2.
  size_t stackBytes = static_cast<size_t>(saveLevels + 1) * sizeof(PM_ClipSaveEntry*);
  cm->buildingPool =
      PM_NodePool_Create(services, nullptr, 0, PM_CLIP_BLOCK_BYTES, PM_CLIP_LIMIT_BYTES);
  cm->currentPool =
      PM_NodePool_Create(services, nullptr, 0, PM_CLIP_BLOCK_BYTES, PM_CLIP_LIMIT_BYTES);
  cm->currentLines = static_cast<PM_Node**>(HB_Services_Alloc(services, tableBytes));
  cm->buildingLines = static_cast<PM_Node**>(HB_Services_Alloc(services, tableBytes));
  cm->saveStack = static_cast<PM_ClipSaveEntry**>(HB_Services_Alloc(services, stackBytes));
  if (cm->buildingPool == nullptr || cm->currentPool == nullptr || cm->currentLines == nullptr ||
      cm->buildingLines == nullptr || cm->saveStack == nullptr) {
    // The stack may hold leftover bytes, so it is zeroed and the destroy finds only null slots.
    if (cm->saveStack != nullptr) std::memset(cm->saveStack, 0, stackBytes);
    PM_ClipManager_Destroy(cm);
    return nullptr;
  }
  clearLines(cm->currentLines, height);
  clearLines(cm->buildingLines, height);
  std::memset(cm->saveStack, 0, stackBytes);
  cm->saveLevels = saveLevels;
  return cm;
}

// Null is accepted and returns 0. The services pointer is read before the manager itself is freed,
// because the final free needs it.
int32_t PM_ClipManager_Destroy(PM_ClipManager* cm) {
  if (cm == nullptr) return 0;
  HB_Services* services = cm->services;
  if (cm->saveStack != nullptr) {
    emptySaveStack(cm);
    HB_Services_Free(services, cm->saveStack);
  }
  dropImageSpans(cm);
  if (cm->currentLines != nullptr) HB_Services_Free(services, cm->currentLines);
  if (cm->buildingLines != nullptr) HB_Services_Free(services, cm->buildingLines);
  PM_NodePool_Destroy(cm->currentPool);
  PM_NodePool_Destroy(cm->buildingPool);
  HB_Services_Free(services, cm);
  return 0;
}

// The line heads are cleared for the page height only, and resetting the pool returns every node
// of the current clip at once.
int32_t PM_ClipManager_ClearCurrent(PM_ClipManager* cm) {
  clearLines(cm->currentLines, cm->pageHeight);
  cm->currentKind = PM_CLIP_EMPTY;
  cm->currentRect = {0, 0, 0, 0};
  PM_NodePool_Reset(cm->currentPool);
  return 0;
}

int32_t PM_ClipManager_ClearBuilding(PM_ClipManager* cm) {
  clearLines(cm->buildingLines, cm->pageHeight);
  cm->buildingKind = PM_CLIP_EMPTY;
  cm->buildingRect = {0, 0, 0, 0};
  PM_NodePool_Reset(cm->buildingPool);
  return 0;
}

// The whole clip is exchanged: its table, pool, kind and rectangle. Nodes therefore always stay
// with the pool that made them. Calling this twice restores the original arrangement.
int32_t PM_ClipManager_Swap(PM_ClipManager* cm) {
  PM_Node** lines = cm->currentLines;
  cm->currentLines = cm->buildingLines;
  cm->buildingLines = lines;
  PM_NodePool* pool = cm->currentPool;
  cm->currentPool = cm->buildingPool;
  cm->buildingPool = pool;
  int32_t kind = cm->currentKind;
  cm->currentKind = cm->buildingKind;
  cm->buildingKind = kind;
  PM_ClipRect rect = cm->currentRect;
  cm->currentRect = cm->buildingRect;
  cm->buildingRect = rect;
  return 0;
}

// The page must be 1..MAX_PAGE_SIDE on each side, and its height must fit the tables made at
// creation. On a bad size, fail is called and 1 is returned before any state changes. Otherwise
// the build mode, image spans, save stack and both clips are reset. The current clip becomes the
// whole page, and the generator's result is returned.
int32_t PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* parameter) {
  if (width < 1 || height < 1 || width > MAX_PAGE_SIDE || height > MAX_PAGE_SIDE ||
      height > cm->maxHeight) {
    fail(cm, __LINE__);
    return 1;
  }
  // The whole tables are cleared: a page taller than the last leaves no stale heads.
  clearLines(cm->currentLines, cm->maxHeight);
  clearLines(cm->buildingLines, cm->maxHeight);
  cm->pageWidth = width;
  cm->pageHeight = height;
  cm->mode = PM_CLIP_MODE_NONE;
  cm->buildFailed = 0;
  if (cm->imagePending) {
    // An image left open keeps the display-list pool locked: end it, drawing nothing.
    if (cm->pendingAlpha) {
      PM_Generator_BeginAlphaMaskSpans(cm->generator);
      PM_Generator_EndAlphaMaskSpans(cm->generator);
    } else {
      PM_Generator_BeginImageSpans(cm->generator);
      PM_Generator_EndImageSpans(cm->generator);
    }
  }
  // The pending flag is cleared before the image spans are dropped, so no later call ends the
  // image a second time.
  cm->imagePending = 0;
  dropImageSpans(cm);
  // Saved clips belong to the previous page and are discarded.
  emptySaveStack(cm);
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  PM_ClipManager_ResetToPage(cm);
  // State is reset before the generator is told, so the result returned is the generator's own.
  return PM_Generator_StartPage(cm->generator, width, height, pageKind, parameter);
}

int32_t PM_ClipManager_FinishPage(PM_ClipManager* cm, PM_PageDescriptor** descriptor) {
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  return PM_Generator_FinishPage(cm->generator, descriptor);
}

// The current clip becomes the whole page: x0 and y0 are 0, x1 and y1 are the last column and
// line. For example, an 800 by 600 page gives 0..799 by 0..599.
int32_t PM_ClipManager_ResetToPage(PM_ClipManager* cm) {
  PM_ClipManager_ClearCurrent(cm);
  cm->currentRect = {cm->pageWidth - 1, cm->pageHeight - 1, 0, 0};
  cm->currentKind = PM_CLIP_RECTANGLE;
  return 0;
}

// Only a rectangle or a free figure is moved. An empty clip stays empty.
int32_t PM_ClipManager_Offset(PM_ClipManager* cm, int32_t dx, int32_t dy) {
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    offsetRectangle(cm, dx, dy);
  } else if (cm->currentKind == PM_CLIP_FREE) {
    offsetFreeFigure(cm, dx, dy);
  }
  return 0;
}

// Refused during a build because the current clip is not the one being drawn against. In *result,
// 0 means nothing is visible. 1 means *rectangle now holds the visible part, possibly trimmed. 2
// means *spans and *count give the visible spans, which the caller then holds.
int32_t PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_RectangleInt* rectangle,
                                     int32_t* result, PM_ImageSpan** spans, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (spans != nullptr) *spans = nullptr;
  if (rectangle == nullptr || result == nullptr || spans == nullptr || count == nullptr ||
      cm->mode != PM_CLIP_MODE_NONE) {
    // During a build the current clip is not the one being drawn against.
    fail(cm, __LINE__);
    return 1;
  }
  PM_RectangleInt& r = *rectangle;
  *result = 0;
  // An inverted rectangle is invisible and is not an error.
  if (r.x1 < r.x0 || r.y1 < r.y0) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& c = cm->currentRect;
    switch (overlapOf(c, r.x0, r.y0, r.x1, r.y1)) {
      case OUTSIDE:
        return 0;
      case INSIDE:
        *result = 1;
        return 0;
      case PARTLY:
        r = {r.y0 > c.y0 ? r.y0 : c.y0, r.y1 < c.y1 ? r.y1 : c.y1, r.x0 > c.x0 ? r.x0 : c.x0,
             r.x1 < c.x1 ? r.x1 : c.x1};
        *result = 1;
        return 0;
    }
  }
  // For a free figure, the rectangle is first clamped to the page before its spans are collected.
  int64_t x0 = max64(r.x0, 0), y0 = max64(r.y0, 0);
  int64_t x1 = min64(r.x1, cm->pageWidth - 1), y1 = min64(r.y1, cm->pageHeight - 1);
  PM_ImageSpan* array = nullptr;
  int32_t n = 0;
  if (collectSpans(cm, x0, y0, x1, y1, &array, &n) != 0) {
    fail(cm, __LINE__);
    return 1;
  }
  if (n == 0) return 0;
  bool rectangular = true;
  for (int32_t i = 1; i < n && rectangular; ++i) {
    rectangular =
        array[i].y == array[0].y + i && array[i].x0 == array[0].x0 && array[i].x1 == array[0].x1;
  }
  if (rectangular) {
    r = {array[0].y, array[n - 1].y, array[0].x0, array[0].x1};
    HB_Services_Free(cm->services, array);
    *result = 1;
    return 0;
  }
  *result = 2;
  *spans = array;
  *count = n;
  return 0;
}

// The span is cut against the current clip and each visible piece is filled separately. The walk
// stops at the first node starting past x1. For example, line spans 0..9 and 20..29 with a request
// of 5..25 fill 5..9 and then 20..25. An empty clip fills nothing and returns 0.
int32_t PM_ClipManager_ClipSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  if (x1 < x0 || y < 0 || y >= cm->pageHeight) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    if (y < r.y0 || y > r.y1 || x1 < r.x0 || x0 > r.x1) return 0;
    PM_SpanInt span = {static_cast<int16_t>(y), static_cast<int16_t>(x0 > r.x0 ? x0 : r.x0),
                       static_cast<int16_t>(x1 < r.x1 ? x1 : r.x1)};
    if (PM_Generator_FillSpanInt(cm->generator, &span) != 0) {
      fail(cm, LINE_CLIPSPAN_RECTANGLE);
      return 1;
    }
    return 0;
  }
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  for (const PM_Node* n = cm->currentLines[y]; n != nullptr && n->x0 <= x1; n = n->next) {
    if (n->x1 < x0) continue;
    PM_SpanInt span = {static_cast<int16_t>(y), static_cast<int16_t>(x0 > n->x0 ? x0 : n->x0),
                       static_cast<int16_t>(x1 < n->x1 ? x1 : n->x1)};
    if (PM_Generator_FillSpanInt(cm->generator, &span) != 0) {
      fail(cm, LINE_CLIPSPAN_FREE);
      return 1;
    }
  }
  return 0;
}

// Prints the current clip to stderr. A free figure is printed one non-empty line at a time, with
// its spans in list order.
void PM_ClipManager_Dump(const PM_ClipManager* cm) {
  if (cm == nullptr) return;
  if (cm->currentKind == PM_CLIP_EMPTY) {
    std::fprintf(stderr, "Clip : NULL \n");
    return;
  }
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    std::fprintf(stderr, "Clip : Rect (%d,%d) - (%d,%d)\n", r.x0, r.y0, r.x1, r.y1);
    return;
  }
  std::fprintf(stderr, "Clip : Free Figure \n");
  for (int32_t y = 0; y < cm->pageHeight; ++y) {
    const PM_Node* n = cm->currentLines[y];
    if (n == nullptr) continue;
    std::fprintf(stderr, "[%d]", y);
    for (; n != nullptr; n = n->next) std::fprintf(stderr, "(%d,%d)", n->x0, n->x1);
    std::fprintf(stderr, "\n");
  }
}


// ---------------------------------------------------------------------------
// Save and restore.

// A saved clip: 16-bit fields kind, span count (high half, then low half) and
// the spans as triples {y, x0, x1}; a rectangle is saved as its top and bottom
// lines. One allocation of HB_Services_Alloc, freed by the restore.
struct PM_ClipSaveEntry {
  int16_t kind;
  uint16_t countHigh;
  uint16_t countLow;
};

namespace {

constexpr int32_t LINE_SAVE_BUILDING = 773;
constexpr int32_t LINE_SAVE_LIMIT = 778;
constexpr int32_t LINE_SAVE_EMPTY = 783;
constexpr int32_t LINE_SAVE_RECTANGLE = 792;
constexpr int32_t LINE_SAVE_FREE = 811;
constexpr int32_t LINE_RESTORE_BUILDING = 847;
constexpr int32_t LINE_RESTORE_LIMIT = 852;
constexpr int32_t LINE_RESTORE_NODE = 879;

// The static_assert keeps the header at 6 bytes with no padding, so the triples follow it
// directly. For example, 10 spans need 6 + 60 = 66 bytes.
constexpr size_t SAVE_HEADER_BYTES = sizeof(PM_ClipSaveEntry);
static_assert(SAVE_HEADER_BYTES == 6, "three 16-bit fields");
constexpr size_t SAVE_TRIPLE_BYTES = 3 * sizeof(int16_t);

// The triples begin at byte 6, an even offset, which suits their 16-bit fields.
int16_t* savedTriples(PM_ClipSaveEntry* entry) {
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(entry) + SAVE_HEADER_BYTES);
}

// The count is stored split in two halves. For example, 70000 is stored as high 1 and low 4464,
// and RestoreClip joins them again.
PM_ClipSaveEntry* newEntry(PM_ClipManager* cm, int16_t kind, int64_t count) {
  auto* entry = static_cast<PM_ClipSaveEntry*>(HB_Services_Alloc(
      cm->services, SAVE_HEADER_BYTES + static_cast<size_t>(count) * SAVE_TRIPLE_BYTES));
  if (entry == nullptr) return nullptr;
  entry->kind = kind;
  entry->countHigh = static_cast<uint16_t>(static_cast<uint32_t>(count) >> 16);
  entry->countLow = static_cast<uint16_t>(count);
  return entry;
}

}  // namespace

// Refused during a build or when the stack is full. On success, one entry is pushed describing the
// current clip, and saveLevel rises by 1.
int32_t PM_ClipManager_SaveClip(PM_ClipManager* cm) {
  if (cm == nullptr) return 1;
  if (cm->mode != PM_CLIP_MODE_NONE) {
    fail(cm, LINE_SAVE_BUILDING);
    return 1;
  }
  if (cm->saveLevel >= cm->saveLevels) {
    HB_Services_Trace(cm->services, "Clip Save Limit, Current Level %d\n",
                      static_cast<int>(cm->saveLevel));
    fail(cm, LINE_SAVE_LIMIT);
    return 1;
  }
  PM_ClipSaveEntry* entry = nullptr;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    // A rectangle is stored as two triples: (y0, x0, x1) and (y1, x0, x1).
    entry = newEntry(cm, PM_CLIP_RECTANGLE, 2);
    if (entry == nullptr) {
      fail(cm, LINE_SAVE_RECTANGLE);
      return 1;
    }
    const PM_ClipRect& r = cm->currentRect;
    int16_t* t = savedTriples(entry);
    const int16_t values[6] = {static_cast<int16_t>(r.y0), static_cast<int16_t>(r.x0),
                               static_cast<int16_t>(r.x1), static_cast<int16_t>(r.y1),
                               static_cast<int16_t>(r.x0), static_cast<int16_t>(r.x1)};
    std::memcpy(t, values, sizeof values);
  } else if (cm->currentKind == PM_CLIP_FREE) {
    // A first pass counts the spans to size the allocation. The second pass writes them line by
    // line, so the triples come out in y order, which the restore's chaining depends on.
    int64_t count = 0;
    for (int32_t y = 0; y < cm->pageHeight; ++y) {
      for (const PM_Node* n = cm->currentLines[y]; n != nullptr; n = n->next) ++count;
    }
    // The count is kept in two 16-bit halves.
    entry = count <= static_cast<int64_t>(UINT32_MAX) ? newEntry(cm, PM_CLIP_FREE, count) : nullptr;
    if (entry == nullptr) {
      fail(cm, LINE_SAVE_FREE);
      return 1;
    }
    int16_t* t = savedTriples(entry);
    for (int32_t y = 0; y < cm->pageHeight; ++y) {
      for (const PM_Node* n = cm->currentLines[y]; n != nullptr; n = n->next) {
        *t++ = static_cast<int16_t>(y);
        *t++ = n->x0;
        *t++ = n->x1;
      }
    }
  } else {
    entry = newEntry(cm, PM_CLIP_EMPTY, 0);
    if (entry == nullptr) {
      fail(cm, LINE_SAVE_EMPTY);
      return 1;
    }
  }
  // After the increment, saveStack[saveLevel] is always the newest entry, which is the slot
  // RestoreClip reads.
  cm->saveStack[cm->saveLevel + 1] = entry;
  cm->saveLevel++;
  return 0;
}

// Pops the newest entry into the current clip, replacing whatever was there, and frees the entry.
int32_t PM_ClipManager_RestoreClip(PM_ClipManager* cm) {
  if (cm == nullptr) return 1;
  if (cm->mode != PM_CLIP_MODE_NONE) {
    fail(cm, LINE_RESTORE_BUILDING);
    return 1;
  }
  if (cm->saveLevel <= 0) {
    HB_Services_Trace(cm->services, "Clip Restore Limit, Current Level %d\n",
                      static_cast<int>(cm->saveLevel));
    fail(cm, LINE_RESTORE_LIMIT);
    return 1;
  }
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipSaveEntry* entry = cm->saveStack[cm->saveLevel];
  int32_t result = 0;
  int16_t* t = savedTriples(entry);
  if (entry->kind == PM_CLIP_RECTANGLE) {
    // x0, x1 and y0 come from the first triple. y1 comes from the second triple's y, t[3].
    cm->currentRect = {t[2], t[3], t[1], t[0]};
    cm->currentKind = PM_CLIP_RECTANGLE;
  } else if (entry->kind == PM_CLIP_FREE) {
    cm->currentKind = PM_CLIP_FREE;
    const int64_t count = (static_cast<int64_t>(entry->countHigh) << 16) | entry->countLow;
    PM_Node* previous = nullptr;
    int32_t previousY = -1;
    // Consecutive triples on the same y are chained in their saved order. A new y starts a fresh
    // list head.
    for (int64_t i = 0; i < count; ++i, t += 3) {
      const int32_t y = t[0];
      // Saved on this page, so on it; a line outside is not taken back.
      if (y < 0 || y >= cm->pageHeight) continue;
      PM_Node* n = newNode(cm->currentPool, t[1], t[2]);
      if (n == nullptr) {
        fail(cm, LINE_RESTORE_NODE);
        result = 1;
        // After a node failure, the lines rebuilt so far stay, and the entry is still popped.
        break;
      }
      if (previous == nullptr || y != previousY) {
        cm->currentLines[y] = n;
      } else {
        previous->next = n;
      }
      previous = n;
      previousY = y;
    }
  }
  // The entry is freed and its slot cleared whether or not the restore succeeded.
  HB_Services_Free(cm->services, entry);
  cm->saveStack[cm->saveLevel] = nullptr;
  cm->saveLevel--;
  return result;
}
