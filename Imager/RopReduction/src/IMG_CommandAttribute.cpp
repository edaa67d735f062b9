#include "Imager/RopReduction/src/IMG_CommandAttribute.h"

#include <cstring>

#include "Imager/src/IMG_CommandFilter.h"

namespace {

int32_t result(int32_t r) { return r == 0 ? 0 : -1; }

size_t bytesOf(int32_t count) { return count > 0 ? size_t(count) : 0; }

bool sameF(float a, float b) { return IMG_Command_SameFloat(a, b); }

// Two colours of the same form: one byte for form 1, three otherwise.
bool sameColour(int32_t form, const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, form == 1 ? 1 : 3) == 0;
}

// ---- SetSolidColor

typedef IMG_CommandSetSolidColor Solid;

bool sameSolid(const Solid& a, const Solid& b) {
  return a.target == b.target && a.colorForm == b.colorForm &&
         sameColour(a.colorForm, a.colour.colour, b.colour.colour);
}

int32_t compareSolid(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Solid>(a, b, equal, sameSolid);
}

int32_t replaySolid(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.SetSolidColor == nullptr) return -1;
  auto* c = reinterpret_cast<Solid*>(command);
  return result(target->operations.SetSolidColor(target, c->target, c->colorForm, &c->colour));
}

const IMG_CommandOperations SOLID_OPS = {compareSolid, replaySolid, nullptr};

// ---- SetHatchPattern (the pattern id is the page's, not compared)

typedef IMG_CommandSetHatchPattern Hatch;

bool sameHatch(const Hatch& a, const Hatch& b) {
  const IMG_HatchPatternRecord& p = a.record;
  const IMG_HatchPatternRecord& q = b.record;
  return a.target == b.target && sameF(p.startX, q.startX) && sameF(p.startY, q.startY) &&
         p.foregroundColorSpace == q.foregroundColorSpace &&
         p.backgroundColorSpace == q.backgroundColorSpace &&
         sameColour(p.foregroundColorSpace, p.foregroundColor, q.foregroundColor) &&
         sameColour(p.backgroundColorSpace, p.backgroundColor, q.backgroundColor) &&
         p.transparency == q.transparency && p.polarity == q.polarity && p.hatch == q.hatch;
}

int32_t compareHatch(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Hatch>(a, b, equal, sameHatch);
}

int32_t replayHatch(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.SetHatchPattern == nullptr) return -1;
  auto* c = reinterpret_cast<Hatch*>(command);
  c->record.patternId = 0;
  return result(target->operations.SetHatchPattern(target, c->target, &c->record));
}

const IMG_CommandOperations HATCH_OPS = {compareHatch, replayHatch, nullptr};

// ---- SetMaskPattern (ownership flag and pattern id not compared)

typedef IMG_CommandSetMaskPattern MaskPattern;

bool sameMaskPattern(const MaskPattern& a, const MaskPattern& b) {
  const IMG_MaskPatternRecord& p = a.record;
  const IMG_MaskPatternRecord& q = b.record;
  return a.target == b.target && sameF(p.startX, q.startX) && sameF(p.startY, q.startY) &&
         p.width == q.width && p.height == q.height && p.byteCount == q.byteCount &&
         p.foregroundColorSpace == q.foregroundColorSpace &&
         p.backgroundColorSpace == q.backgroundColorSpace &&
         sameColour(p.foregroundColorSpace, p.foregroundColor, q.foregroundColor) &&
         sameColour(p.backgroundColorSpace, p.backgroundColor, q.backgroundColor) &&
         p.transparency == q.transparency && p.polarity == q.polarity &&
         IMG_Command_BuffersEqual(a.bits, b.bits, bytesOf(p.byteCount));
}

int32_t compareMaskPattern(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<MaskPattern>(a, b, equal, sameMaskPattern);
}

int32_t replayMaskPattern(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.SetMaskPattern == nullptr) return -1;
  auto* c = reinterpret_cast<MaskPattern*>(command);
  if (c->bits == nullptr) return -1;
  uint8_t* bits = nullptr;
  if (IMG_Command_Lend(command, &c->bits, &bits, bytesOf(c->record.byteCount), handOver) != 0)
    return -1;
  c->record.handedOver = 1;
  c->record.patternId = 0;
  return result(target->operations.SetMaskPattern(target, c->target, &c->record, bits));
}

