/*
 * Builds a page's display list of runs, edges, trapezoids and span-coded objects in pool blocks,
 * linking each object at the head of its first line in a per-line table; references are 32-bit
 * offsets from the services record. A page goes StartPage, then any number of StartAttribute, Add
 * or Write calls and EndAttribute, then FinishPage, which hands the descriptor over and locks the
 * services, and ReleasePage. The attribute fixes the colour field, raster flags and line flags
 * that every new object copies. When blocks or pattern memory run out, or the sequence numbers
 * would overflow, the fallback renders the list so far into new base files, empties it and carries
 * on with the current attribute. Spans written above their predecessor are routed through a
 * pending per-line table until it is flushed in line order.
 */
#include "PageManager/src/PM_DLGenerator.h"

#include <algorithm>
#include <cstring>

#include "PageManager/src/PM_BlockPool.h"
#include "PageManager/src/PM_DLRasterManager.h"
#include "PageManager/src/PM_Error.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "services/HB_Services.h"

namespace {

// Source name passed with the line number to every error report made by PM_DL_FAIL.
constexpr const char* SOURCE = "PageManager/src/PM_DLGenerator.cpp";

// Reports the failing line and returns 1 from the enclosing function, so it is usable only in
// functions returning an int status.
#define PM_DL_FAIL(generator)                                 \
  do {                                                        \
    PM_Error_Report((generator)->services, SOURCE, __LINE__); \
    return 1;                                                 \
  } while (0)

// Offsets are relative to the current block's payload; NewBlock closes the open span object, so a
// stored offset never points into an earlier block.
PM_DLObject* objectAt(PM_DLGenerator* g, int32_t offset) {
  return reinterpret_cast<PM_DLObject*>(g->payload + offset);
}

// The newest object on the line, since placeObject always prepends; AddRun treats a null result as
// an empty line.
PM_DLObject* headOf(PM_DLGenerator* g, int32_t line) {
  return static_cast<PM_DLObject*>(PM_DL_Pointer(g->base, g->lineTable->heads[line]));
}

// An openState of 0 means no object is open, so the next WriteSpan starts a new one.
void closeOpenSpanObject(PM_DLGenerator* g) {
  g->span.openOffset = 0;
  g->span.openState = 0;
}

// The objects' colour field: the current image, else the current pattern, else
// the attribute's colour word.
void refreshValue(PM_DLGenerator* g) {
  PM_DLAttribute& a = g->attribute;
  if (a.image != nullptr)
    a.value = PM_DL_Ref(g->base, a.image);
  else if (a.pattern != nullptr)
    a.value = PM_DL_Ref(g->base, a.pattern);
  else
    a.value = a.colourWord;
}

// Lines line .. line + count - 1 lie on the open page.
bool linesOnPage(const PM_DLGenerator* g, int32_t line, int64_t count) {
  return g->pageState == PM_DLPAGE_OPEN && line >= 0 && count >= 1 &&
         line + count <= g->descriptor->height;
}

void markLines(PM_DLGenerator* g, int32_t line, int32_t count) {
  // No flags to add means the per-line table is left untouched.
  if (g->attribute.lineFlags == 0) return;
  uint8_t* flags = g->lineTable->lineFlags;
  // Flags are ORed, so those set by earlier attributes on the same lines stay.
  for (int32_t y = line; y < line + count; ++y) flags[y] |= g->attribute.lineFlags;
}

// Room for an object of n bytes: a new block first when fill + n reaches the limit.
int32_t ensureRoom(PM_DLGenerator* g, int32_t n) {
  // The test is >=, so an exact fit also takes a new block: fill 100, n 20 and limit 120 start a
  // new block.
  if (g->currentBlock == nullptr || g->fill + n >= g->limit) return PM_DLGenerator_NewBlock(g);
  return 0;
}

// Places an object of n bytes (room already ensured) and links it at the head
// of its first line; returns it with next, value and flags set.
PM_DLObject* placeObject(PM_DLGenerator* g, int32_t n, int32_t line, uint32_t kind) {
  // The object begins where PM_DLBlock_ObjectStart places it after fill, and fill moves past its n
  // bytes.
  int32_t start = PM_DLBlock_ObjectStart(g->fill);
  g->fill = start + n;
  PM_DLObject* object = objectAt(g, start);
  // Prepending keeps the head the newest object of the line, which AddRun's merge test relies on.
  object->next = g->lineTable->heads[line];
  g->lineTable->heads[line] = PM_DL_Ref(g->base, object);
  object->value = g->attribute.value;
  // The current sequence goes into the flags with the kind, class and raster bit.
  object->flags = PM_DLGenerator_ObjectFlags(g, kind, g->sequence);
  // Callers set a and b afterwards for their own kind.
  object->a = 0;
  object->b = 0;
  return object;
}

// 16.16 of a single-precision value: trunc(v x 65536), refused when it does not fit.
bool toFixed(float v, int32_t* out) {
  // The product is computed in double, where a float times 65536 is exact; NaN fails both
  // comparisons and is refused too. For example, 32767.99 fits, while 32768.0 scales to 2147483648
  // and is refused.
  double scaled = static_cast<double>(v) * 65536.0;
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return false;
  *out = static_cast<int32_t>(scaled);
  return true;
}

// Every position value + k * step for k = 0 .. steps fits a 32-bit field.
bool positionsFit(int32_t value, int32_t step, int64_t steps) {
  // 64-bit arithmetic cannot overflow here: value 0, step 65536 (1.0) and 3 steps give 196608.
  int64_t end = static_cast<int64_t>(value) + steps * step;
  return end >= INT32_MIN && end <= INT32_MAX;
}

void startSpanObject(PM_DLGenerator* g, int32_t line, int32_t x0, int32_t x1) {
  // The field a counts payload bytes, starting with the four of x0 and x1; code bytes follow at
  // fill, so data[a - 1] is always the newest code byte.
  PM_DLObject* object = placeObject(g, PM_DLOBJ_SPANS_BYTES, line, PM_DLOBJ_SPANS);
  object->a = 4;
  object->b = 0;
  auto* payload = reinterpret_cast<PM_DLSpansPayload*>(PM_DLObject_Payload(object));
  payload->x0 = static_cast<uint16_t>(x0);
  payload->x1 = static_cast<uint16_t>(x1);
  // Kept as an offset into the current payload, which objectAt turns back into the object.
  g->span.openOffset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(object) - g->payload);
  // A state of 1 means the object holds only its first span, the one case in which WriteSpan may
  // still turn it into a run.
  g->span.openState = 1;
  // No code has been written yet, so a repeat count of 0 keeps the repeat path from matching.
  g->span.codeW = 0;
  g->span.codeG = 0;
  g->span.codeDx = 0;
  g->span.repeat = 0;
}

