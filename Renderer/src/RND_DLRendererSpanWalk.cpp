// The span walk of the display-list renderer: the lines of a page without
// raster-operation objects, the active list, and the merge of object spans
// over a replayed base-page line.
#include <cstring>

#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_DLRendererShared.h"
#include "Renderer/src/RND_DLRendererSteppers.h"
#include "Renderer/src/RND_SpanMerger.h"
#include "services/HB_Services.h"

using namespace rnd_dl;

namespace {

// Merges the list of new objects into the list held by the active list by
// drawing order (descending or ascending); on equal order the new object goes
// first. The merged head.
PM_DLRef mergeLists(RND_DLRenderer* s, PM_DLRef active, PM_DLRef fresh, bool descending) {
  // Relinks the existing nodes rather than copying them: each node taken is appended through tail,
  // so only next fields change, and once either list runs out the rest of the other is attached
  // whole. Descending example: active orders 9, 5, 2 and new orders 7, 5 give 9, 7, 5 (new), 5
  // (old), 2. An empty active list returns the new list unchanged.
  PM_DLRef head = PM_DLREF_NONE;
  PM_DLObject* tail = nullptr;
  PM_DLRef a = active;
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
  return head;
}

// Merges objects that MergeNewestFirst left pending into the active list.
void settlePending(RND_DLRenderer* s) {
  // Pending objects are merged newest first, the order MakeSpans walks; clearing pendingNew
  // afterwards keeps the same nodes from being merged a second time.
  if (s->pendingNew == PM_DLREF_NONE) return;
  s->active = mergeLists(s, s->active, s->pendingNew, true);
  s->pendingNew = PM_DLREF_NONE;
}

// A missing PreparePattern link is handled like a failed call: both report ERR_RASTER_PREPARE and
// give 1, so callers stop at the first pattern that could not be prepared.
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
  // The band is refreshed for line y first, and earlier pending objects are settled before this
  // line's objects are activated, so pendingNew never holds objects of two lines at once.
  if (s->links->RefreshBand != nullptr && s->links->RefreshBand(s->rasterSupport, y) != 0) {
    report(s, ERR_RASTER_PREPARE);
    return 1;
  }
  settlePending(s);
  if (RND_DLRenderer_ActivateObjects(s, y, starting, colour, identity) != 0) return 1;
  if (descending) {
    s->pendingNew = starting;  // merged by the walk of the line
  } else {
    // Ascending order merges at once; the pixel path passes its starting list already reversed to
    // oldest first, which is the order this merge expects.
    s->active = mergeLists(s, s->active, starting, false);
  }
  return 0;
}

