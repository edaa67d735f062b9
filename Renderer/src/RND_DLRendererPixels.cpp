// The pixel path of the display-list renderer (lines painted as pixels, with
// the tag plane from which their spans are rebuilt) and the raster-operation
// walk over pages that hold non-copy raster-operation objects.
#include <cstring>

#include "Renderer/src/RND_CstConvert.h"
#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_DLRendererShared.h"
#include "Renderer/src/RND_Painters.h"
#include "Renderer/src/RND_RopKernels.h"

using namespace rnd_dl;

namespace {

// Paints one run of an object with the line's painter triple.
int32_t paintRun(RND_DLRenderer* s, PM_DLObject* object, int32_t y, int32_t x0, int32_t x1,
                 void* argument) {
  // Clips the run to the page. For example, a run from -10 to -2 becomes 0 to -2, and since x1 is
  // then below x0 it paints nothing and still counts as success.
  if (x0 < 0) x0 = 0;
  if (x1 > s->pageWidth - 1) x1 = s->pageWidth - 1;
  if (x1 < x0) return 0;
  // The opaque argument is the line's pixel buffer, passed through RND_DLRenderer_StepObject by
  // paintStep.
  auto* pixels = static_cast<uint8_t*>(argument);
  int32_t cls = static_cast<int32_t>(object->flags & PM_DLOBJ_CLASS_MASK);
  int32_t result;
  if (object->flags & PM_DLOBJ_RASTER) {
    // A raster object's value is a display-list reference to its record. The record's first byte
    // tells a pattern from an image and so picks which of the line's painters runs.
    auto* record = static_cast<uint8_t*>(recordOf(s, object));
    if (record == nullptr) {
      report(s, ERR_RASTER_RECORD);
      return 1;
    }
    if (record[0] == PM_DLRASTER_PATTERN) {
      result = s->patternPainter(s, reinterpret_cast<PM_DLPatternRaster*>(record), y, x0, x1,
                                 pixels, cls);
    } else {
      result = s->imagePainter(s, reinterpret_cast<PM_DLRaster*>(record), y, x0, x1, pixels, cls);
    }
  } else {
    // A solid object carries its colour word directly in value.
    result = s->solidPainter(s, object->value, y, x0, x1, pixels, cls);
  }
  // The painter's nonzero result is passed back unchanged after the message, so the step that
  // called paintRun sees the failure too.
  if (result != 0) report(s, ERR_PAINTER);
  return result;
}

// Rejects an object whose kind differs from the caller's, so each of the five public paint
// functions accepts only its own kind. It then hands paintRun and the pixel buffer to
// RND_DLRenderer_StepObject, whose done flag PaintLine uses to unlink the object.
int32_t paintStep(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done, uint8_t* pixels,
                  uint32_t kind) {
  if (PM_DLObject_Kind(object) != kind) {
    report(s, ERR_PAINT_KIND);
    return 1;
  }
  return RND_DLRenderer_StepObject(s, y, object, paintRun, pixels, done);
}

// Expands the spans of a line into n-byte pixels at their x and writes their
// classes into the tag plane, which starts as class 3 everywhere; 4-byte
// pixels are masked with `mask`. Every span becomes literal.
void expandSpans(RND_DLRenderer* s, ES_SpanLine* line, int32_t n, uint32_t mask) {
  // Every 2-bit tag becomes 3. The byte count is a quarter of the width plus 8 bytes of slack. For
  // example, a width of 100 clears 33 bytes, which covers words 0 to 6 that
  // RND_DLRenderer_SpansFromTags reads for pixels 0 to 99.
  std::memset(s->tagPlane, 0xFF, static_cast<size_t>(32 + s->pageWidth) / 4);
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& span = line->spans[i];
    int32_t x0 = span.x0, x1 = span.x1;
    // at is where the span's first pixel belongs in the line buffer, n bytes per pixel from x = 0.
    uint8_t* at = line->pixels + static_cast<ptrdiff_t>(x0) * n;
    size_t bytes = static_cast<size_t>(x1 - x0 + 1) * n;
    if (span.flags & ES_SPAN_LITERAL) {
      // A literal span may already point at its own place. Otherwise memmove is used, since its
      // source can lie in the same buffer.
      if (span.value.pixels != at) std::memmove(at, span.value.pixels, bytes);
      // Only 4-byte pixels with a mask other than all ones are masked; ExpandLine always passes
      // all ones.
      if (n == 4 && mask != 0xFFFFFFFFu) {
        for (int32_t x = x0; x <= x1; ++x) {
          uint8_t* p = line->pixels + 4 * static_cast<ptrdiff_t>(x);
          uint32_t word;
          std::memcpy(&word, p, 4);
          word &= mask;
          std::memcpy(p, &word, 4);
        }
      }
    } else if (n == 4) {
      // A colour span's masked word is repeated over every pixel of x0 to x1.
      uint32_t word = span.value.word & mask;
      for (int32_t x = x0; x <= x1; ++x)
        std::memcpy(line->pixels + 4 * static_cast<ptrdiff_t>(x), &word, 4);
    } else {
      // In 1-byte pixels a colour span fills with its first colour byte.
      std::memset(at, span.value.color[0], bytes);
    }
    // The span keeps its class but now points at its expanded pixels. The class also goes into the
    // tag plane over x0 to x1, where later painting and the span rebuild read it.
    uint32_t cls = span.flags & ES_SPAN_TAG_MASK;
    span.flags = cls | ES_SPAN_LITERAL;
    span.value.pixels = at;
    RND_Tag_Write(s, x0, x1, static_cast<int32_t>(cls));
  }
}

