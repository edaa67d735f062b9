/*
 * Builds test payloads for the Imager's recorded commands: IMGT_MakeCommand makes a command of one
 * kind through the IMG_Command_* constructors, and IMGT_CallDirect makes the matching operation
 * call straight on a filter. Both go through commandOrCall, so for the same kind and variant the
 * two forms get the same arguments. The variant shifts float coordinates and picks counts and
 * modes, so different variants give different payloads. Buffers come from the job context's pool,
 * filled with a byte pattern from a seed; whether they are freed here depends on the kind, the
 * form and the hand-over flag.
 */
#include "doubles/IMGT_CommandStream.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"

// Zero bytes gives nullptr without allocating, and so does a failed allocation. Byte i is seed*37
// + i*11 + 1 cut to 8 bits; for seed 2 the first bytes are 75, 86, 97.
void* IMGT_PoolBuffer(IMG_JobContext* context, size_t bytes, int32_t seed) {
  if (bytes == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(HB_Services_Alloc(context->services, bytes));
  if (p == nullptr) return nullptr;
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(seed * 37 + i * 11 + 1);
  return p;
}

namespace {

// The variant is added to the base, so variant 3 with base 10 gives 13.
float f(int32_t variant, float base) { return base + static_cast<float>(variant); }

IMG_FloatPoint point(int32_t variant, float x, float y) { return {f(variant, x), f(variant, y)}; }

// For a non-negative variant the count runs 3 to 6; variant 5 gives 3 + 1 = 4.
uint16_t n(int32_t variant) { return static_cast<uint16_t>(3 + variant % 4); }

template <class T>
T* buffer(IMG_JobContext* c, size_t count, int32_t seed) {
  // The element count is scaled to bytes, so a count of 0 gives nullptr.
  return static_cast<T*>(IMGT_PoolBuffer(c, count * sizeof(T), seed));
}

void freeBuffer(IMG_JobContext* c, void* p) {
  // Null buffers are skipped, so a failed or empty allocation needs no check by callers.
  if (p != nullptr) HB_Services_Free(c->services, p);
}

}  // namespace

IMG_ImageParameter IMGT_ImageRecord(int32_t variant) {
  IMG_ImageParameter p{};
  p.x = f(variant, 10);
  p.y = 20;
  p.a = 4;
  p.d = 4;
  p.width = 4;
  p.bytesPerRow = 12;
  p.height = 2;
  p.colorSpace = 2;
  p.order = 1;
  p.depth = 8;
  p.imageSize = 24;
  p.paletteEntries = 2;
  p.paletteByteSize = 6;
  p.widen = 1;
  p.ratioX = 1;
  p.ratioY = 1;
  return p;
}

IMG_ImageMaskParameter IMGT_MaskRecord(int32_t variant) {
  IMG_ImageMaskParameter p{};
  p.x = f(variant, 5);
  p.a = 8;
  p.d = 8;
  p.width = 8;
  p.height = 3;
  p.dataSize = 3;
  p.polarity = 1;
  p.flag = 1;
  return p;
}

IMG_HatchPatternRecord IMGT_HatchRecord(int32_t variant) {
  IMG_HatchPatternRecord r{};
  r.startX = f(variant, 1);
  r.foregroundColorSpace = 3;
  r.backgroundColorSpace = 1;
  r.foregroundColor[0] = static_cast<uint8_t>(variant);
  r.backgroundColor[0] = 200;
  r.transparency = 1;
  r.polarity = 1;
  r.hatch = 2;
  r.patternId = 7;
  return r;
}

IMG_MaskPatternRecord IMGT_MaskPatternRecord(int32_t variant) {
  IMG_MaskPatternRecord r{};
  r.startX = f(variant, 2);
  r.width = 8;
  r.height = 4;
  r.byteCount = 4;
  r.foregroundColorSpace = 3;
  r.backgroundColorSpace = 3;
  r.backgroundColor[0] = r.backgroundColor[1] = r.backgroundColor[2] = 255;
  r.transparency = 1;
  r.polarity = 1;
  r.patternId = 9;
  return r;
}

IMG_RasterPatternRecord IMGT_RasterPatternRecord(int32_t variant) {
  IMG_RasterPatternRecord r{};
  r.startX = f(variant, 3);
  r.width = 2;
  r.height = 2;
  r.size = 12;
  r.colorSpace = 0;
  r.order = 1;
  r.depth = 8;
  r.patternId = 11;
  return r;
}

namespace {

// What one kind gave: the command made, or the result of the direct call.
struct Outcome {
  IMG_Command* command;
  int32_t result;
};
// made leaves result 0 and called leaves command nullptr; each public entry point reads only the
// field its form fills.
Outcome made(IMG_Command* command) { return {command, 0}; }
Outcome called(int32_t result) { return {nullptr, result}; }
// The command made; the buffers it was given but not handed (it copied them)
// are freed.
template <class... B>
Outcome madeFrom(IMG_JobContext* c, IMG_Command* command, int32_t handOver, B*... buffers) {
  // With handOver zero the command copied the data, so the fold frees every buffer in order;
  // otherwise the buffers stay with the command.
  if (handOver == 0) (freeBuffer(c, buffers), ...);
  return made(command);
}

// A pattern record with its bits as the direct call gives it: handed over,
// with no pattern id yet.
template <class Record>
Record* handedOn(Record& r) {
  // The record is marked as handed over and its pattern id is zeroed, as the direct call receives
  // it.
  r.handedOver = 1;
  r.patternId = 0;
  return &r;
}

// The command of the kind for the variant (filter NULL) or the call it replays
// as, made directly on the filter: both forms of a kind take the one payload.
Outcome commandOrCall(IMG_CommandFilter* t, IMG_JobContext* c, uint16_t kind, int32_t v,
                      int32_t handOver, uint8_t drawn) {
  // For variant 2, p1 is (3,4) and p2 is (32,42).
  const IMG_FloatPoint p1 = point(v, 1, 2), p2 = point(v, 30, 40);
  const uint16_t count = n(v);
  // A null filter selects the make form; otherwise o holds the filter's operations for the direct
  // call.
  const IMG_CommandFilterOperations* o = t != nullptr ? &t->operations : nullptr;
  switch (kind) {
    case IMG_COMMAND_DRAW_LINE: {
      // The points buffer is passed on in both forms and is not freed here.
      auto* points = buffer<IMG_FloatPoint>(c, count, v);
      return o ? called(o->DrawLine(t, count, points))
               : made(IMG_Command_DrawLine(c, count, points));
    }
    case IMG_COMMAND_DRAW_SCANLINE: {
      auto* points = buffer<IMG_FloatPoint>(c, count, v);
      // Seed v+1 gives the widths different bytes from the points.
      auto* widths = buffer<int16_t>(c, count, v + 1);
      return o ? called(o->DrawScanline(t, count, points, widths))
               : made(IMG_Command_DrawScanline(c, count, points, widths));
    }
    case IMG_COMMAND_DRAW_RECTANGLE:
      return o ? called(o->DrawRectangle(t, &p1, &p2, v % 2))
               : made(IMG_Command_DrawRectangle(c, &p1, &p2, v % 2));
    case IMG_COMMAND_DRAW_RECTANGLE_SET: {
      // a, b and h hold m entries and x and w hold count entries, each with its own seed from v to
      // v+4.
      const uint16_t m = 2;
      auto *a = buffer<uint16_t>(c, m, v), *b = buffer<uint16_t>(c, m, v + 1);
      auto *h = buffer<int32_t>(c, m, v + 2), *x = buffer<int32_t>(c, count, v + 3);
      auto* w = buffer<int32_t>(c, count, v + 4);
      // The direct call passes 1 as its last argument, and none of the five buffers is freed here.
      if (o) return called(o->DrawRectangleSet(t, count, m, f(v, 0.5f), a, b, h, x, w, 1));
      return madeFrom(
          c, IMG_Command_DrawRectangleSet(c, count, m, f(v, 0.5f), a, b, h, x, w, handOver),
          handOver, a, b, h, x, w);
    }
    case IMG_COMMAND_ELLIPSE:
      // The command takes drawn as an argument, while the direct form uses it to choose between
      // the draw and add-path operations.
      if (!o) return made(IMG_Command_Ellipse(c, &p1, 5, f(v, 6), 0, 90, v % 3, drawn));
      return called(drawn ? o->DrawEllipse(t, &p1, 5, f(v, 6), 0, 90, v % 3)
                          : o->AddEllipsePath(t, &p1, 5, f(v, 6), 0, 90, v % 3));
    case IMG_COMMAND_CIRCLE:
      if (!o) return made(IMG_Command_Circle(c, &p1, f(v, 7), 10, 20, v % 3, drawn));
      return called(drawn ? o->DrawCircle(t, &p1, f(v, 7), 10, 20, v % 3)
                          : o->AddCirclePath(t, &p1, f(v, 7), 10, 20, v % 3));
    case IMG_COMMAND_ROUND_RECTANGLE:
      if (!o) return made(IMG_Command_RoundRectangle(c, &p1, &p2, 2, f(v, 3), drawn));
      return called(drawn ? o->DrawRoundRectangle(t, &p1, &p2, 2, f(v, 3))
                          : o->AddRoundRectanglePath(t, &p1, &p2, 2, f(v, 3)));
    case IMG_COMMAND_BEZIER: {
      // The buffer holds 3 * count points, so count 3 gives 9; only the draw form also takes p2 as
      // the start point.
      auto* points = buffer<IMG_FloatPoint>(c, 3u * count, v);
      if (!o) return made(IMG_Command_Bezier(c, &p2, points, count, drawn));
      return called(drawn ? o->DrawBezier(t, &p2, points, count)
                          : o->AddBezierPath(t, points, count));
    }
    case IMG_COMMAND_DRAW_IMAGE: {
      IMG_ImageParameter r = IMGT_ImageRecord(v);
      // 6 and 24 bytes match paletteByteSize and imageSize in IMGT_ImageRecord.
      auto* palette = static_cast<uint8_t*>(IMGT_PoolBuffer(c, 6, v));
      auto* image = static_cast<uint8_t*>(IMGT_PoolBuffer(c, 24, v + 1));
      if (o) {
        // Only the direct form sets the record's ownership flags; the command form passes handOver
        // instead.
        r.ownsData = r.ownsPalette = 1;
        return called(o->DrawImage(t, &r, nullptr, palette, image, nullptr));
      }
      return madeFrom(c, IMG_Command_DrawImage(c, &r, nullptr, palette, image, handOver),
                      handOver, palette, image);
    }
    case IMG_COMMAND_DRAW_IMAGE_MASK: {
      IMG_ImageMaskParameter r = IMGT_MaskRecord(v);
      // 3 bytes match the dataSize of IMGT_MaskRecord.
      auto* bits = static_cast<uint8_t*>(IMGT_PoolBuffer(c, 3, v));
      if (o) {
        // bitsTravel is set only for the direct call.
        r.bitsTravel = 1;
        return called(o->DrawImageMask(t, &r, bits));
      }
      return madeFrom(c, IMG_Command_DrawImageMask(c, &r, bits, handOver), handOver, bits);
    }
    case IMG_COMMAND_INIT_PATH:
      return o ? called(o->InitPath(t)) : made(IMG_Command_InitPath(c));
    case IMG_COMMAND_MOVE_POINT:
      return o ? called(o->MovePoint(t, &p1)) : made(IMG_Command_MovePoint(c, &p1));
    case IMG_COMMAND_ADD_RECTANGLE_PATH:
      return o ? called(o->AddRectanglePath(t, &p2)) : made(IMG_Command_AddRectanglePath(c, &p2));
    case IMG_COMMAND_ADD_LINE_PATH: {
      auto* points = buffer<IMG_FloatPoint>(c, count, v);
      if (!o) return made(IMG_Command_AddLinePath(c, points, count));
      const int32_t r = o->AddLinePath(t, points, count);
      // The direct form frees the points once the call returns, while the command form leaves them
      // with the command.
      freeBuffer(c, points);
      return called(r);
    }
    case IMG_COMMAND_CLOSE_PATH:
      return o ? called(o->ClosePath(t)) : made(IMG_Command_ClosePath(c));
    case IMG_COMMAND_DRAW_PATH:
      return o ? called(o->DrawPath(t)) : made(IMG_Command_DrawPath(c));
    case IMG_COMMAND_INIT_CLIP:
      return o ? called(o->InitClip(t)) : made(IMG_Command_InitClip(c));
    case IMG_COMMAND_SET_RECTANGLE_CLIP:
      return o ? called(o->SetRectangleClip(t, 1 + v % 2, &p1, &p2))
               : made(IMG_Command_SetRectangleClip(c, 1 + v % 2, &p1, &p2));
    case IMG_COMMAND_CLIP_PATH:
      return o ? called(o->ClipPath(t, 1 + v % 2)) : made(IMG_Command_ClipPath(c, 1 + v % 2));
    case IMG_COMMAND_SET_SOLID_COLOR: {
      // The first colour byte takes the variant, so each variant gives a different colour.
      const IMG_SolidColorRecord colour = {{static_cast<uint8_t>(v), 20, 30}};
      return o ? called(o->SetSolidColor(t, v % 3, 3, &colour))
               : made(IMG_Command_SetSolidColor(c, v % 3, 3, &colour));
    }
    case IMG_COMMAND_SET_HATCH_PATTERN: {
      IMG_HatchPatternRecord r = IMGT_HatchRecord(v);
      if (!o) return made(IMG_Command_SetHatchPattern(c, v % 3, &r));
      // The direct form zeroes the pattern id; this kind has no buffer to hand over.
      r.patternId = 0;
      return called(o->SetHatchPattern(t, v % 3, &r));
    }
    case IMG_COMMAND_SET_MASK_PATTERN: {
      IMG_MaskPatternRecord r = IMGT_MaskPatternRecord(v);
      // 4 bytes match the byteCount of IMGT_MaskPatternRecord.
      auto* bits = static_cast<uint8_t*>(IMGT_PoolBuffer(c, 4, v));
      if (o) return called(o->SetMaskPattern(t, v % 3, handedOn(r), bits));
      return madeFrom(c, IMG_Command_SetMaskPattern(c, v % 3, &r, bits, handOver), handOver,
                      bits);
    }
    case IMG_COMMAND_SET_RASTER_PATTERN: {
      IMG_RasterPatternRecord r = IMGT_RasterPatternRecord(v);
      // 12 bytes match the size of IMGT_RasterPatternRecord.
      auto* bits = static_cast<uint8_t*>(IMGT_PoolBuffer(c, 12, v));
      if (o) return called(o->SetRasterPattern(t, v % 3, handedOn(r), bits));
      // The constructor takes no hand-over argument, and the 0 given here makes madeFrom free the
      // bits.
      return madeFrom(c, IMG_Command_SetRasterPattern(c, v % 3, &r, bits), 0, bits);  // copied
    }
    case IMG_COMMAND_SET_FILL_RULE:
      return o ? called(o->SetFillMode(t, v % 2)) : made(IMG_Command_SetFillRule(c, v % 2));
    case IMG_COMMAND_SET_DRAW_MODE:
      // The direct call casts the mode to uint8_t, while the constructor takes v % 3 as it is.
      return o ? called(o->SetDrawMode(t, static_cast<uint8_t>(v % 3)))
               : made(IMG_Command_SetDrawMode(c, v % 3));
    case IMG_COMMAND_SET_STROKE_WIDTH:
      return o ? called(o->SetLineWidth(t, f(v, 0.25f)))
               : made(IMG_Command_SetStrokeWidth(c, f(v, 0.25f)));
    case IMG_COMMAND_SET_CAP_STYLE:
      return o ? called(o->SetLineCap(t, static_cast<uint8_t>(v % 3)))
               : made(IMG_Command_SetCapStyle(c, v % 3));
    case IMG_COMMAND_SET_JOIN_STYLE:
      return o ? called(o->SetLineJoin(t, static_cast<uint8_t>(v % 3)))
               : made(IMG_Command_SetJoinStyle(c, v % 3));
    case IMG_COMMAND_SET_MITER_LIMIT:
      return o ? called(o->SetMiterLimit(t, f(v, 4))) : made(IMG_Command_SetMiterLimit(c, f(v, 4)));
    case IMG_COMMAND_SET_LINE_STYLE: {
      // The dash buffer holds count floats and is passed on in both forms.
      auto* dashes = buffer<float>(c, count, v);
      return o ? called(o->SetLineType(t, 6, f(v, 1), count, dashes))
               : made(IMG_Command_SetLineStyle(c, 6, f(v, 1), count, dashes));
    }
    case IMG_COMMAND_SET_MATRIX: {
      // For variant 1 the matrix is [2 0 0 2 3 5].
      const IMG_Matrix m = {f(v, 1), 0, 0, 2, 3, f(v, 4)};
      return o ? called(o->SetAxis(t, &m)) : made(IMG_Command_SetMatrix(c, &m));
    }
    // An unknown kind gives a null command and -1, so IMGT_MakeCommand returns nullptr and
    // IMGT_CallDirect returns -1.
    default: return {nullptr, -1};
  }
}

}  // namespace

IMG_Command* IMGT_MakeCommand(IMG_JobContext* c, uint16_t kind, int32_t v, int32_t handOver,
                              uint8_t drawn) {
  // A null filter selects the make form, so only the command field is meaningful.
  return commandOrCall(nullptr, c, kind, v, handOver, drawn).command;
}

int32_t IMGT_CallDirect(IMG_CommandFilter* t, IMG_JobContext* c, uint16_t kind, int32_t v,
                        uint8_t drawn) {
  // The hand-over value 1 is never read on the direct path, which chooses its own ownership per
  // kind.
  return commandOrCall(t, c, kind, v, 1, drawn).result;
}
