#include "Renderer/src/RND_DLRenderer.h"

#include <cstring>

#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLObjectCheck.h"
#include "Renderer/src/RND_Error.h"
#include "Renderer/src/RND_SpanMerger.h"
#include "services/HB_Services.h"

namespace {

const char* const SOURCE = "Renderer/src/RND_DLRenderer.cpp";

// Numbers that identify each failure in the "ERR:%s,%d" report.
constexpr int32_t ERR_JOB_SETUP = 165;
constexpr int32_t ERR_JOB_PROFILES = 179;
constexpr int32_t ERR_OBJECT_CHECK = 228;
constexpr int32_t ERR_PAGE_SIZE = 229;      // page outside the capacity W x H
constexpr int32_t ERR_PAGE_RENDERED = 231;  // objects already stepped: a list renders once
constexpr int32_t ERR_PAGE_LIST = 232;      // an unknown object kind, or a list without end
constexpr int32_t ERR_PIXEL_TYPE = 399;
constexpr int32_t ERR_ROP_ON_INK = 410;
constexpr int32_t ERR_INK_TYPE = 415;
constexpr int32_t ERR_OUTPUT_KIND = 420;
constexpr int32_t ERR_COLOUR_MODEL = 466;
constexpr int32_t ERR_LAYOUT = 477;
constexpr int32_t ERR_MERGER_PAGE = 487;
constexpr int32_t ERR_RASTER_PAGE = 493;
constexpr int32_t ERR_BEGIN_PASS = 501;
constexpr int32_t ERR_WALK0 = 509;
constexpr int32_t ERR_WALK1_SETUP = 517;
constexpr int32_t ERR_WALK1 = 521;
constexpr int32_t ERR_WALK1_END = 525;
constexpr int32_t ERR_WALK2 = 533;
constexpr int32_t ERR_WALK3_SETUP = 541;
constexpr int32_t ERR_WALK3 = 545;
constexpr int32_t ERR_WALK3_END = 549;
constexpr int32_t ERR_END_PASS = 556;
constexpr int32_t ERR_MERGER_END = 560;
constexpr int32_t ERR_RASTER_END = 564;
constexpr int32_t ERR_LAYOUT_ORDER0 = 643;
constexpr int32_t ERR_LAYOUT_ORDER1 = 668;
constexpr int32_t ERR_LAYOUT_ORDER = 673;
constexpr int32_t ERR_LAYOUT_ORDER4 = 721;
constexpr int32_t ERR_LAYOUT_TYPE = 726;
constexpr int32_t ERR_LAYOUT_BYTES = 729;  // bytes per pixel that do not fit the type
constexpr int32_t ERR_LAYOUT_INK_TYPE = 741;
constexpr int32_t ERR_LAYOUT_INK_ORDER = 788;
constexpr int32_t ERR_LAYOUT_INK_BAD_TYPE = 793;
constexpr int32_t ERR_NO_LINE = 922;
constexpr int32_t ERR_PREPARE = 926;
constexpr int32_t ERR_LINE_STEP = 975;  // a step of the line failed or is not available
constexpr int32_t ERR_PUT_LINE = 980;
constexpr int32_t ERR_LINE_RANGE = 1308;
constexpr int32_t ERR_KIND = 1654;
constexpr int32_t ERR_RASTER_RECORD = 1655;   // raster object without a known record
constexpr int32_t ERR_CONVERSION = 1656;      // no colour conversion
constexpr int32_t ERR_RASTER_PREPARE = 1657;  // an image or pattern could not be prepared
constexpr int32_t ERR_PAINTER_TYPE = 1714;
constexpr int32_t ERR_PAINTER_BYTES = 1721;
constexpr int32_t ERR_PATTERN_CELLS = 2267;

constexpr uint32_t ES_CLASS_WHITE = 3;

// Pixels of a fallback pass: the display list's colour words unmoved, four
// bytes each. Three colour bytes and the spare byte last on pages of colour
// model 2; the four inks in their own order on pages of colour model 4.
constexpr ES_PixelFormat FALLBACK_RGB = {2, 4, 2, 1};
constexpr ES_PixelFormat FALLBACK_INK = {4, 4, 2, 3};

void report(const RND_DLRenderer* s, int32_t line) { RND_Error_Report(s->services, SOURCE, line); }

PM_DLObject* objectAt(const RND_DLRenderer* s, PM_DLRef ref) {
  return static_cast<PM_DLObject*>(PM_DL_Pointer(s->dlBase, ref));
}

void* recordOf(const RND_DLRenderer* s, const PM_DLObject* object) {
  return PM_DL_Pointer(s->dlBase, object->value);
}

uint32_t orderOf(const PM_DLObject* object) { return object->flags & PM_DLOBJ_ORDER_MASK; }

// Moves colour-word bytes 0-3 to their output positions.
void placeBytes(const RND_DLRenderer* s, uint8_t* bytes) {
  uint8_t in[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  for (int32_t k = 0; k < 4; ++k) bytes[s->componentOffsets[k]] = in[k];
}

int32_t positiveMod(int32_t a, int32_t m) {
  int32_t r = a % m;
  return r < 0 ? r + m : r;
}

bool allocLine(RND_DLRenderer* s, ES_SpanLine* line) {
  size_t w = static_cast<size_t>(s->capacityWidth);
  line->spanBase = static_cast<ES_Span*>(HB_Services_Alloc(s->services, sizeof(ES_Span) * w));
  line->pixelBase = static_cast<uint8_t*>(HB_Services_Alloc(s->services, 4 * w));
  line->spans = line->spanBase;
  line->pixels = line->pixelBase;
  line->spanCount = 0;
  line->pixelData = ES_PIXELS_NONE;
  line->nextAll = nullptr;
  line->nextFree = nullptr;
  return line->spanBase != nullptr && line->pixelBase != nullptr;
}

void freeLine(RND_DLRenderer* s, ES_SpanLine* line) {
  HB_Services_Free(s->services, line->spanBase);
  HB_Services_Free(s->services, line->pixelBase);
  line->spanBase = line->spans = nullptr;
  line->pixelBase = line->pixels = nullptr;
}

// The tag plane holds 16 tags per 32-bit word; the expansion of a line clears
// (32 + width) / 4 bytes, which for small widths exceeds W bytes.
size_t tagPlaneBytes(int32_t capacityWidth) {
  return (static_cast<size_t>(capacityWidth) + 16 + 7) / 8 * 8;
}

// Offers one run of an object on the span path: images and solid colours go
// into the span merger, patterns of one-byte cells through their cells.
int32_t offerSpanRun(RND_DLRenderer* s, PM_DLObject* object, int32_t y, int32_t x0, int32_t x1,
                     void*) {
  uint32_t cls = object->flags & PM_DLOBJ_CLASS_MASK;
  RND_SpanValue value;
  if (object->flags & PM_DLOBJ_RASTER) {
    auto* record = static_cast<uint8_t*>(recordOf(s, object));
    if (record == nullptr) {
      report(s, ERR_RASTER_RECORD);
      return 1;
    }
    if (record[0] == PM_DLRASTER_PATTERN) {
      return RND_DLRenderer_PatternSpans(s, reinterpret_cast<PM_DLPatternRaster*>(record), y, x0,
                                         x1, static_cast<int32_t>(cls));
    }
    if (s->spanTarget != nullptr) s->spanTarget->pixelData = ES_PIXELS_SOME;
    value.record = record;
    return RND_SpanMerger_Insert(s->spanMerger, value, PM_DLOBJ_RASTER | cls, x0, x1);
  }
  value.word = object->value;
  return RND_SpanMerger_Insert(s->spanMerger, value, cls, x0, x1);
}

// ---------------------------------------------------------------------------
// Steppers: one line of one object.

int32_t countLine(PM_DLObject* object, int32_t* done) {
  object->a = static_cast<uint16_t>(object->a + 1);
  *done = object->a >= object->b;
  return 0;
}

int32_t stepRun(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink, void* argument,
                int32_t* done) {
  PM_DLRunPayload run;
  std::memcpy(&run, PM_DLObject_Payload(object), sizeof run);
  countLine(object, done);
  return sink(s, object, y, run.x0, run.x1, argument);
}

int32_t stepEdge(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink,
                 void* argument, int32_t* done) {
  uint8_t* payload = PM_DLObject_Payload(object);
  PM_DLEdgePayload edge;
  std::memcpy(&edge, payload, sizeof edge);
  int32_t next = PM_DL_FixedAdd(edge.x, edge.dx);
  int32_t a = PM_DL_FixedPixel(edge.x);
  int32_t b = PM_DL_FixedPixel(next);
  edge.x = next;
  std::memcpy(payload, &edge, sizeof edge);
  countLine(object, done);
  return a <= b ? sink(s, object, y, a, b, argument) : sink(s, object, y, b, a, argument);
}

int32_t stepTrapezoid(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink,
                      void* argument, int32_t* done, bool roundHalf) {
  uint8_t* payload = PM_DLObject_Payload(object);
  PM_DLTrapezoidPayload t;
  std::memcpy(&t, payload, sizeof t);
  int32_t first, last;
  if (roundHalf) {
    first = PM_DL_FixedRoundHalf(t.x0);
    last = PM_DL_FixedRoundHalf(t.x1) - 1;
  } else {
    first = PM_DL_FixedPixel(t.x0);
    last = PM_DL_FixedPixel(t.x1);
  }
  t.x0 = PM_DL_FixedAdd(t.x0, t.dx0);
  t.x1 = PM_DL_FixedAdd(t.x1, t.dx1);
  std::memcpy(payload, &t, sizeof t);
  countLine(object, done);
  // Crossed edges give nothing on this line.
  return last >= first ? sink(s, object, y, first, last, argument) : 0;
}

// Kind 0x40: reads the codes of one line. a is the data length and b the read
// position; the current run stands in the first four payload bytes.
int32_t stepRunList(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink,
                    void* argument, int32_t* done) {
  uint8_t* p = PM_DLObject_Payload(object);
  PM_DLSpansPayload current;
  std::memcpy(&current, p, sizeof current);
  int32_t x0 = current.x0;
  int32_t x1 = current.x1;
  int32_t length = object->a;
  int32_t pos = object->b;
  int32_t result = 0;
  int32_t allowance = 1;
  bool runsOnLine = true;
  if (pos == 0) {
    result = sink(s, object, y, x0, x1, argument);
    pos = static_cast<int32_t>(sizeof current);
    allowance = 0;
  } else if (pos < length && p[pos] == PM_DLCODE_SKIP) {
    if (pos + 1 >= length) {
      pos = length;  // a skip pair cut short ends the list
    } else if (p[pos + 1] != 0) {
      --p[pos + 1];
      runsOnLine = false;
    } else {
      pos += 2;
    }
  }
  int32_t steps = 0;
  while (runsOnLine && result == 0 && pos < length && p[pos] != PM_DLCODE_SKIP) {
    PM_DLSpanCode code;
    int32_t size = PM_DLSpanCode_Decode(p + pos, length - pos, &code);
    if (size == 0) {
      pos = length;  // no complete code where one must stand: the list ends
      break;
    }
    if (steps + code.g > allowance) break;
    steps += code.g;
    x0 += code.dx;
    x1 = x0 + code.w - 1;
    result = sink(s, object, y, x0, x1, argument);
    // A following count byte (1-15, or 0 and a byte) repeats the code.
    int32_t q = pos + size;
    if (q < length && p[q] >= 1 && p[q] < PM_DLCODE_FIRST) {
      if (p[q] > 1) {
        --p[q];
      } else {
        pos = q + 1;
      }
    } else if (q + 1 < length && p[q] == PM_DLCODE_LONG_REPEAT) {
      if (p[q + 1] > 1) {
        --p[q + 1];
      } else {
        pos = q + 2;
      }
    } else {
      pos = q;
    }
  }
  current.x0 = static_cast<uint16_t>(x0);
  current.x1 = static_cast<uint16_t>(x1);
  std::memcpy(p, &current, sizeof current);
  object->b = static_cast<uint16_t>(pos);
  *done = pos >= length;
  return result;
}

// ---------------------------------------------------------------------------
// Lists.

// Merges the list starting with new objects into the active list by drawing
// order (descending or ascending); on equal order the new object goes first.
void mergeLists(RND_DLRenderer* s, PM_DLRef fresh, bool descending) {
  PM_DLRef head = PM_DLREF_NONE;
  PM_DLObject* tail = nullptr;
  PM_DLRef a = s->active;
  PM_DLRef b = fresh;
  auto append = [&](PM_DLRef ref) {
    if (tail == nullptr) {
      head = ref;
    } else {
      tail->next = ref;
    }
    tail = objectAt(s, ref);
  };
  while (a != PM_DLREF_NONE && b != PM_DLREF_NONE) {
    PM_DLObject* oa = objectAt(s, a);
    PM_DLObject* ob = objectAt(s, b);
    bool takeNew = descending ? orderOf(ob) >= orderOf(oa) : orderOf(ob) <= orderOf(oa);
    if (takeNew) {
      b = ob->next;
      append(PM_DL_Ref(s->dlBase, ob));
    } else {
      a = oa->next;
      append(PM_DL_Ref(s->dlBase, oa));
    }
  }
  PM_DLRef rest = a != PM_DLREF_NONE ? a : b;
  if (tail == nullptr) {
    head = rest;
  } else {
    tail->next = rest;
  }
  s->active = head;
}

int32_t preparePattern(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t cls,
                       int32_t identity) {
  if (s->links->PreparePattern == nullptr ||
      s->links->PreparePattern(s->rasterSupport, pattern, cls, identity) != 0) {
    report(s, ERR_RASTER_PREPARE);
    return 1;
  }
  return 0;
}

int32_t mergeNew(RND_DLRenderer* s, int32_t y, PM_DLRef starting, RND_CstParameter* colour,
                 int32_t identity, bool descending) {
  if (s->links->RefreshBand != nullptr && s->links->RefreshBand(s->rasterSupport, y) != 0) {
    report(s, ERR_RASTER_PREPARE);
    return 1;
  }
  if (RND_DLRenderer_ActivateObjects(s, y, starting, colour, identity) != 0) return 1;
  mergeLists(s, starting, descending);
  return 0;
}

// Makes a line safe to hand on after a failure: one white span over the page.
void neutralize(RND_DLRenderer* s, ES_SpanLine* line) {
  line->spans[0] = s->whiteT1;
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

// The steps of one line of the span walk; 0, or 1 after a message.
int32_t renderLine(RND_DLRenderer* s, int32_t y, ES_SpanLine* line, bool fresh, uint8_t flags,
                   PM_DLRef starting, RND_CstParameter* colour) {
  const RND_DLRendererLinks* links = s->links;
  int32_t bpp = s->pixelFormat.bytesPerPixel;
  bool convert = colour != nullptr || !s->identity;
  if (flags == 0) {
    if (!s->activeNewestFirst) {
      s->active = RND_DLRenderer_ReverseList(s, s->active);
      s->activeNewestFirst = 1;
    }
    if (RND_DLRenderer_MergeNewestFirst(s, y, starting, colour, s->identity) != 0) return 1;
    if (fresh) return RND_DLRenderer_MakeSpans(s, y, line, RND_WALK_SPAN);
    if (RND_DLRenderer_MakeSpans(s, y, &s->objectLine, RND_WALK_SPAN) != 0) return 1;
    if (convert) {
      if (links->ConvertLine == nullptr || links->ConvertLine(s, line, colour) != 0) {
        report(s, ERR_LINE_STEP);
        return 1;
      }
    }
    return RND_DLRenderer_MergeBaseLine(s, line, &s->objectLine, &s->workLine, bpp);
  }
  // Painted as pixels.
  if ((convert && links->ConvertLine == nullptr) || links->ExpandLine == nullptr ||
      links->PaintLine == nullptr) {
    report(s, ERR_LINE_STEP);
    return 1;
  }
  if ((convert && links->ConvertLine(s, line, colour) != 0) ||
      links->ExpandLine(s, line, bpp) != 0) {
    report(s, ERR_LINE_STEP);
    return 1;
  }
  PM_DLRef oldestFirst = RND_DLRenderer_ReverseList(s, starting);
  if (s->activeNewestFirst) {
    s->active = RND_DLRenderer_ReverseList(s, s->active);
    s->activeNewestFirst = 0;
  }
  if (RND_DLRenderer_MergeOldestFirst(s, y, oldestFirst, colour, s->identity) != 0) return 1;
  if (links->PaintLine(s, y, line, 0, RND_WALK_SPAN) != 0) {
    report(s, ERR_LINE_STEP);
    return 1;
  }
  return 0;
}

// A page is rendered once: every object must still be unstepped, of a known
// kind, and every list must end.
int32_t checkUnrendered(RND_DLRenderer* s, const PM_PageDescriptor* page) {
  const PM_DLLineTable* table = page->lineTable;
  if (table == nullptr || table->heads == nullptr) return 0;
  int64_t limit = HB_Services_GetDisplayListPoolSize(s->services) / 16 + 1;
  int64_t visited = 0;
  for (int32_t y = 0; y < page->height; ++y) {
    for (const PM_DLObject* object = objectAt(s, table->heads[y]); object != nullptr;
         object = objectAt(s, object->next)) {
      uint32_t kind = PM_DLObject_Kind(object);
      if (kind > PM_DLOBJ_SPANS || ++visited > limit) {
        report(s, ERR_PAGE_LIST);
        return 1;
      }
      bool stepped = kind == PM_DLOBJ_SPANS ? object->b != 0 : object->a != 0;
      if (stepped) {
        report(s, ERR_PAGE_RENDERED);
        return 1;
      }
    }
  }
  return 0;
}

// Walk for a final pass: 0-3, or -1 after a message.
int32_t chooseWalk(RND_DLRenderer* s, const PM_PageDescriptor* page) {
  bool rop = page->ropFlag != 0;
  int32_t type = s->pixelFormat.type;
  if (page->outputKind == PM_OUTPUT_KIND_RGB) {
    if (type == 2) return rop ? 2 : 0;
    if (type == 0 || type == 1 || type == 3 || type == 4) return rop ? 3 : 1;
    report(s, ERR_PIXEL_TYPE);
    return -1;
  }
  if (page->outputKind == PM_OUTPUT_KIND_INK) {
    if (type != 4) {
      report(s, ERR_INK_TYPE);
      return -1;
    }
    if (rop) {
      report(s, ERR_ROP_ON_INK);
      return -1;
    }
    return 0;
  }
  report(s, ERR_OUTPUT_KIND);
  return -1;
}

int32_t runWalk(RND_DLRenderer* s, int32_t walk, const PM_DLLineTable* table) {
  RND_CstParameter* colour = s->colour;
  switch (walk) {
    case 0:
      if (RND_DLRenderer_RenderLines(s, table, nullptr) != 0) {
        report(s, ERR_WALK0);
        return 1;
      }
      return 0;
    case 1:
      if (RND_CstParameter_SetUp(colour) != 0) {
        report(s, ERR_WALK1_SETUP);
        return 1;
      }
      if (RND_DLRenderer_RenderLines(s, table, colour) != 0) {
        report(s, ERR_WALK1);
        return 1;
      }
      if (RND_CstParameter_EndPage(colour) != 0) {
        report(s, ERR_WALK1_END);
        return 1;
      }
      return 0;
    case 2:
      if (s->links->RenderLinesRop == nullptr || s->links->RenderLinesRop(s, table, nullptr) != 0) {
        report(s, ERR_WALK2);
        return 1;
      }
      return 0;
    default:
      if (RND_CstParameter_SetUp(colour) != 0) {
        report(s, ERR_WALK3_SETUP);
        return 1;
      }
      if (s->links->RenderLinesRop == nullptr || s->links->RenderLinesRop(s, table, colour) != 0) {
        report(s, ERR_WALK3);
        return 1;
      }
      if (RND_CstParameter_EndPage(colour) != 0) {
        report(s, ERR_WALK3_END);
        return 1;
      }
      return 0;
  }
}

void setOffsets(RND_DLRenderer* s, int32_t o0, int32_t o1, int32_t o2, int32_t o3) {
  s->componentOffsets[0] = o0;
  s->componentOffsets[1] = o1;
  s->componentOffsets[2] = o2;
  s->componentOffsets[3] = o3;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

int32_t RND_Renderer_GetMemorySize(int32_t, int32_t) { return 0x500000; }

RND_Renderer* RND_Renderer_Create(HB_Services* services, int32_t resolutionX, int32_t resolutionY,
                                  int32_t maxWidth, int32_t maxHeight, RND_CstParameter* colour) {
  if (services == nullptr || colour == nullptr || resolutionX <= 0 || resolutionY > 1200) {
    return nullptr;
  }
  int64_t width = static_cast<int64_t>(resolutionX) + maxWidth;
  int64_t height = static_cast<int64_t>(resolutionY) + maxHeight;
  if (width < 1 || width > ES_SPANLINE_MAX_WIDTH || height > INT32_MAX) return nullptr;
  HB_Services_UseRasterArea(services);
  auto* renderer = static_cast<RND_Renderer*>(HB_Services_Alloc(services, sizeof(RND_Renderer)));
  if (renderer != nullptr) {
    renderer->services = services;
    renderer->kind = 0;
    renderer->state = RND_DLRenderer_Create(services, static_cast<int32_t>(width),
                                            static_cast<int32_t>(height), colour);
    if (renderer->state == nullptr) {
      HB_Services_Free(services, renderer);
      renderer = nullptr;
    }
  }
  HB_Services_UseDisplayListArea(services);
  return renderer;
}

int32_t RND_Renderer_Destroy(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services* services = renderer->services;
  HB_Services_UseRasterArea(services);
  RND_DLRenderer_Destroy(renderer->state);
  HB_Services_Free(services, renderer);
  HB_Services_UseDisplayListArea(services);
  return 0;
}

int32_t RND_Renderer_StartJob(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services_UseRasterArea(renderer->services);
  int32_t result = 0;
  if (RND_CstParameter_SetUp(renderer->state->colour) != 0) {
    report(renderer->state, ERR_JOB_SETUP);
    result = 1;
  }
  HB_Services_UseDisplayListArea(renderer->services);
  return result;
}

int32_t RND_Renderer_EndJob(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services_UseRasterArea(renderer->services);
  int32_t result = 0;
  if (RND_CstParameter_FreeProfiles(renderer->state->colour) != 0) {
    report(renderer->state, ERR_JOB_PROFILES);
    result = 1;
  }
  HB_Services_UseDisplayListArea(renderer->services);
  return result;
}

int32_t RND_Renderer_RenderPage(RND_Renderer* renderer, ES_Distributor* distributor,
                                PM_PageDescriptor* page, const ES_PixelFormat* pixelFormat, int32_t,
                                const int32_t* outputFiles) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services* services = renderer->services;
  if (page == nullptr) {
    report(renderer->state, ERR_OBJECT_CHECK);
    return 1;
  }
  // The untouched middle of the display-list area serves the output chain as
  // the pass's work buffer.
  HB_Services_UseDisplayListArea(services);
  void* lent = nullptr;
  int32_t lentBytes = 0;
  HB_Services_LendFreeArea(services, &lent, &lentBytes);
  HB_Services_UseRasterArea(services);
  int32_t result = RND_DLRenderer_RenderPage(renderer->state, distributor, page, pixelFormat,
                                             outputFiles, static_cast<uint8_t*>(lent), lentBytes);
  HB_Services_UseDisplayListArea(services);
  HB_Services_ReturnFreeArea(services);
  return result;
}

// ---------------------------------------------------------------------------
// State and pass.

RND_DLRenderer* RND_DLRenderer_Create(HB_Services* services, int32_t capacityWidth,
                                      int32_t capacityHeight, RND_CstParameter* colour) {
  if (services == nullptr || capacityWidth < 1 || capacityWidth > ES_SPANLINE_MAX_WIDTH) {
    return nullptr;
  }
  auto* s = static_cast<RND_DLRenderer*>(HB_Services_Alloc(services, sizeof(RND_DLRenderer)));
  if (s == nullptr) return nullptr;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->services = services;
  s->capacityWidth = capacityWidth;
  s->capacityHeight = capacityHeight;
  s->links = &RND_DLRENDERER_LINKS;
  size_t w = static_cast<size_t>(capacityWidth);
  bool ok = allocLine(s, &s->objectLine) && allocLine(s, &s->workLine);
  if (ok) {
    s->tagPlane = static_cast<uint8_t*>(HB_Services_Alloc(services, tagPlaneBytes(capacityWidth)));
    s->destinationScratch = static_cast<uint32_t*>(HB_Services_Alloc(services, 4 * w));
    s->sourceScratch = static_cast<uint32_t*>(HB_Services_Alloc(services, 4 * w));
    s->patternScratch = static_cast<uint32_t*>(HB_Services_Alloc(services, 4 * w));
    ok = s->tagPlane != nullptr && s->destinationScratch != nullptr &&
         s->sourceScratch != nullptr && s->patternScratch != nullptr;
  }
  if (ok) {
    s->spanMerger = RND_SpanMerger_Create(services, capacityWidth, capacityHeight);
    ok = s->spanMerger != nullptr;
  }
  if (ok && s->links->RasterSupportCreate != nullptr) {
    s->rasterSupport =
        s->links->RasterSupportCreate(services, colour, capacityWidth, capacityHeight);
    ok = s->rasterSupport != nullptr;
  }
  if (ok) {
    s->objectCheck = RND_DLObjectCheck_Create(services);
    ok = s->objectCheck != nullptr;
  }
  if (!ok) {
    RND_DLRenderer_Destroy(s);
    return nullptr;
  }
  RND_DLRenderer_InitTagTables(s);
  s->colour = colour;
  s->inputBytes = 4;
  s->baseFiles[0] = s->baseFiles[1] = -1;
  s->outputFiles[0] = s->outputFiles[1] = -1;
  s->callerOutputFiles[0] = s->callerOutputFiles[1] = -1;
  s->activeNewestFirst = 1;
  return s;
}

void RND_DLRenderer_Destroy(RND_DLRenderer* s) {
  if (s == nullptr) return;
  HB_Services* services = s->services;
  RND_DLObjectCheck_Destroy(s->objectCheck);
  if (s->rasterSupport != nullptr && s->links->RasterSupportDestroy != nullptr) {
    s->links->RasterSupportDestroy(s->rasterSupport);
  }
  RND_SpanMerger_Destroy(s->spanMerger);
  HB_Services_Free(services, s->patternScratch);
  HB_Services_Free(services, s->sourceScratch);
  HB_Services_Free(services, s->destinationScratch);
  HB_Services_Free(services, s->tagPlane);
  freeLine(s, &s->workLine);
  freeLine(s, &s->objectLine);
  HB_Services_Free(services, s);
}

void RND_DLRenderer_InitTagTables(RND_DLRenderer* s) {
  for (int32_t k = 0; k < 16; ++k) {
    s->rightMasks[k] = k == 15 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (2 * (k + 1)));
    s->leftMasks[k] = 0xFFFFFFFFu >> (2 * k);
  }
  s->classFill[0] = 0x00000000u;
  s->classFill[1] = 0x55555555u;
  s->classFill[2] = 0xAAAAAAAAu;
  s->classFill[3] = 0xFFFFFFFFu;
  s->tagMask = 3;
  s->bitsPerTag = 2;
  s->bitsPerWord = 32;
  s->tagsPerWord = 16;
  s->tagsPerByte = 4;
  s->classCount = 4;
}

int32_t RND_DLRenderer_RenderPage(RND_DLRenderer* s, ES_Distributor* distributor,
                                  PM_PageDescriptor* page, const ES_PixelFormat* pixelFormat,
                                  const int32_t* outputFiles, uint8_t* workBuffer,
                                  int64_t workBytes) {
  int32_t leastX[RND_BOUND_ENTRIES], firstLine[RND_BOUND_ENTRIES];
  int32_t greatestX[RND_BOUND_ENTRIES], lastLine[RND_BOUND_ENTRIES];
  if (RND_DLObjectCheck_Check(s->objectCheck, page, 2, 0, leastX, firstLine, greatestX, lastLine) !=
      0) {
    report(s, ERR_OBJECT_CHECK);
    return 1;
  }
  if (page->width < 1 || page->width > s->capacityWidth || page->height < 0 ||
      page->height > s->capacityHeight) {
    report(s, ERR_PAGE_SIZE);
    return 1;
  }
  s->dlBase = page->base;
  if (checkUnrendered(s, page) != 0) return 1;

  s->distributor = distributor;
  s->pageWidth = page->width;
  s->pageHeight = page->height;
  bool fallback = page->fallbackFiles[0] != nullptr;
  if (!fallback) {
    if (pixelFormat == nullptr) {
      report(s, ERR_PIXEL_TYPE);
      return 1;
    }
    s->pixelFormat = *pixelFormat;
    s->callerOutputFiles[0] = outputFiles != nullptr ? outputFiles[0] : -1;
    s->callerOutputFiles[1] = outputFiles != nullptr ? outputFiles[1] : -1;
  }
  s->fallbackPass = fallback ? 1 : 0;
  for (int32_t i = 0; i < 2; ++i) {
    s->baseFiles[i] = page->baseFiles[i] != nullptr
                          ? HB_Services_FileNumber(s->services, page->baseFiles[i])
                          : -1;
    if (fallback) {
      s->outputFiles[i] = page->fallbackFiles[i] != nullptr
                              ? HB_Services_FileNumber(s->services, page->fallbackFiles[i])
                              : -1;
    } else {
      s->outputFiles[i] = s->callerOutputFiles[i];
    }
  }
  int32_t walk;
  if (fallback) {
    walk = page->ropFlag != 0 ? 2 : 0;
    s->pixelFormat = page->outputKind == PM_OUTPUT_KIND_INK ? FALLBACK_INK : FALLBACK_RGB;
  } else {
    walk = chooseWalk(s, page);
    if (walk < 0) return 1;
  }
  if (page->outputKind == PM_OUTPUT_KIND_RGB) {
    s->colourModel = RND_MODEL_RGB;
  } else if (page->outputKind == PM_OUTPUT_KIND_INK) {
    s->colourModel = RND_MODEL_INK;
  } else {
    report(s, ERR_COLOUR_MODEL);
    return 1;
  }
  s->pageHadFallback = page->fallbackFlag == 1;
  if (RND_DLRenderer_SetOutputFormat(s, &s->pixelFormat) != 0) {
    report(s, ERR_LAYOUT);
    return 1;
  }
  HB_Services_Trace(
      s->services, "RND : type %ld, w %ld, h %ld, colorspace %d, bytes %d, order %d \n",
      static_cast<long>(walk), static_cast<long>(s->pageWidth), static_cast<long>(s->pageHeight),
      static_cast<int>(s->pixelFormat.type), static_cast<int>(s->pixelFormat.bytesPerPixel),
      static_cast<int>(s->pixelFormat.order));
  s->sameAboveDetection = fallback ? 0 : 1;
  if (RND_SpanMerger_StartPage(s->spanMerger, s->pageWidth, s->pageHeight) != 0) {
    report(s, ERR_MERGER_PAGE);
    return 1;
  }
  const PM_DLLineTable* table = page->lineTable;
  if (s->links->RasterSupportStartPage != nullptr &&
      s->links->RasterSupportStartPage(s->rasterSupport, s->pageWidth, s->pageHeight,
                                       s->componentOffsets, s->pixelFormat.bytesPerPixel,
                                       table != nullptr ? table->pageRasterFile : nullptr) != 0) {
    report(s, ERR_RASTER_PAGE);
    return 1;
  }
  if (s->links->BeginPass == nullptr ||
      s->links->BeginPass(distributor, s->fallbackPass, workBuffer, workBytes, s->pageWidth,
                          s->pageHeight, &s->pixelFormat, s->baseFiles, s->outputFiles, 0) != 0) {
    report(s, ERR_BEGIN_PASS);
    return 1;
  }
  if (runWalk(s, walk, table) != 0) {
    // The pass is ended on every path so that the chain lets go of the page.
    s->links->EndPass(distributor);
    return 1;
  }
  if (s->links->EndPass(distributor) != 0) {
    report(s, ERR_END_PASS);
    return 1;
  }
  if (RND_SpanMerger_EndPage(s->spanMerger) != 0) {
    report(s, ERR_MERGER_END);
    return 1;
  }
  if (s->links->RasterSupportEndPage != nullptr &&
      s->links->RasterSupportEndPage(s->rasterSupport) != 0) {
    report(s, ERR_RASTER_END);
    return 1;
  }
  return 0;
}

int32_t RND_DLRenderer_SetOutputFormat(RND_DLRenderer* s, const ES_PixelFormat* format) {
  int32_t type = format->type;
  int32_t order = format->order;
  int32_t placement = format->fourthByte;
  if (s->colourModel == RND_MODEL_RGB) {
    s->ropWalkMask = 0x00FFFFFFu;
    if (type == 0 || type == 1) {
      setOffsets(s, 0, 1, 2, 3);
      s->spanWalkMask = type == 0 ? 0x000000FFu : 0xFFFFFF00u;
      s->dual = 1;
    } else if (type == 2 || type == 3) {
      if (order == 0) {
        if (placement == 1) {
          setOffsets(s, 3, 2, 1, 0);
          s->spanWalkMask = 0xFFFFFF00u;
        } else if (placement == 2) {
          setOffsets(s, 2, 1, 0, 3);
          s->spanWalkMask = 0x00FFFFFFu;
        } else {
          report(s, ERR_LAYOUT_ORDER0);
          return 1;
        }
      } else if (order == 1) {
        if (placement == 1) {
          setOffsets(s, 1, 2, 3, 0);
          s->spanWalkMask = 0xFFFFFF00u;
        } else if (placement == 2) {
          setOffsets(s, 0, 1, 2, 3);
          s->spanWalkMask = 0x00FFFFFFu;
        } else {
          report(s, ERR_LAYOUT_ORDER1);
          return 1;
        }
      } else {
        report(s, ERR_LAYOUT_ORDER);
        return 1;
      }
      s->dual = 0;
    } else if (type == 4) {
      switch (order) {
        case 0:
          setOffsets(s, 3, 2, 1, 0);
          break;
        case 1:
          setOffsets(s, 1, 2, 3, 0);
          break;
        case 2:
          setOffsets(s, 0, 1, 2, 3);
          break;
        case 3:
          setOffsets(s, 0, 3, 2, 1);
          break;
        default:
          report(s, ERR_LAYOUT_ORDER4);
          return 1;
      }
      s->spanWalkMask = 0xFFFFFFFFu;
      s->dual = 0;
    } else {
      report(s, ERR_LAYOUT_TYPE);
      return 1;
    }
  } else if (s->colourModel == RND_MODEL_INK) {
    s->ropWalkMask = 0xFFFFFFFFu;
    if (type == 4) {
      switch (order) {
        case 0:
        case 1:
          setOffsets(s, 3, 2, 1, 0);
          break;
        case 2:
          setOffsets(s, 0, 3, 2, 1);
          break;
        case 3:
          setOffsets(s, 0, 1, 2, 3);
          break;
        default:
          report(s, ERR_LAYOUT_INK_ORDER);
          return 1;
      }
      s->spanWalkMask = 0xFFFFFFFFu;
      s->dual = 0;
    } else if (type >= 0 && type <= 3) {
      report(s, ERR_LAYOUT_INK_TYPE);
      return 1;
    } else {
      report(s, ERR_LAYOUT_INK_BAD_TYPE);
      return 1;
    }
  } else {
    return 0;
  }
  // Painters and merges move 1 byte per pixel for one-component types and 4
  // for the others; any other count would run past the line buffers.
  int32_t bytes = type <= 1 ? 1 : 4;
  if (format->bytesPerPixel != bytes) {
    report(s, ERR_LAYOUT_BYTES);
    return 1;
  }
  s->identity = s->componentOffsets[0] == 0 && s->componentOffsets[1] == 1 &&
                s->componentOffsets[2] == 2 && s->componentOffsets[3] == 3;
  static const uint8_t dualTable[16] = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};
  std::memcpy(s->dualTable, dualTable, sizeof dualTable);
  return 0;
}

int32_t RND_DLRenderer_SetWhiteTemplates(RND_DLRenderer* s, RND_CstParameter* colour) {
  ES_Span& t0 = s->whiteT0;
  t0.flags = ES_CLASS_WHITE;
  t0.x0 = 0;
  t0.x1 = static_cast<int16_t>(s->pageWidth - 1);
  t0.value.pixels = nullptr;
  if (s->colourModel == RND_MODEL_RGB) {
    t0.value.color[0] = t0.value.color[1] = t0.value.color[2] = 255;
    t0.value.color[3] = 0;
  }
  s->whiteT1 = t0;
  if (colour != nullptr) {
    if (s->links->ConvertPixel == nullptr) {
      report(s, ERR_CONVERSION);
      return 1;
    }
    s->links->ConvertPixel(colour, s->whiteT1.value.color, 0);
  }
  if (!s->identity) placeBytes(s, s->whiteT1.value.color);
  return 0;
}

// ---------------------------------------------------------------------------
// Span walk.

int32_t RND_DLRenderer_RenderLines(RND_DLRenderer* s, const PM_DLLineTable* lines,
                                   RND_CstParameter* colour) {
  if (RND_DLRenderer_SetWhiteTemplates(s, colour) != 0) return 1;
  s->active = PM_DLREF_NONE;
  s->activeNewestFirst = 1;
  const RND_DLRendererLinks* links = s->links;
  if (s->pageHeight > 0 && (links->GetLine == nullptr || links->PutLine == nullptr)) {
    report(s, ERR_NO_LINE);
    return 1;
  }
  for (int32_t y = 0; y < s->pageHeight; ++y) {
    ES_SpanLine* line = links->GetLine(s->distributor);
    if (line == nullptr) {
      report(s, ERR_NO_LINE);
      return 1;
    }
    int32_t fresh = 0;
    if (RND_DLRenderer_PrepareLine(s, line, &fresh) != 0) {
      report(s, ERR_PREPARE);
      neutralize(s, line);
      links->PutLine(s->distributor);
      return 1;
    }
    uint8_t flags = lines != nullptr && lines->lineFlags != nullptr ? lines->lineFlags[y] : 0;
    PM_DLRef starting =
        lines != nullptr && lines->heads != nullptr ? lines->heads[y] : PM_DLREF_NONE;
    if (renderLine(s, y, line, fresh != 0, flags, starting, colour) != 0) {
      // A half-built line is not handed on as if it were the page: the page
      // fails, and the line goes back through the chain as plain white.
      neutralize(s, line);
      links->PutLine(s->distributor);
      return 1;
    }
    if (links->PutLine(s->distributor) != 0) {
      report(s, ERR_PUT_LINE);
      return 1;
    }
  }
  return 0;
}

int32_t RND_DLRenderer_PrepareLine(RND_DLRenderer* s, ES_SpanLine* line, int32_t* fresh) {
  int32_t count = line->spanCount;
  if (count < 0 || count > s->capacityWidth) {
    report(s, ERR_LINE_RANGE);
    return 1;
  }
  if (count == 0) {
    line->spans[0] = s->whiteT0;
    line->spanCount = 1;
    line->pixelData = ES_PIXELS_NONE;
    *fresh = 1;
    return 0;
  }
  // A replayed base-page line must cover the page contiguously.
  int32_t next = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& span = line->spans[i];
    if (span.x0 != next || span.x1 < span.x0) {
      report(s, ERR_LINE_RANGE);
      return 1;
    }
    next = span.x1 + 1;
  }
  if (next != s->pageWidth) {
    report(s, ERR_LINE_RANGE);
    return 1;
  }
  *fresh = 0;
  return 0;
}