// The steps of one line of the span walk; 0, or 1 after a message.
int32_t renderLine(RND_DLRenderer* s, int32_t y, ES_SpanLine* line, bool fresh, uint8_t flags,
                   PM_DLRef starting, RND_CstParameter* colour) {
  const RND_DLRendererLinks* links = s->links;
  int32_t bpp = s->pixelFormat.bytesPerPixel;
  bool convert = colour != nullptr || !s->identity;
  // Whatever an earlier line left pending is merged first, so the reversals below act on the whole
  // active list.
  settlePending(s);
  if (flags == 0) {
    // The span walk needs the active list newest first and the pixel path oldest first;
    // activeNewestFirst records the current order, so the list is reversed only when the path
    // changes and not on every line.
    if (!s->activeNewestFirst) {
      s->active = RND_DLRenderer_ReverseList(s, s->active);
      s->activeNewestFirst = 1;
    }
    if (RND_DLRenderer_MergeNewestFirst(s, y, starting, colour, s->identity) != 0) return 1;
    // A fresh line holds only the white that PrepareLine set, so the objects' spans replace it
    // directly; a replayed line gets the objects in objectLine and is then merged with them.
    if (fresh) return RND_DLRenderer_MakeSpans(s, y, line, RND_WALK_SPAN);
    if (RND_DLRenderer_MakeSpans(s, y, &s->objectLine, RND_WALK_SPAN) != 0) return 1;
    // Conversion is needed when a colour parameter is given or when byte placement is not the
    // identity.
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
  // The new objects come newest first; reversing them here gives the oldest-first order that
  // MergeOldestFirst merges by.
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

}  // namespace

int32_t RND_DLRenderer_RenderLines(RND_DLRenderer* s, const PM_DLLineTable* lines,
                                   RND_CstParameter* colour) {
  // The white templates are set first because PrepareLine and MakeSpans fill with whiteT0 and
  // whiteT1; the list state is then reset so that nothing from an earlier page stays active.
  if (RND_DLRenderer_SetWhiteTemplates(s, colour) != 0) return 1;
  s->active = PM_DLREF_NONE;
  s->pendingNew = PM_DLREF_NONE;
  s->activeNewestFirst = 1;
  return walkLines(s, lines, LineWalkErrors{ERR_NO_LINE, ERR_PREPARE, 0, ERR_PUT_LINE},
                   [&](int32_t y, ES_SpanLine* line, bool fresh, uint8_t flags, PM_DLRef starting) {
                     return renderLine(s, y, line, fresh, flags, starting, colour);
                   });
}

int32_t RND_DLRenderer_PrepareLine(RND_DLRenderer* s, ES_SpanLine* line, int32_t* fresh) {
  int32_t count = line->spanCount;
  // The count must fit the span buffers. Zero means the base page has no content on this line, and
  // it becomes one white span over the page.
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
  // Each span must begin one past the previous end and must not end before it begins, and the last
  // span must end at pageWidth - 1. Example: with pageWidth 20, spans 0-9 and 10-19 give next 10
  // and then 20 and pass; spans 0-9 and 11-19 fail at the second span.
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
  // Its bytes were placed by the fallback pass: back to colour words.
  if (!s->baseIdentity && s->pixelFormat.bytesPerPixel == 4) {
    auto unplace = [s](uint8_t* bytes) {
      uint8_t placed[4];
      std::memcpy(placed, bytes, 4);
      // Byte k takes the byte at position baseOffsets[k] of the stored word; the & 3 keeps that
      // index within the four bytes. With offsets 3, 2, 1, 0 the four bytes come out reversed.
      for (int32_t k = 0; k < 4; ++k) bytes[k] = placed[s->baseOffsets[k] & 3];
    };
    for (int32_t i = 0; i < count; ++i) {
      ES_Span& span = line->spans[i];
      // A solid span holds one word; a literal span holds one word for each pixel from x0 to x1.
      if (!(span.flags & ES_SPAN_LITERAL)) {
        unplace(span.value.color);
        continue;
      }
      for (int32_t x = span.x0; x <= span.x1; ++x)
        unplace(span.value.pixels + static_cast<ptrdiff_t>(x - span.x0) * 4);
    }
  }
  *fresh = 0;
  return 0;
}

int32_t RND_DLRenderer_MakeSpans(RND_DLRenderer* s, int32_t y, ES_SpanLine* target,
                                 int32_t walkSelector) {
  RND_SpanMerger* merger = s->spanMerger;
  RND_SpanMerger_StartLine(merger, target->spans);
  // pixelData starts as none; offerSpanRun sets it through spanTarget when a raster object lands
  // on the line.
  target->pixelData = ES_PIXELS_NONE;
  s->spanTarget = target;
  // One walk: the objects that start on the line are spliced into the active
  // list as it is walked (newest first, on equal order the new object first),
  // and objects that end on the line are unlinked; links are written only for
  // those.
  PM_DLObject* previous = nullptr;
  PM_DLRef ref = s->active;
  // The pending list is taken over and cleared here, because this walk splices its objects into
  // the active list.
  PM_DLRef fresh = s->pendingNew;
  s->pendingNew = PM_DLREF_NONE;
  for (;;) {
    PM_DLObject* activeObject = ref != PM_DLREF_NONE ? objectAt(s, ref) : nullptr;
    PM_DLObject* freshObject = fresh != PM_DLREF_NONE ? objectAt(s, fresh) : nullptr;
    PM_DLObject* object;
    // A new object goes first when its order is at least that of the current active object, so on
    // a tie the new object comes ahead, as it does in mergeLists.
    if (freshObject != nullptr &&
        (activeObject == nullptr || orderOf(freshObject) >= orderOf(activeObject))) {
      // Spliced in before the active object.
      PM_DLRef current = fresh;
      fresh = freshObject->next;
      freshObject->next = ref;
      if (previous == nullptr) {
        s->active = current;
      } else {
        previous->next = current;
      }
      object = freshObject;
    } else if (activeObject != nullptr) {
      object = activeObject;
    } else {
      break;
    }
    // For a spliced object, next is the active object it was placed in front of, so that object is
    // still visited.
    PM_DLRef next = object->next;
    int32_t done = 0;
    int32_t result;
    // Each kind is stepped here, its runs going straight to the merger; images
    // and patterns through their own offer.
    if (object->flags & PM_DLOBJ_RASTER) {
      result = stepObject(
          object,
          [&](int32_t x0, int32_t x1) { return offerSpanRun(s, object, y, x0, x1, nullptr); },
          &done);
    } else {
      RND_SpanValue value;
      value.word = object->value;
      const uint32_t flags = object->flags & PM_DLOBJ_CLASS_MASK;
      const uint32_t kind = PM_DLObject_Kind(object);
      int32_t first, last;
      if (kind <= PM_DLOBJ_TRAPEZOID) {
        // stepOneRun gives false when the line has no run, which leaves result 0 and inserts
        // nothing; otherwise result is 1 only when insertRun fails.
        result = stepOneRun(object, kind, &first, &last, &done) &&
                 insertRun(s, value, flags, first, last) != 0;
      } else if (kind == PM_DLOBJ_SPANS) {
        result = stepRunList(
            object, [&](int32_t x0, int32_t x1) { return insertRun(s, value, flags, x0, x1); },
            &done);
      } else {
        // An unknown kind is not stepped at all and is reported as ERR_KIND below.
        result = -1;
      }
    }
    if (result < 0) {
      report(s, ERR_KIND);
      result = 1;
    }
    if (result != 0) {
      // The list stays whole: what was not walked is merged behind.
      object->next = mergeLists(s, next, fresh, true);
      return 1;
    }
    unlinkIfDone(s, object, next, done != 0, &previous);
    ref = next;
  }
  // What no object covered is white.
  RND_SpanValue white;
  // White is inserted last, over the whole page width, so it fills only where no object's run
  // already stands; the span walk uses whiteT1 and the other selector uses whiteT0.
  white.word = walkSelector == RND_WALK_SPAN ? s->whiteT1.value.word : s->whiteT0.value.word;
  if (insertRun(s, white, ES_CLASS_WHITE, 0, s->pageWidth - 1) != 0) return 1;
  int32_t count = 0;
  RND_SpanMerger_Finish(merger, &count);
  target->spanCount = count;
  s->colourMask = walkSelector == RND_WALK_SPAN ? s->spanWalkMask : s->ropWalkMask;
  if (target->pixelData == ES_PIXELS_NONE) return 0;

  // The painter of the format; a line whose raster objects are all patterns
  // (solid spans) needs none.
  RND_ImagePainter painter = nullptr;
  int32_t bytes = 4;
  // On the span walk the painter follows the pixel format: 4 bytes with type 2 or 3 gives the
  // copying painter, type 4 gives DrawImage32, and 1 byte gives DrawImage8. Every other selector
  // paints 4-byte copies.
  if (walkSelector == RND_WALK_SPAN) {
    bytes = s->pixelFormat.bytesPerPixel;
    if (bytes == 4) {
      int32_t type = s->pixelFormat.type;
      if (type == 2 || type == 3) {
        painter = s->links->DrawImage32Copy;
      } else if (type == 4) {
        painter = s->links->DrawImage32;
      } else {
        report(s, ERR_PAINTER_TYPE);
        return 1;
      }
    } else if (bytes == 1) {
      painter = s->links->DrawImage8;
    } else {
      report(s, ERR_PAINTER_BYTES);
      return 1;
    }
  } else {
    painter = s->links->DrawImage32Copy;
  }
  s->imagePainter = painter;
  for (int32_t i = 0; i < count; ++i) {
    ES_Span& span = target->spans[i];
    if (!(span.flags & ES_SPAN_LITERAL)) continue;
    // A null painter matters only when a literal span is present, so a line whose raster objects
    // were all patterns passes without one.
    if (painter == nullptr) {
      report(s, ERR_PAINTER_MISSING);
      return 1;
    }
    // Until this point a literal span's value holds its raster record; after painting it points
    // into target->pixels at x0. Example: x0 = 10 with 4 bytes per pixel gives byte offset 40.
    auto* image = reinterpret_cast<PM_DLRaster*>(span.value.pixels);
    if (painter(s, image, y, span.x0, span.x1, target->pixels, -1) != 0) {
      report(s, ERR_PAINTER_FAILED);
      return 1;
    }
    // The image's same-as-above mark is moved onto the span and cleared, so it is reported only
    // once.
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
  // Activation rewrites each object in place: a solid colour is converted by its class and then
  // byte-placed, and a raster record is prepared. The first failure returns 1 and leaves the later
  // objects of the list unactivated.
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
    // -1 is passed as the class when no colour parameter is given.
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
  // Reverses the list in place by relinking next; an empty list gives PM_DLREF_NONE.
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
  // Works in two passes. The first builds in work the object spans, with each white span replaced
  // by the base spans beneath it; the second writes them back into base, joining equal solid
  // neighbours. Base spans are only read in the first pass, so rewriting them in the second loses
  // nothing.
  int32_t n = bytesPerPixel;
  int32_t capacity = s->capacityWidth;
  ES_Span* k = work->spans;
  int32_t kc = 0;
  int32_t cursor = 0;  // first base span that may still overlap
  for (int32_t oi = 0; oi < objects->spanCount; ++oi) {
    const ES_Span& os = objects->spans[oi];
    if ((os.flags & ES_SPAN_TAG_MASK) != ES_CLASS_WHITE) {
      if (kc >= capacity) {
        report(s, ERR_BASE_OVERFLOW);
        return 1;
      }
      if (os.flags & ES_SPAN_LITERAL) {
        // Object pixels are copied into the base line's buffer at the same x, so all literal
        // pixels end up in one buffer.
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
        if (kc >= capacity) {
          report(s, ERR_BASE_OVERFLOW);
          return 1;
        }
        k[kc++] = piece;
      }
    }
    // Object spans past the last pixel of the page are ignored.
    if (os.x1 >= s->pageWidth - 1) break;
  }
  work->spanCount = kc;
  int32_t count = 0;
  bool literal = false;
  for (int32_t i = 0; i < kc;) {
    ES_Span span = k[i++];
    if (span.flags & ES_SPAN_LITERAL) {
      // Every literal span, whether it came from an object or from the base, points into
      // base->pixels at its x0.
      span.value.pixels = base->pixels + static_cast<ptrdiff_t>(span.x0) * n;
      literal = true;
    } else {
      // Solid spans with equal flags and word are joined. Example: object white 0-3 over base
      // solid A 0-9, followed by an object span 4-6 with the same flags and word A, gives one span
      // 0-6.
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