int32_t destroyMaskPattern(IMG_Command* command) {
  IMG_Command_FreeBuffer(command, reinterpret_cast<MaskPattern*>(command)->bits);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations MASK_PATTERN_OPS = {compareMaskPattern, replayMaskPattern,
                                                destroyMaskPattern};

// ---- SetRasterPattern

typedef IMG_CommandSetRasterPattern RasterPattern;

bool sameRasterPattern(const RasterPattern& a, const RasterPattern& b) {
  const IMG_RasterPatternRecord& p = a.record;
  const IMG_RasterPatternRecord& q = b.record;
  return a.target == b.target && sameF(p.startX, q.startX) && sameF(p.startY, q.startY) &&
         p.width == q.width && p.height == q.height && p.size == q.size &&
         p.colorSpace == q.colorSpace && p.order == q.order && p.depth == q.depth &&
         IMG_Command_BuffersEqual(a.bits, b.bits, bytesOf(p.size));
}

int32_t compareRasterPattern(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<RasterPattern>(a, b, equal, sameRasterPattern);
}

// A fresh copy of the bits at every replay, whatever the flag.
int32_t replayRasterPattern(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.SetRasterPattern == nullptr) return -1;
  auto* c = reinterpret_cast<RasterPattern*>(command);
  uint8_t* copy = nullptr;
  if (c->bits != nullptr && IMG_Command_Copy(command, &copy, c->bits, bytesOf(c->record.size)) != 0)
    return -1;
  c->record.handedOver = 1;
  c->record.patternId = 0;
  return result(target->operations.SetRasterPattern(target, c->target, &c->record, copy));
}

int32_t destroyRasterPattern(IMG_Command* command) {
  IMG_Command_FreeBuffer(command, reinterpret_cast<RasterPattern*>(command)->bits);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations RASTER_PATTERN_OPS = {compareRasterPattern, replayRasterPattern,
                                                  destroyRasterPattern};

// ---- 32-bit and float values

typedef IMG_CommandValue Value;
typedef IMG_CommandFloat Float;

bool sameValue(const Value& a, const Value& b) { return a.value == b.value; }
bool sameFloatValue(const Float& a, const Float& b) { return sameF(a.value, b.value); }

int32_t compareValue(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Value>(a, b, equal, sameValue);
}

int32_t compareFloat(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Float>(a, b, equal, sameFloatValue);
}

int32_t valueOf(IMG_Command* c) { return reinterpret_cast<Value*>(c)->value; }
float floatOf(IMG_Command* c) { return reinterpret_cast<Float*>(c)->value; }

int32_t replayFillRule(IMG_Command* c, IMG_CommandFilter* t, int32_t) {
  if (!IMG_Command_CanReplay(c, t) || t->operations.SetFillMode == nullptr) return -1;
  return result(t->operations.SetFillMode(t, valueOf(c)));
}
int32_t replayDrawMode(IMG_Command* c, IMG_CommandFilter* t, int32_t) {
  if (!IMG_Command_CanReplay(c, t) || t->operations.SetDrawMode == nullptr) return -1;
  return result(t->operations.SetDrawMode(t, static_cast<uint8_t>(valueOf(c))));
}
int32_t replayCap(IMG_Command* c, IMG_CommandFilter* t, int32_t) {
  if (!IMG_Command_CanReplay(c, t) || t->operations.SetLineCap == nullptr) return -1;
  return result(t->operations.SetLineCap(t, static_cast<uint8_t>(valueOf(c))));
}
int32_t replayJoin(IMG_Command* c, IMG_CommandFilter* t, int32_t) {
  if (!IMG_Command_CanReplay(c, t) || t->operations.SetLineJoin == nullptr) return -1;
  return result(t->operations.SetLineJoin(t, static_cast<uint8_t>(valueOf(c))));
}
int32_t replayWidth(IMG_Command* c, IMG_CommandFilter* t, int32_t) {
  if (!IMG_Command_CanReplay(c, t) || t->operations.SetLineWidth == nullptr) return -1;
  return result(t->operations.SetLineWidth(t, floatOf(c)));
}
int32_t replayMiter(IMG_Command* c, IMG_CommandFilter* t, int32_t) {
  if (!IMG_Command_CanReplay(c, t) || t->operations.SetMiterLimit == nullptr) return -1;
  return result(t->operations.SetMiterLimit(t, floatOf(c)));
}

const IMG_CommandOperations FILL_RULE_OPS = {compareValue, replayFillRule, nullptr};
const IMG_CommandOperations DRAW_MODE_OPS = {compareValue, replayDrawMode, nullptr};
const IMG_CommandOperations CAP_OPS = {compareValue, replayCap, nullptr};
const IMG_CommandOperations JOIN_OPS = {compareValue, replayJoin, nullptr};
const IMG_CommandOperations WIDTH_OPS = {compareFloat, replayWidth, nullptr};
const IMG_CommandOperations MITER_OPS = {compareFloat, replayMiter, nullptr};

// ---- SetLineStyle

typedef IMG_CommandSetLineStyle LineStyle;

bool solid(int32_t lineType) { return lineType == 0 || lineType == 1; }

bool sameLineStyle(const LineStyle& a, const LineStyle& b) {
  if (a.lineType != b.lineType) return false;
  if (solid(a.lineType)) return true;
  return sameF(a.dashOffset, b.dashOffset) && a.count == b.count &&
         IMG_Command_BuffersEqual(a.dashes, b.dashes, size_t{a.count} * sizeof(float));
}

int32_t compareLineStyle(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<LineStyle>(a, b, equal, sameLineStyle);
}

int32_t replayLineStyle(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.SetLineType == nullptr) return -1;
  auto* c = reinterpret_cast<LineStyle*>(command);
  const auto type = static_cast<uint8_t>(c->lineType);
  if (solid(c->lineType)) return result(target->operations.SetLineType(target, type, 0.0f, 0, nullptr));
  if (c->dashes == nullptr || c->count == 0) return -1;
  float* dashes = nullptr;
  if (IMG_Command_Lend(command, &c->dashes, &dashes, size_t{c->count} * sizeof(float), handOver) !=
      0)
    return -1;
  return result(target->operations.SetLineType(target, type, c->dashOffset, c->count, dashes));
}