int32_t RND_DLRenderer_MakeSpans(RND_DLRenderer* s, int32_t y, ES_SpanLine* target,
                                 int32_t walkSelector) {
  RND_SpanMerger_StartLine(s->spanMerger, target->spans);
  target->pixelData = ES_PIXELS_NONE;
  s->spanTarget = target;
  PM_DLObject* previous = nullptr;
  PM_DLRef ref = s->active;
  while (ref != PM_DLREF_NONE) {
    PM_DLObject* object = objectAt(s, ref);
    PM_DLRef next = object->next;
    int32_t done = 0;
    int32_t result;
    switch (PM_DLObject_Kind(object)) {
      case PM_DLOBJ_RUN:
        result = RND_DLRenderer_SpanRun(s, y, object, &done);
        break;
      case PM_DLOBJ_EDGE:
        result = RND_DLRenderer_SpanEdge(s, y, object, &done);
        break;
      case PM_DLOBJ_TRAPEZOID_FLOOR:
        result = RND_DLRenderer_SpanTrapezoidFloor(s, y, object, &done);
        break;
      case PM_DLOBJ_TRAPEZOID:
        result = RND_DLRenderer_SpanTrapezoidRound(s, y, object, &done);
        break;
      case PM_DLOBJ_SPANS:
        result = RND_DLRenderer_SpanRunList(s, y, object, &done);
        break;
      default:
        report(s, ERR_KIND);
        return 1;
    }
    if (result != 0) return 1;
    if (done) {
      if (previous == nullptr) {
        s->active = next;
      } else {
        previous->next = next;
      }
    } else {
      previous = object;
    }
    ref = next;
  }
  // What no object covered is white.
  RND_SpanValue white;
  white.word = walkSelector == RND_WALK_SPAN ? s->whiteT1.value.word : s->whiteT0.value.word;
  if (RND_SpanMerger_Insert(s->spanMerger, white, ES_CLASS_WHITE, 0, s->pageWidth - 1) != 0) {
    return 1;
  }
  int32_t count = 0;
  RND_SpanMerger_Finish(s->spanMerger, &count);
  target->spanCount = count;
  s->colourMask = walkSelector == RND_WALK_SPAN ? s->spanWalkMask : s->ropWalkMask;
  if (target->pixelData == ES_PIXELS_NONE) return 0;

  RND_ImagePainter painter = nullptr;
  int32_t bytes = 4;
  if (walkSelector == RND_WALK_SPAN) {
    bytes = s->pixelFormat.bytesPerPixel;
    if (bytes == 4) {
      int32_t type = s->pixelFormat.type;
      if (type == 2 || type == 3) {
        painter = s->links->DrawImage32Copy;
      } else if (type == 4) {
        painter = s->links->DrawImage32;
      }
      if (painter == nullptr) {
        report(s, ERR_PAINTER_TYPE);
        return 1;
      }
    } else if (bytes == 1) {
      painter = s->links->DrawImage8;
      if (painter == nullptr) {
        report(s, ERR_PAINTER_BYTES);
        return 1;
      }
    } else {
      report(s, ERR_PAINTER_BYTES);
      return 1;
    }
  } else {
    painter = s->links->DrawImage32Copy;
    if (painter == nullptr) {
      report(s, ERR_PAINTER_TYPE);
      return 1;
    }
  }
  s->imagePainter = painter;
  for (int32_t i = 0; i < count; ++i) {
    ES_Span& span = target->spans[i];
    if (!(span.flags & ES_SPAN_LITERAL)) continue;
    auto* image = reinterpret_cast<PM_DLRaster*>(span.value.pixels);
    if (painter(s, image, y, span.x0, span.x1, target->pixels, -1) != 0) {
      report(s, ERR_PAINTER_TYPE);
      return 1;
    }
    if (image->sameAsAbove == 1) {
      span.flags |= ES_SPAN_SAME_ABOVE;
      image->sameAsAbove = 0;
    }
    span.value.pixels = target->pixels + static_cast<ptrdiff_t>(span.x0) * bytes;
  }
  return 0;
}