// Writes at fill with no room check of its own; openState also grows with each byte, so after any
// code it is above 1.
void appendByte(PM_DLGenerator* g, PM_DLObject* object, uint8_t byte) {
  g->payload[g->fill++] = byte;
  object->a++;
  g->span.openState++;
}

// Services callback; its argument is the handle registered in PM_DLGenerator_Create.
void lowMemory(void* argument) { PM_DLGenerator_OnLowMemory(static_cast<PM_Generator*>(argument)); }

void closeBaseFiles(PM_DLGenerator* g) {
  // Each entry is closed and then nulled, so a second call finds only null entries.
  for (FILE*& file : g->descriptor->baseFiles) {
    if (file != nullptr) HB_Services_CloseFile(g->services, file);
    file = nullptr;
  }
}

// Used both for a partly built record in Create and by Destroy; the line table's arrays are freed
// only when the table itself was allocated, and the handle is left to the caller.
void freeRecord(PM_DLGenerator* g) {
  HB_Services* services = g->services;
  PM_DLRasterManager_Destroy(g->store);
  PM_BlockPool_Destroy(g->blockPool);
  HB_Services_FreeHigh(services, g->pending.heads);
  HB_Services_FreeHigh(services, g->pending.nodes);
  if (g->lineTable != nullptr) {
    HB_Services_FreeHigh(services, g->lineTable->heads);
    HB_Services_FreeHigh(services, g->lineTable->lineFlags);
    HB_Services_FreeHigh(services, g->lineTable);
  }
  HB_Services_FreeHigh(services, g->descriptor);
  HB_Services_FreeHigh(services, g);
}

void closeFallbackFiles(PM_DLGenerator* g) {
  for (FILE*& file : g->descriptor->fallbackFiles) {
    if (file != nullptr) HB_Services_CloseFile(g->services, file);
    file = nullptr;
  }
}

// A page whose fallback failed after its list was handed to the renderer: the
// list may be consumed and refers to freed records. Nothing more is drawn on
// it and it is not rendered; its release (or the next page start) cleans up.
void giveUpPage(PM_DLGenerator* g) {
  closeFallbackFiles(g);
  PM_DLRasterManager_EndPage(g->store);
  // Clearing the attribute drops its references to records the store has just released.
  std::memset(&g->attribute, 0, sizeof(g->attribute));
  g->pageState = PM_DLPAGE_FAILED;
}

// Where the rasters of the current attribute are kept during a fallback.
struct KeptRasters {
  bool image;    // the image (with the pattern it carries)
  bool pattern;  // the current pattern on its own
};

// The fallback rasterisation: renders the list so far over the base pair into
// a new base pair, empties the list and carries on with the current attribute.
int32_t renderFallback(PM_DLGenerator* g, void*) {
  PM_PageDescriptor* d = g->descriptor;
  // Without an edge-sink set there is no chain to render into.
  if (g->edgeSinkSet == nullptr) PM_DL_FAIL(g);
  // Records how much of the last block is used, so the render reads only written objects.
  if (g->currentBlock != nullptr) g->currentBlock->used = g->fill;
  // A copy is needed because the store reset below frees the records the attribute points to.
  const PM_DLAttribute kept = g->attribute;

  // The current image and pattern go to files of their own. A pattern that is
  // current beside an image that does not carry it is kept on its own too.
  KeptRasters rasters = {
      kept.image != nullptr,
      kept.pattern != nullptr && (kept.image == nullptr || kept.image->pattern == nullptr)};
  if (rasters.image && PM_DLRasterManager_SaveImage(g->store, kept.image) != 0) PM_DL_FAIL(g);
  // When the pattern cannot be saved, the image already saved is discarded too.
  if (rasters.pattern && PM_DLRasterManager_SavePattern(g->store, kept.pattern) != 0) {
    PM_DLRasterManager_DiscardSaved(g->store);
    PM_DL_FAIL(g);
  }

  // The second file is created only if the first was, so the null test on entry 1 covers both
  // failures.
  d->fallbackFiles[0] = HB_Services_CreateTempFile(g->services);
  d->fallbackFiles[1] =
      d->fallbackFiles[0] != nullptr ? HB_Services_CreateTempFile(g->services) : nullptr;
  if (d->fallbackFiles[1] == nullptr) {
    closeFallbackFiles(g);
    PM_DLRasterManager_DiscardSaved(g->store);
    PM_DL_FAIL(g);
  }
  d->fallbackFlag = 1;
  // The same hand-over as FinishPage: the renderer reads the page raster file and the lines
  // through the descriptor.
  g->lineTable->pageRasterFile = PM_DLRasterManager_GetPageFile(g->store);
  d->lineTable = g->lineTable;
  // Renders the list over the base pair into the fallback pair; after a failure the list may be
  // consumed, so the page is given up.
  if (RND_Renderer_RenderPage(g->renderer, static_cast<ES_Distributor*>(g->edgeSinkSet), d, nullptr,
                              0, nullptr) != 0) {
    PM_DLRasterManager_DiscardSaved(g->store);
    giveUpPage(g);
    PM_DL_FAIL(g);
  }

  // The new base replaces the old one.
  closeBaseFiles(g);
  // The flags describe the list just rendered; they are kept and cleared, and ropFlag is set again
  // below when the kept attribute still draws with a ROP.
  d->ropFlagBeforeFallback = d->ropFlag;
  d->patternFlagBeforeFallback = d->patternFlag;
  d->ropFlag = 0;
  d->patternFlag = 0;
  // Ownership of the new files moves to the base entries; nulling the fallback entries keeps
  // closeFallbackFiles from closing them.
  d->baseFiles[0] = d->fallbackFiles[0];
  d->baseFiles[1] = d->fallbackFiles[1];
  d->fallbackFiles[0] = nullptr;
  d->fallbackFiles[1] = nullptr;

  // An empty list and a fresh store; the attribute and the pending spans stay.
  PM_DLGenerator_ClearList(g);
  if (PM_DLRasterManager_ResetPage(g->store) != 0) {
    PM_DLRasterManager_DiscardSaved(g->store);
    giveUpPage(g);
    PM_DL_FAIL(g);
  }
  // The old image and pattern pointers refer to freed records, so they are nulled before the
  // restored ones are filled in.
  g->attribute = kept;
  g->attribute.image = nullptr;
  g->attribute.pattern = nullptr;
  int32_t restored = 0;
  if (rasters.image) {
    restored = PM_DLRasterManager_RestoreImage(g->store, &g->attribute.image);
    // An image that carries a pattern brings it back with it; in that case rasters.pattern is
    // false and no separate pattern is restored.
    if (restored == 0) g->attribute.pattern = g->attribute.image->pattern;
  }
  if (restored == 0 && rasters.pattern) {
    restored = PM_DLRasterManager_RestorePattern(g->store, &g->attribute.pattern);
  }
  if (restored != 0) {
    // The records the attribute drew with are gone.
    PM_DLRasterManager_DiscardSaved(g->store);
    giveUpPage(g);
    PM_DL_FAIL(g);
  }
  // Rebuilds the colour field from the restored records, or from the colour word when there are
  // none.
  refreshValue(g);
  if ((kept.lineFlags & PM_LINE_ROP) != 0) d->ropFlag = 1;
  HB_Services_Trace(g->services, "PM : Fallback succeeded \n");
  return 0;
}