int32_t destroyLineStyle(IMG_Command* command) {
  IMG_Command_FreeBuffer(command, reinterpret_cast<LineStyle*>(command)->dashes);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations LINE_STYLE_OPS = {compareLineStyle, replayLineStyle,
                                              destroyLineStyle};

// ---- SetMatrix

typedef IMG_CommandSetMatrix Matrix;

bool sameMatrix(const Matrix& a, const Matrix& b) {
  const IMG_Matrix& p = a.matrix;
  const IMG_Matrix& q = b.matrix;
  return sameF(p.a, q.a) && sameF(p.b, q.b) && sameF(p.c, q.c) && sameF(p.d, q.d) &&
         sameF(p.tx, q.tx) && sameF(p.ty, q.ty);
}

int32_t compareMatrix(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Matrix>(a, b, equal, sameMatrix);
}

int32_t replayMatrix(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.SetAxis == nullptr) return -1;
  return result(target->operations.SetAxis(target, &reinterpret_cast<Matrix*>(command)->matrix));
}

const IMG_CommandOperations MATRIX_OPS = {compareMatrix, replayMatrix, nullptr};

IMG_Command* valueCommand(IMG_JobContext* owner, uint16_t kind, const IMG_CommandOperations* ops,
                          int32_t value, const char* name, int32_t line) {
  auto* c = IMG_Command_New<Value>(owner, 28, kind, IMG_COMMAND_STATE, ops, name, __FILE__, line);
  if (c == nullptr) return nullptr;
  c->value = value;
  return &c->head;
}

IMG_Command* floatCommand(IMG_JobContext* owner, uint16_t kind, const IMG_CommandOperations* ops,
                          float value, const char* name, int32_t line) {
  auto* c = IMG_Command_New<Float>(owner, 28, kind, IMG_COMMAND_STATE, ops, name, __FILE__, line);
  if (c == nullptr) return nullptr;
  c->value = value;
  return &c->head;
}

}  // namespace