int32_t RND_DLRenderer_MergeNewestFirst(RND_DLRenderer* s, int32_t y, PM_DLRef starting,
                                        RND_CstParameter* colour, int32_t identity) {
  return mergeNew(s, y, starting, colour, identity, true);
}

int32_t RND_DLRenderer_MergeOldestFirst(RND_DLRenderer* s, int32_t y, PM_DLRef starting,
                                        RND_CstParameter* colour, int32_t identity) {
  return mergeNew(s, y, starting, colour, identity, false);
}

int32_t RND_DLRenderer_ActivateObjects(RND_DLRenderer* s, int32_t y, PM_DLRef starting,
                                       RND_CstParameter* colour, int32_t identity) {
  for (PM_DLObject* object = objectAt(s, starting); object != nullptr;
       object = objectAt(s, object->next)) {
    int32_t cls = static_cast<int32_t>(object->flags & PM_DLOBJ_CLASS_MASK);
    if (!(object->flags & PM_DLOBJ_RASTER)) {
      auto* bytes = reinterpret_cast<uint8_t*>(&object->value);
      if (colour != nullptr) {
        if (s->links->ConvertPixel == nullptr) {
          report(s, ERR_CONVERSION);
          return 1;
        }
        s->links->ConvertPixel(colour, bytes, cls);
      }
      if (!identity) placeBytes(s, bytes);
      continue;
    }
    auto* record = static_cast<uint8_t*>(recordOf(s, object));
    int32_t recordClass = colour != nullptr ? cls : -1;
    if (record != nullptr && record[0] == PM_DLRASTER_PATTERN) {
      if (preparePattern(s, reinterpret_cast<PM_DLPatternRaster*>(record), recordClass, identity) !=
          0) {
        return 1;
      }
    } else if (record != nullptr && record[0] == PM_DLRASTER_IMAGE) {
      auto* image = reinterpret_cast<PM_DLRaster*>(record);
      if (s->links->StartImage == nullptr ||
          s->links->StartImage(s->rasterSupport, image, y, recordClass, identity) != 0) {
        report(s, ERR_RASTER_PREPARE);
        return 1;
      }
      if (image->pattern != nullptr &&
          preparePattern(s, image->pattern, recordClass, identity) != 0) {
        return 1;
      }
    } else {
      report(s, ERR_RASTER_RECORD);
      return 1;
    }
  }
  return 0;
}