// One line of the raster-operation walk; 0, or 1 after a message.
int32_t renderRopLine(RND_DLRenderer* s, int32_t y, ES_SpanLine* line, bool fresh, uint8_t flags,
                      PM_DLRef starting, RND_CstParameter* colour) {
  // Objects left pending by a line that failed; never after a good line.
  if (s->pendingNew != PM_DLREF_NONE) return 1;
  // A line without flags is built as spans. The merge wants the active list newest first, so the
  // list is reversed only when it is held the other way, and activeNewestFirst records each
  // reversal.
  if (flags == 0) {
    if (!s->activeNewestFirst) {
      s->active = RND_DLRenderer_ReverseList(s, s->active);
      s->activeNewestFirst = 1;
    }
    if (RND_DLRenderer_MergeNewestFirst(s, y, starting, nullptr, 1) != 0) return 1;
    // A fresh line receives the spans directly. Otherwise the objects' spans are made in
    // objectLine and merged with the line's existing spans through workLine.
    if (fresh) {
      if (RND_DLRenderer_MakeSpans(s, y, line, RND_WALK_ROP) != 0) return 1;
    } else if (RND_DLRenderer_MakeSpans(s, y, &s->objectLine, RND_WALK_ROP) != 0 ||
               RND_DLRenderer_MergeBaseLine(s, line, &s->objectLine, &s->workLine, 4) != 0) {
      return 1;
    }
  } else {
    // Pixels keep only their colour bytes, so that an operation byte (of a
    // solid colour, or of a replayed base line) never reads as a change.
    expandSpans(s, line, 4, s->ropWalkMask);
    // Painting wants the objects oldest first. So the objects starting on y are reversed, and the
    // active list is turned oldest first if it is not already.
    PM_DLRef oldestFirst = RND_DLRenderer_ReverseList(s, starting);
    if (s->activeNewestFirst) {
      s->active = RND_DLRenderer_ReverseList(s, s->active);
      s->activeNewestFirst = 0;
    }
    if (RND_DLRenderer_MergeOldestFirst(s, y, oldestFirst, nullptr, 1) != 0) return 1;
    // The PM_LINE_ROP flag picks the raster-operation painters in PaintLine over the copy
    // painters.
    if (RND_DLRenderer_PaintLine(s, y, line, (flags & PM_LINE_ROP) != 0, RND_WALK_ROP) != 0)
      return 1;
  }
  // Both branches end by converting the finished line to the output layout.
  return RND_DLRenderer_ConvertLine(s, line, colour);
}

}  // namespace