IMG_Command* IMG_Command_SetSolidColor(IMG_JobContext* owner, int32_t target, int32_t colorForm,
                                       const IMG_SolidColorRecord* colour) {
  if (owner == nullptr || colour == nullptr) return nullptr;
  auto* c = IMG_Command_New<Solid>(owner, 36, IMG_COMMAND_SET_SOLID_COLOR, IMG_COMMAND_COLOR, &SOLID_OPS,
                            "IMG_Command_SetSolidColor", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->colorForm = colorForm;
  std::memcpy(c->colour.colour, colour->colour, colorForm == 1 ? 1 : 3);
  return &c->head;
}

IMG_Command* IMG_Command_SetHatchPattern(IMG_JobContext* owner, int32_t target,
                                         const IMG_HatchPatternRecord* record) {
  if (owner == nullptr || record == nullptr) return nullptr;
  auto* c = IMG_Command_New<Hatch>(owner, 68, IMG_COMMAND_SET_HATCH_PATTERN, IMG_COMMAND_COLOR,
                            &HATCH_OPS, "IMG_Command_SetHatchPattern", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->record = *record;
  return &c->head;
}

IMG_Command* IMG_Command_SetMaskPattern(IMG_JobContext* owner, int32_t target,
                                        const IMG_MaskPatternRecord* record, const uint8_t* bits,
                                        int32_t handOver) {
  if (owner == nullptr || record == nullptr) return nullptr;
  const int64_t size = 80 + int64_t{bytesOf(record->byteCount) > 0 ? record->byteCount : 0};
  auto* c = IMG_Command_New<MaskPattern>(owner, size > INT32_MAX ? INT32_MAX : int32_t(size),
                                  IMG_COMMAND_SET_MASK_PATTERN, IMG_COMMAND_COLOR,
                                  &MASK_PATTERN_OPS, "IMG_Command_SetMaskPattern", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->record = *record;
  if (handOver != 0) {
    c->bits = const_cast<uint8_t*>(bits);
  } else if (bits != nullptr &&
             IMG_Command_Copy(&c->head, &c->bits, bits, bytesOf(record->byteCount)) != 0) {
    c->head.references = 0;
    destroyMaskPattern(&c->head);
    return nullptr;
  }
  return &c->head;
}

IMG_Command* IMG_Command_SetRasterPattern(IMG_JobContext* owner, int32_t target,
                                          const IMG_RasterPatternRecord* record,
                                          const uint8_t* bits) {
  if (owner == nullptr || record == nullptr) return nullptr;
  const int64_t size = 64 + int64_t{record->size > 0 ? record->size : 0};
  auto* c = IMG_Command_New<RasterPattern>(owner, size > INT32_MAX ? INT32_MAX : int32_t(size),
                                    IMG_COMMAND_SET_RASTER_PATTERN, IMG_COMMAND_COLOR,
                                    &RASTER_PATTERN_OPS, "IMG_Command_SetRasterPattern",
                                    __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->record = *record;
  if (bits != nullptr && IMG_Command_Copy(&c->head, &c->bits, bits, bytesOf(record->size)) != 0) {
    c->head.references = 0;
    destroyRasterPattern(&c->head);
    return nullptr;
  }
  return &c->head;
}

IMG_Command* IMG_Command_SetFillRule(IMG_JobContext* owner, int32_t rule) {
  return valueCommand(owner, IMG_COMMAND_SET_FILL_RULE, &FILL_RULE_OPS, rule,
                      "IMG_Command_SetFillRule", __LINE__);
}

IMG_Command* IMG_Command_SetDrawMode(IMG_JobContext* owner, int32_t mode) {
  return valueCommand(owner, IMG_COMMAND_SET_DRAW_MODE, &DRAW_MODE_OPS, mode,
                      "IMG_Command_SetDrawMode", __LINE__);
}

IMG_Command* IMG_Command_SetStrokeWidth(IMG_JobContext* owner, float width) {
  return floatCommand(owner, IMG_COMMAND_SET_STROKE_WIDTH, &WIDTH_OPS, width,
                      "IMG_Command_SetStrokeWidth", __LINE__);
}

IMG_Command* IMG_Command_SetCapStyle(IMG_JobContext* owner, int32_t cap) {
  return valueCommand(owner, IMG_COMMAND_SET_CAP_STYLE, &CAP_OPS, cap, "IMG_Command_SetCapStyle", __LINE__);
}

IMG_Command* IMG_Command_SetJoinStyle(IMG_JobContext* owner, int32_t join) {
  return valueCommand(owner, IMG_COMMAND_SET_JOIN_STYLE, &JOIN_OPS, join,
                      "IMG_Command_SetJoinStyle", __LINE__);
}

IMG_Command* IMG_Command_SetMiterLimit(IMG_JobContext* owner, float limit) {
  return floatCommand(owner, IMG_COMMAND_SET_MITER_LIMIT, &MITER_OPS, limit,
                      "IMG_Command_SetMiterLimit", __LINE__);
}

IMG_Command* IMG_Command_SetLineStyle(IMG_JobContext* owner, int32_t lineType, float dashOffset,
                                      uint16_t count, float* dashes) {
  auto* c = IMG_Command_New<LineStyle>(owner, 40, IMG_COMMAND_SET_LINE_STYLE, IMG_COMMAND_STATE,
                                &LINE_STYLE_OPS, "IMG_Command_SetLineStyle", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->lineType = lineType;
  if (solid(lineType)) {
    IMG_Command_FreeBuffer(&c->head, dashes);
    return &c->head;
  }
  c->dashOffset = dashOffset;
  c->count = count;
  c->dashes = dashes;
  return &c->head;
}

IMG_Command* IMG_Command_SetMatrix(IMG_JobContext* owner, const IMG_Matrix* matrix) {
  if (owner == nullptr || matrix == nullptr) return nullptr;
  auto* c = IMG_Command_New<Matrix>(owner, 48, IMG_COMMAND_SET_MATRIX, IMG_COMMAND_STATE, &MATRIX_OPS,
                             "IMG_Command_SetMatrix", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->matrix = *matrix;
  return &c->head;
}

int32_t IMG_CommandAttribute_Target(const IMG_Command* command) {
  if (command == nullptr) return -1;
  switch (command->kind) {
    case IMG_COMMAND_SET_SOLID_COLOR: return reinterpret_cast<const Solid*>(command)->target;
    case IMG_COMMAND_SET_HATCH_PATTERN: return reinterpret_cast<const Hatch*>(command)->target;
    case IMG_COMMAND_SET_MASK_PATTERN:
      return reinterpret_cast<const MaskPattern*>(command)->target;
    case IMG_COMMAND_SET_RASTER_PATTERN:
      return reinterpret_cast<const RasterPattern*>(command)->target;
    default: return -1;
  }
}

int32_t IMG_CommandAttribute_Value(const IMG_Command* command) {
  if (command == nullptr) return -1;
  switch (command->kind) {
    case IMG_COMMAND_SET_FILL_RULE:
    case IMG_COMMAND_SET_DRAW_MODE:
    case IMG_COMMAND_SET_CAP_STYLE:
    case IMG_COMMAND_SET_JOIN_STYLE: return reinterpret_cast<const Value*>(command)->value;
    default: return -1;
  }
}

const IMG_CommandOperations* IMG_CommandAttribute_OperationsOf(uint16_t kind) {
  switch (kind) {
    case IMG_COMMAND_SET_SOLID_COLOR: return &SOLID_OPS;
    case IMG_COMMAND_SET_HATCH_PATTERN: return &HATCH_OPS;
    case IMG_COMMAND_SET_MASK_PATTERN: return &MASK_PATTERN_OPS;
    case IMG_COMMAND_SET_RASTER_PATTERN: return &RASTER_PATTERN_OPS;
    case IMG_COMMAND_SET_FILL_RULE: return &FILL_RULE_OPS;
    case IMG_COMMAND_SET_DRAW_MODE: return &DRAW_MODE_OPS;
    case IMG_COMMAND_SET_STROKE_WIDTH: return &WIDTH_OPS;
    case IMG_COMMAND_SET_CAP_STYLE: return &CAP_OPS;
    case IMG_COMMAND_SET_JOIN_STYLE: return &JOIN_OPS;
    case IMG_COMMAND_SET_MITER_LIMIT: return &MITER_OPS;
    case IMG_COMMAND_SET_LINE_STYLE: return &LINE_STYLE_OPS;
    case IMG_COMMAND_SET_MATRIX: return &MATRIX_OPS;
    default: return nullptr;
  }
}

IMG_COMMAND_DEFINE_REBINDER(SetSolidColor, IMG_COMMAND_SET_SOLID_COLOR)
IMG_COMMAND_DEFINE_REBINDER(SetHatchPattern, IMG_COMMAND_SET_HATCH_PATTERN)
IMG_COMMAND_DEFINE_REBINDER(SetMaskPattern, IMG_COMMAND_SET_MASK_PATTERN)
IMG_COMMAND_DEFINE_REBINDER(SetRasterPattern, IMG_COMMAND_SET_RASTER_PATTERN)
IMG_COMMAND_DEFINE_REBINDER(SetFillRule, IMG_COMMAND_SET_FILL_RULE)
IMG_COMMAND_DEFINE_REBINDER(SetDrawMode, IMG_COMMAND_SET_DRAW_MODE)
IMG_COMMAND_DEFINE_REBINDER(SetStrokeWidth, IMG_COMMAND_SET_STROKE_WIDTH)
IMG_COMMAND_DEFINE_REBINDER(SetCapStyle, IMG_COMMAND_SET_CAP_STYLE)
IMG_COMMAND_DEFINE_REBINDER(SetJoinStyle, IMG_COMMAND_SET_JOIN_STYLE)
IMG_COMMAND_DEFINE_REBINDER(SetMiterLimit, IMG_COMMAND_SET_MITER_LIMIT)
IMG_COMMAND_DEFINE_REBINDER(SetLineStyle, IMG_COMMAND_SET_LINE_STYLE)
IMG_COMMAND_DEFINE_REBINDER(SetMatrix, IMG_COMMAND_SET_MATRIX)