PM_DLRef RND_DLRenderer_ReverseList(RND_DLRenderer* s, PM_DLRef head) {
  PM_DLRef reversed = PM_DLREF_NONE;
  while (head != PM_DLREF_NONE) {
    PM_DLObject* object = objectAt(s, head);
    PM_DLRef next = object->next;
    object->next = reversed;
    reversed = head;
    head = next;
  }
  return reversed;
}

int32_t RND_DLRenderer_MergeBaseLine(RND_DLRenderer* s, ES_SpanLine* base, ES_SpanLine* objects,
                                     ES_SpanLine* work, int32_t bytesPerPixel) {
  int32_t n = bytesPerPixel;
  int32_t capacity = s->capacityWidth;
  ES_Span* k = work->spans;
  int32_t kc = 0;
  int32_t cursor = 0;  // first base span that may still overlap
  for (int32_t oi = 0; oi < objects->spanCount; ++oi) {
    const ES_Span& os = objects->spans[oi];
    if ((os.flags & ES_SPAN_TAG_MASK) != ES_CLASS_WHITE) {
      if (kc >= capacity) return 1;
      if (os.flags & ES_SPAN_LITERAL) {
        std::memcpy(base->pixels + static_cast<ptrdiff_t>(os.x0) * n,
                    objects->pixels + static_cast<ptrdiff_t>(os.x0) * n,
                    static_cast<size_t>(os.x1 - os.x0 + 1) * n);
      }
      k[kc++] = os;
    } else {
      // Nothing drawn here: the base line shows through.
      while (cursor < base->spanCount && base->spans[cursor].x1 < os.x0) ++cursor;
      for (int32_t j = cursor; j < base->spanCount && base->spans[j].x0 <= os.x1; ++j) {
        ES_Span piece = base->spans[j];
        if (piece.x0 < os.x0) piece.x0 = os.x0;
        if (piece.x1 > os.x1) piece.x1 = os.x1;
        if (piece.x0 > piece.x1) continue;
        if (kc >= capacity) return 1;
        k[kc++] = piece;
      }
    }
    if (os.x1 >= s->pageWidth - 1) break;
  }
  work->spanCount = kc;
  int32_t count = 0;
  bool literal = false;
  for (int32_t i = 0; i < kc;) {
    ES_Span span = k[i++];
    if (span.flags & ES_SPAN_LITERAL) {
      span.value.pixels = base->pixels + static_cast<ptrdiff_t>(span.x0) * n;
      literal = true;
    } else {
      while (i < kc && k[i].flags == span.flags && k[i].value.word == span.value.word) {
        span.x1 = k[i++].x1;
      }
    }
    base->spans[count++] = span;
  }
  base->spanCount = count;
  base->pixelData = literal ? ES_PIXELS_SOME : ES_PIXELS_NONE;
  return 0;
}