void lock(PM_DLGenerator* g) {
  HB_Services_Lock(g->services);
  // The flag lets unlock release only a lock actually taken and makes Fallback refuse to run while
  // set.
  g->locked = 1;
}

void unlock(PM_DLGenerator* g) {
  if (!g->locked) return;
  HB_Services_Unlock(g->services);
  g->locked = 0;
}

}  // namespace

PM_DLGenerator* PM_DLGenerator_Of(PM_Generator* handle) {
  // Any handle of another kind yields null, which every public entry turns into a status of 1.
  if (handle == nullptr || handle->kind != PM_GENERATOR_DISPLAY_LIST) return nullptr;
  return static_cast<PM_DLGenerator*>(handle->implementation);
}

PM_Generator* PM_DLGenerator_Create(HB_Services* services, RND_Renderer* renderer,
                                    void* edgeSinkSet, int32_t width, int32_t height) {
  if (services == nullptr || renderer == nullptr) return nullptr;
  if (width < 0 || height < 0 || width > PM_DLGENERATOR_MAX_SIZE ||
      height > PM_DLGENERATOR_MAX_SIZE)
    return nullptr;
  // References are 32-bit offsets from the services record at the start of the
  // display-list memory: the whole pool must lie within their reach.
  const HB_MemPool* pool = services->displayListPool;
  if (pool == nullptr) return nullptr;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(services);
  // End of the pool's data: dataStart plus total units of HB_MEM_UNIT bytes.
  const uint8_t* end = pool->dataStart + static_cast<size_t>(pool->total) * HB_MEM_UNIT;
  // Every reference is end - base or less, so this check keeps all offsets within 32 bits.
  if (end < base || static_cast<uint64_t>(end - base) > UINT32_MAX) return nullptr;

  auto* handle = static_cast<PM_Generator*>(HB_Services_AllocHigh(services, sizeof(PM_Generator)));
  if (handle == nullptr) return nullptr;
  auto* g = static_cast<PM_DLGenerator*>(HB_Services_AllocHigh(services, sizeof(PM_DLGenerator)));
  if (g == nullptr) {
    HB_Services_FreeHigh(services, handle);
    return nullptr;
  }
  // Zeroing first leaves every pointer null until assigned, which freeRecord depends on after a
  // partial failure.
  std::memset(g, 0, sizeof(*g));
  g->services = services;
  g->renderer = renderer;
  g->edgeSinkSet = edgeSinkSet;
  g->width = width;
  g->height = height;
  g->base = reinterpret_cast<uint8_t*>(services);
  g->handle = handle;
  handle->kind = PM_GENERATOR_DISPLAY_LIST;
  handle->implementation = g;
  // An 8 by 8 mask pattern over solidData, all bits set; StartAttribute fills in its colour when a
  // ROP needs a pattern and none is given.
  g->solidPattern = PM_Pattern{0, 0, 8, 8, PM_PATTERN_MASK, 0, 0, g->solidData, PM_PATTERN_NO_ID};
  std::memset(g->solidData, 0xFF, sizeof(g->solidData));

  // Every per-line array is sized by the creation height, which is why StartPage refuses taller
  // pages.
  const size_t lines = static_cast<size_t>(height);
  g->descriptor =
      static_cast<PM_PageDescriptor*>(HB_Services_AllocHigh(services, sizeof(PM_PageDescriptor)));
  g->lineTable =
      static_cast<PM_DLLineTable*>(HB_Services_AllocHigh(services, sizeof(PM_DLLineTable)));
  if (g->lineTable != nullptr) {
    g->lineTable->lineFlags = static_cast<uint8_t*>(HB_Services_AllocHigh(services, lines));
    g->lineTable->heads =
        static_cast<PM_DLRef*>(HB_Services_AllocHigh(services, lines * sizeof(PM_DLRef)));
    g->lineTable->pageRasterFile = nullptr;
  }
  g->pending.nodes = static_cast<PM_DLPendingNode*>(
      HB_Services_AllocHigh(services, lines * sizeof(PM_DLPendingNode)));
  g->pending.heads =
      static_cast<int32_t*>(HB_Services_AllocHigh(services, lines * sizeof(int32_t)));
  g->blockPool =
      PM_BlockPool_Create(services, nullptr, 0, PM_DLBLOCK_BYTES, PM_DLGENERATOR_BLOCK_LIMIT);
  g->store = PM_DLRasterManager_Create(services, width, height);
  // All allocations are checked together, and freeRecord releases whichever of them succeeded.
  if (g->descriptor == nullptr || g->lineTable == nullptr || g->lineTable->lineFlags == nullptr ||
      g->lineTable->heads == nullptr || g->pending.nodes == nullptr ||
      g->pending.heads == nullptr || g->blockPool == nullptr || g->store == nullptr) {
    freeRecord(g);
    HB_Services_FreeHigh(services, handle);
    return nullptr;
  }
  std::memset(g->descriptor, 0, sizeof(PM_PageDescriptor));
  g->descriptor->base = g->base;
  std::memset(g->lineTable->lineFlags, 0, lines);
  std::memset(g->lineTable->heads, 0, lines * sizeof(PM_DLRef));
  // A head of -1 marks an empty pending list for that line.
  for (size_t i = 0; i < lines; ++i) g->pending.heads[i] = -1;
  // A lowest above highest marks an empty pending range, so flush loops do not run.
  g->pending.lowest = height;
  g->pending.highest = -1;
  // The default handler, which SetFallbackHandler may replace.
  g->fallback = renderFallback;
  // The handle is registered as the argument, and lowMemory casts it back.
  HB_Services_SetLowMemoryHandler(services, PM_DLGENERATOR_BLOCK_LIMIT, lowMemory, handle);
  return handle;
}