int32_t RND_DLRenderer_RenderLinesRop(RND_DLRenderer* s, const PM_DLLineTable* lines,
                                      RND_CstParameter* colour) {
  // Each page's walk starts with no active or pending objects and with the newest-first order that
  // the flagless branch of renderRopLine expects. Because ERR_ROP_STEP is nonzero, a failed step
  // gets that message in addition to the step's own.
  if (RND_DLRenderer_SetWhiteTemplates(s, colour) != 0) return 1;
  s->active = PM_DLREF_NONE;
  s->pendingNew = PM_DLREF_NONE;
  s->activeNewestFirst = 1;
  return walkLines(s, lines,
                   LineWalkErrors{ERR_ROP_NO_LINE, ERR_ROP_PREPARE, ERR_ROP_STEP, ERR_ROP_PUT_LINE},
                   [&](int32_t y, ES_SpanLine* line, bool fresh, uint8_t flags, PM_DLRef starting) {
                     return renderRopLine(s, y, line, fresh, flags, starting, colour);
                   });
}

int32_t RND_DLRenderer_ExpandLine(RND_DLRenderer* s, ES_SpanLine* line, int32_t bytesPerPixel) {
  // Only 4-byte and 1-byte pixels can be expanded. The all-ones mask keeps every byte of 4-byte
  // colours.
  if (bytesPerPixel != 4 && bytesPerPixel != 1) {
    report(s, ERR_EXPAND_BYTES);
    return 1;
  }
  expandSpans(s, line, bytesPerPixel, 0xFFFFFFFFu);
  return 0;
}

int32_t RND_DLRenderer_PaintLine(RND_DLRenderer* s, int32_t y, ES_SpanLine* line, int32_t ropLine,
                                 int32_t walkSelector) {
  // The raster-operation walk always paints 4-byte pixels; only the span walk takes the size from
  // the pixel format.
  int32_t bytes = 4;
  // On the span walk, raster-operation lines are refused. Painters are then chosen by format:
  // 4-byte types 2 and 3 use the copy painters with a masked solid fill, type 4 uses the plain
  // 32-bit painters, and 1-byte pixels use the 8-bit ones. Any other combination fails.
  if (walkSelector == RND_WALK_SPAN) {
    s->colourMask = s->spanWalkMask;
    if (ropLine) {
      report(s, ERR_PAINT_ROP_LINE);
      return 1;
    }
    bytes = s->pixelFormat.bytesPerPixel;
    int32_t type = s->pixelFormat.type;
    if (bytes == 4 && (type == 2 || type == 3)) {
      s->imagePainter = RND_DrawImage32Copy;
      s->patternPainter = RND_DrawPattern32Copy;
      s->solidPainter = RND_FillSolidMasked32;
    } else if (bytes == 4 && type == 4) {
      s->imagePainter = RND_DrawImage32;
      s->patternPainter = RND_DrawPattern32;
      s->solidPainter = RND_FillSolid32;
    } else if (bytes == 4) {
      report(s, ERR_PAINT_TYPE);
      return 1;
    } else if (bytes == 1) {
      s->imagePainter = RND_DrawImage8;
      s->patternPainter = RND_DrawPattern8;
      s->solidPainter = RND_FillSolid8;
    } else {
      report(s, ERR_PAINT_BYTES);
      return 1;
    }
  } else {
    // The raster-operation walk uses its own mask, with raster-operation painters on flagged lines
    // and copy painters on the rest.
    s->colourMask = s->ropWalkMask;
    if (ropLine) {
      s->imagePainter = RND_RopImage32;
      s->patternPainter = RND_RopPattern32;
      s->solidPainter = RND_RopSolid32;
    } else {
      s->imagePainter = RND_DrawImage32Copy;
      s->patternPainter = RND_DrawPattern32Copy;
      s->solidPainter = RND_FillSolidMasked32;
    }
  }
  // Painted runs never carry the same-as-above mark.
  int32_t detection = s->sameAboveDetection;
  s->sameAboveDetection = 0;
  int32_t result = 0;
  PM_DLObject* previous = nullptr;
  PM_DLRef ref = s->active;
  // next is read before the step, so the walk goes on from the right object even when the step
  // unlinks this one.
  while (ref != PM_DLREF_NONE) {
    PM_DLObject* object = objectAt(s, ref);
    PM_DLRef next = object->next;
    int32_t done = 0;
    switch (PM_DLObject_Kind(object)) {
      case PM_DLOBJ_RUN:
        result = RND_DLRenderer_PaintRun(s, y, object, &done, line->pixels);
        break;
      case PM_DLOBJ_EDGE:
        result = RND_DLRenderer_PaintEdge(s, y, object, &done, line->pixels);
        break;
      case PM_DLOBJ_TRAPEZOID_FLOOR:
        result = RND_DLRenderer_PaintTrapezoidFloor(s, y, object, &done, line->pixels);
        break;
      case PM_DLOBJ_TRAPEZOID:
        result = RND_DLRenderer_PaintTrapezoidRound(s, y, object, &done, line->pixels);
        break;
      case PM_DLOBJ_SPANS:
        result = RND_DLRenderer_PaintRunList(s, y, object, &done, line->pixels);
        break;
      default:
        report(s, ERR_PAINT_KIND);
        result = 1;
        break;
    }
    // A failing object stops the walk, and it and every later object stay linked.
    if (result != 0) break;
    unlinkIfDone(s, object, next, done != 0, &previous);
    ref = next;
  }
  s->sameAboveDetection = detection;
  if (result != 0) return 1;
  // After a good walk every pixel of the line is valid, and its spans are rebuilt from the tag
  // plane at the byte size chosen above.
  line->pixelData = ES_PIXELS_ALL;
  return RND_DLRenderer_SpansFromTags(s, line, bytes);
}