int32_t RND_DLRenderer_StepObject(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                  RND_RunSink sink, void* argument, int32_t* done) {
  switch (PM_DLObject_Kind(object)) {
    case PM_DLOBJ_RUN:
      return stepRun(s, y, object, sink, argument, done);
    case PM_DLOBJ_EDGE:
      return stepEdge(s, y, object, sink, argument, done);
    case PM_DLOBJ_TRAPEZOID_FLOOR:
      return stepTrapezoid(s, y, object, sink, argument, done, false);
    case PM_DLOBJ_TRAPEZOID:
      return stepTrapezoid(s, y, object, sink, argument, done, true);
    case PM_DLOBJ_SPANS:
      return stepRunList(s, y, object, sink, argument, done);
    default:
      report(s, ERR_KIND);
      return 1;
  }
}

namespace {
int32_t spanStep(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done, uint32_t kind) {
  if (PM_DLObject_Kind(object) != kind) {
    report(s, ERR_KIND);
    return 1;
  }
  return RND_DLRenderer_StepObject(s, y, object, offerSpanRun, nullptr, done);
}
}  // namespace

int32_t RND_DLRenderer_SpanRun(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_RUN);
}

int32_t RND_DLRenderer_SpanEdge(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_EDGE);
}

int32_t RND_DLRenderer_SpanTrapezoidFloor(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                          int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_TRAPEZOID_FLOOR);
}