int32_t PM_DLGenerator_Destroy(PM_Generator* handle) {
  PM_DLGenerator* g = PM_DLGenerator_Of(handle);
  if (g == nullptr) return 1;
  HB_Services* services = g->services;
  // Releases a lock still held from a finished page before the record goes.
  unlock(g);
  // The services must not call a handler whose generator is gone.
  HB_Services_SetLowMemoryHandler(services, PM_DLGENERATOR_BLOCK_LIMIT, nullptr, nullptr);
  // The base files are reached through the descriptor, so they are closed before freeRecord frees
  // it.
  closeBaseFiles(g);
  freeRecord(g);
  HB_Services_FreeHigh(services, handle);
  return 0;
}

void PM_DLGenerator_SetFallbackHandler(PM_DLGenerator* generator, PM_DLFallbackHandler handler,
                                       void* argument) {
  if (generator == nullptr) return;
  // A null handler makes every later Fallback call fail.
  generator->fallback = handler;
  generator->fallbackArgument = argument;
}

int32_t PM_DLGenerator_Fallback(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // Nothing to render outside a page, nothing may move while the services are
  // locked, and a fallback does not run inside another.
  if (g->pageState != PM_DLPAGE_OPEN || g->locked || g->fallbackRunning || g->fallback == nullptr)
    PM_DL_FAIL(g);
  // The flag makes any fallback requested during the handler, such as a low-memory call, fail
  // instead of recursing.
  g->fallbackRunning = 1;
  int32_t result = g->fallback(g, g->fallbackArgument);
  g->fallbackRunning = 0;
  if (result != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t PM_DLGenerator_OnLowMemory(PM_Generator* handle) {
  PM_DLGenerator* g = PM_DLGenerator_Of(handle);
  if (g == nullptr) return 1;
  // Outside an open page the list and the descriptor describe a released (or
  // given up) page: there is nothing to render, and the handler does nothing.
  if (g->pageState != PM_DLPAGE_OPEN) return 1;
  HB_Services_Trace(g->services, "PM : Exec Fallback from [PM-IF] \n");
  return PM_DLGenerator_Fallback(g);
}

void PM_DLGenerator_ClearList(PM_DLGenerator* g) {
  if (g == nullptr) return;
  // New objects restart ordering at 0; the attribute and the pending table are untouched.
  g->sequence = 0;
  const size_t lines = static_cast<size_t>(g->height);
  std::memset(g->lineTable->heads, 0, lines * sizeof(PM_DLRef));
  std::memset(g->lineTable->lineFlags, 0, lines);
  g->firstBlock = nullptr;
  g->currentBlock = nullptr;
  g->payload = nullptr;
  g->limit = 0;
  g->fill = 0;
  std::memset(&g->span, 0, sizeof(g->span));
  // Returns every block to the pool; the block pointers were cleared above so nothing refers to
  // them.
  PM_BlockPool_Reset(g->blockPool);
}

int32_t PM_DLGenerator_StartPage(PM_DLGenerator* g, int32_t width, int32_t height, int32_t pageKind,
                                 const int32_t* pixelFormat) {
  if (g == nullptr) return 1;
  // A page whose render is under way must be released first.
  if (g->pageState == PM_DLPAGE_FINISHED) PM_DL_FAIL(g);
  // Base files are closed and the store's page is ended; the record arrays are reused.
  if (g->pageState == PM_DLPAGE_OPEN || g->pageState == PM_DLPAGE_FAILED) {
    // A page that was never finished: its list and files are given up.
    closeBaseFiles(g);
    PM_DLRasterManager_EndPage(g->store);
  }
  // The state is reset before any check, so a refused start leaves no page open and an empty list.
  g->pageState = PM_DLPAGE_NONE;
  std::memset(g->descriptor, 0, sizeof(PM_PageDescriptor));
  g->descriptor->base = g->base;
  PM_DLGenerator_ClearList(g);
  std::memset(&g->attribute, 0, sizeof(g->attribute));
  // Only page kind 0 is accepted.
  if (pageKind != 0) PM_DL_FAIL(g);
  // The per-line arrays have the creation size: a larger page is refused.
  if (width < 0 || height < 0 || width > g->width || height > g->height) PM_DL_FAIL(g);
  if (pixelFormat == nullptr) PM_DL_FAIL(g);
  // Format codes 2 and 3 select RGB output and 4 ink output; any other is refused.
  switch (pixelFormat[0]) {
    case 2:
    case 3:
      g->descriptor->outputKind = PM_OUTPUT_KIND_RGB;
      break;
    case 4:
      g->descriptor->outputKind = PM_OUTPUT_KIND_INK;
      break;
    default:
      PM_DL_FAIL(g);
  }
  g->descriptor->width = width;
  g->descriptor->height = height;
  g->pageCounter++;
  g->sequence = 0;
  // The store's page is started before the pending table is reset and the page opened.
  if (PM_DLRasterManager_StartPage(g->store, width, height) != 0) PM_DL_FAIL(g);
  PM_DLGenerator_ResetPending(g);
  HB_Services_Trace(g->services, "PM : start page %2ld (w:%5ld x h:%5ld)\n",
                    static_cast<long>(g->pageCounter), static_cast<long>(width),
                    static_cast<long>(height));
  // The page opens only after every step has succeeded.
  g->pageState = PM_DLPAGE_OPEN;
  return 0;
}

int32_t PM_DLGenerator_FinishPage(PM_DLGenerator* g, PM_PageDescriptor** out) {
  if (g == nullptr) return 1;
  if (out == nullptr || g->pageState != PM_DLPAGE_OPEN) PM_DL_FAIL(g);
  // Pending spans must reach the list before it is handed over.
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  if (g->currentBlock != nullptr) g->currentBlock->used = g->fill;
  g->lineTable->pageRasterFile = PM_DLRasterManager_GetPageFile(g->store);
  g->descriptor->lineTable = g->lineTable;
  // Nothing is to be rendered into fallback files on the final render.
  g->descriptor->fallbackFiles[0] = nullptr;
  g->descriptor->fallbackFiles[1] = nullptr;
  *out = g->descriptor;
  // The services stay locked until ReleasePage; meanwhile Fallback is refused.
  lock(g);
  g->pageState = PM_DLPAGE_FINISHED;
  return 0;
}

int32_t PM_DLGenerator_ReleasePage(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // The lock is released even when no page is recorded.
  unlock(g);
  if (g->pageState == PM_DLPAGE_NONE) return 0;
  closeBaseFiles(g);
  PM_DLRasterManager_EndPage(g->store);
  // Blocks return to the pool; the line heads are cleared at the next StartPage.
  PM_BlockPool_Reset(g->blockPool);
  g->lineTable->pageRasterFile = nullptr;
  g->pageState = PM_DLPAGE_NONE;
  return 0;
}

int32_t PM_DLGenerator_StartAttribute(PM_DLGenerator* g, int32_t objectClass, uint32_t colour,
                                      const PM_Pattern* pattern, uint32_t ropWord) {
  if (g == nullptr) return 1;
  // The attribute is cleared first, so a failed start leaves objects with no class, rasters or
  // flags.
  std::memset(&g->attribute, 0, sizeof(g->attribute));
  if (g->pageState != PM_DLPAGE_OPEN) PM_DL_FAIL(g);
  // The class shares the flags' low byte with the kind: only 0-2 exist.
  if (objectClass < 0 || objectClass > static_cast<int32_t>(PM_DLCLASS_IMAGE)) PM_DL_FAIL(g);
  // When the next step would reach the last sequence, the list is rendered and emptied, and
  // numbering restarts.
  if (g->sequence + PM_DLOBJ_ORDER_STEP == PM_DLGENERATOR_LAST_SEQUENCE) {
    HB_Services_Trace(g->services, "PM : Exec Fallback from [Overflow Number of DL Objects] \n");
    if (PM_DLGenerator_Fallback(g) != 0) PM_DL_FAIL(g);
    g->sequence = 0;
  }
  g->sequence += PM_DLOBJ_ORDER_STEP;

  PM_DLAttribute& a = g->attribute;
  // Bits 16-23 of the word hold the form and the low byte the code.
  uint8_t form = static_cast<uint8_t>(ropWord >> 16);
  uint8_t code = static_cast<uint8_t>(ropWord);
  // For example, code 0xCC has equal nibbles, so it becomes the binary code 0x0C, or 12, and no
  // pattern is stored.
  if (form != 0 && (code >> 4) == (code & 0x0F)) {
    // A ternary code that does not depend on the pattern is its binary form.
    form = 0;
    code &= 0x0F;
    pattern = nullptr;
  }
  a.ropForm = form;
  a.ropCode = code;
  a.objectClass = objectClass & 0xFF;
  a.lineFlags = 0;
  PM_PageDescriptor* d = g->descriptor;
  if (form == 0 && pattern == nullptr) {
    if (d->outputKind == PM_OUTPUT_KIND_INK) {
      // Ink output accepts only code 12 for a plain colour.
      if (code != 12) PM_DL_FAIL(g);
      a.colourWord =
          PM_DL_ColourWord(static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                           static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour));
    } else {
      // For RGB output, the word's low byte holds the code instead of the colour's low byte.
      a.colourWord =
          PM_DL_ColourWord(static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                           static_cast<uint8_t>(colour >> 8), code);
    }
    a.value = a.colourWord;
    // Code 12 is the only one that does not mark the page and lines for ROP.
    if (code != 12) {
      d->ropFlag = 1;
      a.lineFlags |= PM_LINE_ROP;
    }
    return 0;
  }
  const PM_Pattern* source = pattern;
  if (source == nullptr) {
    g->solidPattern.colourA = colour;
    source = &g->solidPattern;
  }
  // A pattern record's code is applied as a binary operation with the pattern
  // as the source. A fill under a ternary code has no source of its own: the
  // pattern stands for both, which keeps result bits 0, 1, 6 and 7 of the
  // code. An image under the attribute keeps the ternary code in its record.
  uint8_t patternCode = form != 0 ? static_cast<uint8_t>((code & 3) | ((code >> 4) & 0x0C)) : code;
  // A status of 0 with a null record means the store lacked memory, so the fallback runs and the
  // store is tried once more.
  if (PM_DLRasterManager_StorePattern(g->store, source, &a.pattern, patternCode) != 0)
    PM_DL_FAIL(g);
  if (a.pattern == nullptr) {
    HB_Services_Trace(g->services, "PM : Exec Fallback from [Lack of Heap Memory (Pattern)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) PM_DL_FAIL(g);
    if (PM_DLRasterManager_StorePattern(g->store, source, &a.pattern, patternCode) != 0)
      PM_DL_FAIL(g);
    if (a.pattern == nullptr) PM_DL_FAIL(g);
  }
  refreshValue(g);
  // Any pattern not of the two-colour kind marks the page and lines.
  if (a.pattern->patternKind != PM_PATTERN_TWO_COLOUR) {
    d->patternFlag = 1;
    a.lineFlags |= PM_LINE_PATTERN;
  }
  if (form != 0 || code != 12) {
    d->ropFlag = 1;
    a.lineFlags |= PM_LINE_ROP;
  }
  return 0;
}

int32_t PM_DLGenerator_EndAttribute(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // Pending spans are written while the attribute they were drawn with is still set.
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  std::memset(&g->attribute, 0, sizeof(g->attribute));
  return 0;
}

int32_t PM_DLGenerator_NewBlock(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // After a failed get, the fallback empties the list and the pool is tried once more.
  void* unit = PM_BlockPool_Get(g->blockPool);
  if (unit == nullptr) {
    HB_Services_Trace(g->services, "PM : Exec Fallback from [Lack of Heap Memory (DL)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) PM_DL_FAIL(g);
    unit = PM_BlockPool_Get(g->blockPool);
    if (unit == nullptr) PM_DL_FAIL(g);
  }
  auto* block = static_cast<PM_DLBlock*>(unit);
  // Zeroing the header leaves previous and next null for the first or last block.
  std::memset(block, 0, PM_DLBLOCK_HEADER_BYTES);
  // After ClearList there is no current block, and this block starts the list.
  if (g->currentBlock == nullptr) {
    g->firstBlock = block;
  } else {
    block->previous = PM_DL_Ref(g->base, g->currentBlock);
    g->currentBlock->next = PM_DL_Ref(g->base, block);
    // The old block's used count is final once writing moves on.
    g->currentBlock->used = g->fill;
  }
  g->currentBlock = block;
  g->payload = block->payload;
  g->limit = PM_DLBLOCK_PAYLOAD_BYTES;
  g->fill = 0;
  // The open span object lies in the old block, so it cannot be continued.
  closeOpenSpanObject(g);
  return 0;
}

uint32_t PM_DLGenerator_ObjectFlags(const PM_DLGenerator* g, uint32_t kind, uint32_t sequence) {
  // The kind and the sequence occupy bits separate from the class, which StartAttribute keeps at 0
  // to 2; the raster bit is added when an image or a pattern is current.
  uint32_t flags = kind | sequence | static_cast<uint32_t>(g->attribute.objectClass);
  if (g->attribute.image != nullptr || g->attribute.pattern != nullptr) flags |= PM_DLOBJ_RASTER;
  return flags;
}

int32_t PM_DLGenerator_AddRun(PM_DLGenerator* g, int32_t line, int32_t x0, int32_t x1,
                              int32_t lineCount) {
  if (g == nullptr) return 1;
  if (!linesOnPage(g, line, lineCount)) PM_DL_FAIL(g);
  // Coordinates are clamped to 0..65535; a run left empty by the clamp is not an error.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, 0xFFFF);
  if (x1 < x0) return 0;
  refreshValue(g);
  PM_DLAttribute& a = g->attribute;
  // Merging is done only without a ROP, and only into the newest object on the first line.
  if ((a.lineFlags & PM_LINE_ROP) == 0) {
    PM_DLObject* newest = headOf(g, line);
    uint32_t lowByte = static_cast<uint32_t>(a.objectClass) |
                       (a.image != nullptr || a.pattern != nullptr ? PM_DLOBJ_RASTER : 0);
    // The candidate must have the same colour field, class and raster bit, a sequence at most one
    // step old and the same line count; span objects have b 0, so they never match.
    if (newest != nullptr && newest->value == a.value && (newest->flags & 0xFF) == lowByte &&
        g->sequence - (newest->flags & PM_DLOBJ_ORDER_MASK) <= PM_DLOBJ_ORDER_STEP &&
        newest->b == lineCount) {
      auto* run = reinterpret_cast<PM_DLRunPayload*>(PM_DLObject_Payload(newest));
      // Overlapping or touching runs merge: 10..20 and a new 21..30 become 10..30.
      if (x0 <= run->x1 + 1 && x1 >= run->x0 - 1) {
        run->x0 = static_cast<uint16_t>(std::min<int32_t>(x0, run->x0));
        run->x1 = static_cast<uint16_t>(std::max<int32_t>(x1, run->x1));
        // The merged object takes the current sequence, so later runs of this attribute can keep
        // merging.
        newest->flags = (newest->flags & ~PM_DLOBJ_ORDER_MASK) | g->sequence;
        closeOpenSpanObject(g);
        return 0;
      }
    }
  }
  // Single-line runs go the span path, which may use the pending table.
  if (lineCount == 1) return PM_DLGenerator_AddSpan(g, line, x0, x1);
  if (ensureRoom(g, PM_DLOBJ_RUN_BYTES) != 0) PM_DL_FAIL(g);
  PM_DLObject* object = placeObject(g, PM_DLOBJ_RUN_BYTES, line, PM_DLOBJ_RUN);
  // The count fits 16 bits because linesOnPage bounds it by the page height.
  object->b = static_cast<uint16_t>(lineCount);
  auto* run = reinterpret_cast<PM_DLRunPayload*>(PM_DLObject_Payload(object));
  run->x0 = static_cast<uint16_t>(x0);
  run->x1 = static_cast<uint16_t>(x1);
  markLines(g, line, lineCount);
  closeOpenSpanObject(g);
  return 0;
}

int32_t PM_DLGenerator_AddEdge(PM_DLGenerator* g, int32_t line, float x, float dx,
                               int32_t lineCount) {
  if (g == nullptr) return 1;
  if (!linesOnPage(g, line, lineCount)) PM_DL_FAIL(g);
  int32_t fx, fdx;
  // Each line reads the position before and after its step.
  if (!toFixed(x, &fx) || !toFixed(dx, &fdx) || !positionsFit(fx, fdx, lineCount)) PM_DL_FAIL(g);
  refreshValue(g);
  if (ensureRoom(g, PM_DLOBJ_EDGE_BYTES) != 0) PM_DL_FAIL(g);
  PM_DLObject* object = placeObject(g, PM_DLOBJ_EDGE_BYTES, line, PM_DLOBJ_EDGE);
  object->b = static_cast<uint16_t>(lineCount);
  auto* edge = reinterpret_cast<PM_DLEdgePayload*>(PM_DLObject_Payload(object));
  edge->x = fx;
  edge->dx = fdx;
  markLines(g, line, lineCount);
  closeOpenSpanObject(g);
  return 0;
}

namespace {

int32_t addTrapezoid(PM_DLGenerator* g, uint32_t kind, int32_t line, float x0, float x1, float dx0,
                     float dx1, int32_t lineCount) {
  if (g == nullptr) return 1;
  if (!linesOnPage(g, line, lineCount)) PM_DL_FAIL(g);
  int32_t f[4];
  // The last line's positions are x + (lineCount - 1) * dx, so one step fewer is checked than for
  // an edge.
  if (!toFixed(x0, &f[0]) || !toFixed(x1, &f[1]) || !toFixed(dx0, &f[2]) || !toFixed(dx1, &f[3]) ||
      !positionsFit(f[0], f[2], lineCount - 1) || !positionsFit(f[1], f[3], lineCount - 1))
    PM_DL_FAIL(g);
  refreshValue(g);
  if (ensureRoom(g, PM_DLOBJ_TRAPEZOID_BYTES) != 0) PM_DL_FAIL(g);
  PM_DLObject* object = placeObject(g, PM_DLOBJ_TRAPEZOID_BYTES, line, kind);
  object->b = static_cast<uint16_t>(lineCount);
  auto* t = reinterpret_cast<PM_DLTrapezoidPayload*>(PM_DLObject_Payload(object));
  t->x0 = f[0];
  t->x1 = f[1];
  t->dx0 = f[2];
  t->dx1 = f[3];
  markLines(g, line, lineCount);
  closeOpenSpanObject(g);
  return 0;
}

}  // namespace

int32_t PM_DLGenerator_AddTrapezoidFloor(PM_DLGenerator* g, int32_t line, float x0, float x1,
                                         float dx0, float dx1, int32_t lineCount) {
  // Both entry points differ only in the kind stored in the object's flags.
  return addTrapezoid(g, PM_DLOBJ_TRAPEZOID_FLOOR, line, x0, x1, dx0, dx1, lineCount);
}

int32_t PM_DLGenerator_AddTrapezoid(PM_DLGenerator* g, int32_t line, float x0, float x1, float dx0,
                                    float dx1, int32_t lineCount) {
  return addTrapezoid(g, PM_DLOBJ_TRAPEZOID, line, x0, x1, dx0, dx1, lineCount);
}

int32_t PM_DLGenerator_AddSpan(PM_DLGenerator* g, int32_t line, int32_t x0, int32_t x1) {
  if (g == nullptr) return 1;
  // While the pending flag is set, every span is collected in the pending table.
  if (g->pending.flag) return PM_DLGenerator_AddPendingSpan(g, line, x0, x1);
  return PM_DLGenerator_WriteSpan(g, line, x0, x1);
}

int32_t PM_DLGenerator_WriteSpan(PM_DLGenerator* g, int32_t line, int32_t x0, int32_t x1) {
  if (g == nullptr) return 1;
  if (x1 < x0) return 0;
  if (!linesOnPage(g, line, 1)) PM_DL_FAIL(g);
  // The code's coordinates are 16-bit and its widths at least 1.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, 0xFFFF);
  if (x1 < x0) return 0;
  // Room is ensured before any code byte is appended.
  if (ensureRoom(g, PM_DLOBJ_SPANS_BYTES) != 0) PM_DL_FAIL(g);
  refreshValue(g);
  // Flags go onto the span's line directly, since markLines is not used for spans.
  g->lineTable->lineFlags[line] |= g->attribute.lineFlags;
  PM_DLSpanWriter& s = g->span;
  // An open object of another colour field (an image dropped meanwhile) is not continued.
  if (s.openState != 0 && objectAt(g, s.openOffset)->value != g->attribute.value)
    closeOpenSpanObject(g);
  if (s.openState == 0) {
    startSpanObject(g, line, x0, x1);
    s.previousLine = line;
    s.previousX0 = x0;
    s.previousX1 = x1;
    return 0;
  }
  const int32_t step = line - s.previousLine;
  const int32_t dx = x0 - s.previousX0;
  const int32_t w = x1 - x0 + 1;
  PM_DLObject* object = objectAt(g, s.openOffset);

  auto remember = [&]() {
    s.previousLine = line;
    s.previousX0 = x0;
    s.previousX1 = x1;
  };

  // Identical spans one below another make a rectangle run.
  if (s.openState == 1 && step == 1 && x0 == s.previousX0 && x1 == s.previousX1 &&
      (PM_DLObject_Kind(object) == PM_DLOBJ_SPANS || object->b < 0xFFFF)) {
    if (PM_DLObject_Kind(object) == PM_DLOBJ_SPANS) {
      // The span object becomes a run of 2 lines in place, and the x0 and x1 already stored become
      // the run's.
      object->flags = PM_DLGenerator_ObjectFlags(g, PM_DLOBJ_RUN, g->sequence);
      object->a = 0;
      object->b = 2;
    } else {
      object->b++;
    }
    remember();
    return 0;
  }
  // A run object cannot take codes, so a differing span opens a new span object.
  if (PM_DLObject_Kind(object) == PM_DLOBJ_RUN) {
    startSpanObject(g, line, x0, x1);
    remember();
    return 0;
  }
  // The same code once more: a repeat count.
  if (s.repeat >= 1 && step == s.codeG && dx == s.codeDx && w == s.codeW) {
    s.repeat++;
    uint8_t* data = PM_DLObject_Payload(object);
    // Trace: repeat 2 appends count 2, repeats 3 to 7 overwrite that byte, and repeat 8 turns it
    // into the long marker followed by count 8.
    if (s.repeat == 2) {
      appendByte(g, object, 2);
      remember();
      return 0;
    }
    if (s.repeat <= 7) {
      data[object->a - 1] = static_cast<uint8_t>(s.repeat);
      remember();
      return 0;
    }
    if (s.repeat == 8) {
      data[object->a - 1] = PM_DLCODE_LONG_REPEAT;
      appendByte(g, object, 8);
      remember();
      return 0;
    }
    if (s.repeat <= PM_DLCODE_MAX_REPEAT) {
      data[object->a - 1] = static_cast<uint8_t>(s.repeat);
      remember();
      return 0;
    }
    // 256 uses: the count stays at 255 and the span is coded afresh.
    data[object->a - 2] = PM_DLCODE_LONG_REPEAT;
    data[object->a - 1] = 0xFF;
  }
  // A new code.
  s.openState++;
  // The switch keeps the open object as it is; this span and all later ones are written by the
  // next flush.
  if (step < 0) {
    // Above the previous span: the pending table puts the spans back in order.
    g->pending.lowest = g->height;
    g->pending.highest = -1;
    g->pending.used = 0;
    g->pending.flag = 1;
    remember();
    return PM_DLGenerator_AddPendingSpan(g, line, x0, x1);
  }
  uint8_t code[4];
  // Skips beyond PM_DLCODE_MAX_SKIP, and values the encoder cannot code (length 0), start a new
  // object instead.
  const int32_t length =
      step <= PM_DLCODE_MAX_SKIP ? PM_DLSpanCode_Encode(step >= 1 ? 1 : 0, dx, w, code) : 0;
  if (length == 0) {
    startSpanObject(g, line, x0, x1);
    remember();
    return 0;
  }
  // Trace: step 3 appends the skip code and 2, then the code with gap 1.
  if (step >= 2) {
    appendByte(g, object, PM_DLCODE_SKIP);
    appendByte(g, object, static_cast<uint8_t>(step - 1));
  }
  for (int32_t i = 0; i < length; ++i) appendByte(g, object, code[i]);
  s.codeG = step >= 1 ? 1 : 0;
  s.codeDx = dx;
  s.codeW = w;
  s.repeat = 1;
  remember();
  return 0;
}

int32_t PM_DLGenerator_AddPendingSpan(PM_DLGenerator* g, int32_t line, int32_t x0, int32_t x1) {
  if (g == nullptr) return 1;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, 0xFFFF);
  if (x1 < x0) return 0;
  if (!linesOnPage(g, line, 1)) PM_DL_FAIL(g);
  PM_DLPending& p = g->pending;
  // Without a ROP, a span that overlaps or touches the newest node of its line widens that node.
  if ((g->attribute.lineFlags & PM_LINE_ROP) == 0 && p.heads[line] >= 0) {
    PM_DLPendingNode& newest = p.nodes[p.heads[line]];
    if (x0 <= newest.x1 + 1 && x1 >= newest.x0 - 1) {
      newest.x0 = static_cast<uint16_t>(std::min<int32_t>(x0, newest.x0));
      newest.x1 = static_cast<uint16_t>(std::max<int32_t>(x1, newest.x1));
      return 0;
    }
  }
  // The table holds one node per page line; when full it is flushed and collecting starts again.
  if (p.used + 1 > g->height) {
    if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
    p.flag = 1;
  }
  g->lineTable->lineFlags[line] |= g->attribute.lineFlags;
  const int32_t index = p.used++;
  // Nodes are prepended, so the flush writes each line's spans newest first.
  p.nodes[index] =
      PM_DLPendingNode{p.heads[line], static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
  p.heads[line] = index;
  p.lowest = std::min(p.lowest, line);
  p.highest = std::max(p.highest, line);
  return 0;
}

int32_t PM_DLGenerator_FlushPendingSpans(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // The flushed spans start in a new object instead of continuing one written before.
  closeOpenSpanObject(g);
  PM_DLPending& p = g->pending;
  int32_t result = 0;
  if (p.flag) {
    // The spans are written with the flag cleared, so that they reach the list.
    p.flag = 0;
    // Lines are written in ascending order and stop at the first failing write.
    for (int32_t line = p.lowest; line <= p.highest && result == 0; ++line) {
      for (int32_t n = p.heads[line]; n >= 0 && result == 0; n = p.nodes[n].next)
        result = PM_DLGenerator_WriteSpan(g, line, p.nodes[n].x0, p.nodes[n].x1);
    }
    // Heads are cleared even after a failure, so the table is empty either way.
    for (int32_t line = std::max(p.lowest, 0); line <= p.highest; ++line) p.heads[line] = -1;
    p.lowest = g->height;
    p.highest = -1;
    p.used = 0;
  }
  p.flag = 0;
  // Spans written after the flush start a new object.
  closeOpenSpanObject(g);
  if (result != 0) PM_DL_FAIL(g);
  return 0;
}

void PM_DLGenerator_ResetPending(PM_DLGenerator* g) {
  if (g == nullptr) return;
  // Empties every line and the range, clears the flag and closes any open span object.
  for (int32_t line = 0; line < g->height; ++line) g->pending.heads[line] = -1;
  g->pending.lowest = g->height;
  g->pending.highest = -1;
  g->pending.used = 0;
  g->pending.flag = 0;
  closeOpenSpanObject(g);
}