// Each of these five entry points only pins the object kind that paintStep insists on.
int32_t RND_DLRenderer_PaintRun(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done,
                                uint8_t* pixels) {
  return paintStep(s, y, object, done, pixels, PM_DLOBJ_RUN);
}

int32_t RND_DLRenderer_PaintEdge(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done,
                                 uint8_t* pixels) {
  return paintStep(s, y, object, done, pixels, PM_DLOBJ_EDGE);
}

int32_t RND_DLRenderer_PaintTrapezoidFloor(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                           int32_t* done, uint8_t* pixels) {
  return paintStep(s, y, object, done, pixels, PM_DLOBJ_TRAPEZOID_FLOOR);
}

int32_t RND_DLRenderer_PaintTrapezoidRound(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                           int32_t* done, uint8_t* pixels) {
  return paintStep(s, y, object, done, pixels, PM_DLOBJ_TRAPEZOID);
}

int32_t RND_DLRenderer_PaintRunList(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                    int32_t* done, uint8_t* pixels) {
  return paintStep(s, y, object, done, pixels, PM_DLOBJ_SPANS);
}

// Rebuilds the line's spans as literal runs of equal tag class, pointing into the line's pixels at
// n bytes per pixel. Pixel 16w + k is read from bits 31-2k and 30-2k of tag word w. For example,
// with a width of 20, pixels 0 to 17 of class 3 and 18 to 19 of class 1 give the spans [0,17] and
// [18,19].
int32_t RND_DLRenderer_SpansFromTags(RND_DLRenderer* s, ES_SpanLine* line, int32_t n) {
  const auto* words = reinterpret_cast<const uint32_t*>(s->tagPlane);
  const int32_t width = s->pageWidth;
  int32_t count = 0;
  int32_t start = 0;
  int32_t current = -1;
  auto emit = [&](int32_t end) {
    ES_Span& span = line->spans[count++];
    span.flags = static_cast<uint32_t>(current) | ES_SPAN_LITERAL;
    span.x0 = static_cast<int16_t>(start);
    span.x1 = static_cast<int16_t>(end);
    span.value.pixels = line->pixels + static_cast<ptrdiff_t>(start) * n;
  };
  auto take = [&](int32_t x, int32_t cls) {
    if (cls == current) return;
    // A change of class closes the open run at x - 1 and opens a new one at x.
    if (current >= 0) emit(x - 1);
    current = cls;
    start = x;
  };
  const int32_t whole = width / 16;
  for (int32_t w = 0; w < whole; ++w) {
    uint32_t word = words[w];
    // A word equal to s->classFill for the class in its low two bits is taken as one class for all
    // 16 pixels, with a single take.
    if (word == s->classFill[word & 3]) {
      take(16 * w, static_cast<int32_t>(word & 3));
      continue;
    }
    for (int32_t k = 0; k < 16; ++k)
      take(16 * w + k, static_cast<int32_t>((word >> (30 - 2 * k)) & 3));
  }
  // The last width % 16 pixels come from the partial word. For example, a width of 100 gives whole
  // = 6 words for pixels 0 to 95, then pixels 96 to 99 from word 6.
  for (int32_t k = 0; k < width % 16; ++k)
    take(16 * whole + k, static_cast<int32_t>((words[whole] >> (30 - 2 * k)) & 3));
  // The open run ends at the last pixel. A width of 0 leaves no spans, and span ends are stored as
  // int16_t.
  if (current >= 0) emit(width - 1);
  line->spanCount = count;
  return 0;
}