int32_t RND_DLRenderer_SpanTrapezoidRound(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                          int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_TRAPEZOID);
}

int32_t RND_DLRenderer_SpanRunList(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                   int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_SPANS);
}

int32_t RND_DLRenderer_PatternSpans(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y,
                                    int32_t x0, int32_t x1, int32_t cls) {
  int32_t pw = pattern->width;
  int32_t ph = pattern->height;
  // Colour cells are painted as pixels, never as spans.
  if (pattern->patternKind > PM_PATTERN_TWO_COLOUR || pw == 0 || ph == 0 ||
      pattern->cells == nullptr) {
    report(s, ERR_PATTERN_CELLS);
    return 1;
  }
  if (x0 < 0) x0 = 0;
  if (x1 > s->pageWidth - 1) x1 = s->pageWidth - 1;
  if (x0 > x1) return 0;
  const uint8_t* row =
      pattern->cells + static_cast<ptrdiff_t>(positiveMod(y - pattern->originY, ph)) * pw;
  int32_t column = positiveMod(x0 - pattern->originX, pw);
  RND_SpanValue first, second;
  std::memcpy(&first.word, pattern->colourA, 4);
  std::memcpy(&second.word, pattern->colourB, 4);
  uint32_t flags = static_cast<uint32_t>(cls) & PM_DLOBJ_CLASS_MASK;
  int32_t x = x0;
  while (x <= x1) {
    bool set = row[column] == 0xFF;
    int32_t start = x;
    do {
      ++x;
      if (++column == pw) column = 0;
    } while (x <= x1 && (row[column] == 0xFF) == set);
    if (set) {
      if (RND_SpanMerger_Insert(s->spanMerger, first, flags, start, x - 1) != 0) return 1;
    } else if (pattern->patternKind == PM_PATTERN_TWO_COLOUR) {
      if (RND_SpanMerger_Insert(s->spanMerger, second, flags, start, x - 1) != 0) return 1;
    }
  }
  return 0;
}