int32_t RND_DLRenderer_ConvertLine(RND_DLRenderer* s, ES_SpanLine* line, RND_CstParameter* colour) {
  // With no conversion and an identity layout, the spans are already in output form.
  if (colour == nullptr && s->identity) return 0;
  const int32_t n = s->pixelFormat.bytesPerPixel;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& span = line->spans[i];
    int32_t cls = static_cast<int32_t>(span.flags & ES_SPAN_TAG_MASK);
    // A colour span is converted in place for its class, and its bytes are moved to their output
    // positions unless the layout is the identity.
    if (!(span.flags & ES_SPAN_LITERAL)) {
      if (colour != nullptr) RND_Cst_ConvertPixel(colour, span.value.color, cls);
      if (!s->identity) placeBytes(s, span.value.color);
      continue;
    }
    uint8_t* from = span.value.pixels;
    // A literal span's 4-byte pixels are read component by component. They are written back at the
    // span's own x with n bytes per pixel, using the layout's component offsets for 4 bytes and
    // byte 0 for 1 byte.
    uint8_t* to = line->pixels + static_cast<ptrdiff_t>(span.x0) * n;
    uint8_t* src[4] = {from, from + 1, from + 2, from + 3};
    uint8_t* dst[4];
    for (int32_t k = 0; k < 4; ++k) dst[k] = to + (n == 1 ? 0 : s->componentOffsets[k]);
    int32_t count = span.x1 - span.x0 + 1;
    RND_ColorRun in{4, 4, count, src};
    RND_ColorRun out{static_cast<int16_t>(n), static_cast<int16_t>(n), count, dst};
    // With a conversion the run goes through RND_Cst_ConvertRun for its class; without one, its
    // components are only copied.
    int32_t failed = colour != nullptr ? RND_Cst_ConvertRun(colour, &in, &out, cls)
                                       : RND_DLRenderer_CopyComponents(s, &in, &out);
    if (failed != 0) {
      report(s, ERR_CONVERT_LINE);
      return 1;
    }
    // The span now points at its output pixels.
    span.value.pixels = to;
  }
  return 0;
}

int32_t RND_DLRenderer_CopyComponents(RND_DLRenderer* s, const RND_ColorRun* source,
                                      const RND_ColorRun* destination) {
  // RND_ColorRun_Copy reports success as true, and a false result becomes the ERR_COPY_COMPONENTS
  // message and 1.
  if (RND_ColorRun_Copy(source, destination)) return 0;
  report(s, ERR_COPY_COMPONENTS);
  return 1;
}
