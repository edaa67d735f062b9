/*
 * Builds and operates the attribute commands: solid colour, hatch, mask and raster patterns, the
 * integer and float state values, line style and matrix. Each kind pairs a payload test wrapped by
 * IMG_Command_CompareOf with a replay that fetches the matching target operation through
 * IMG_Command_TargetOperation; kinds holding bits or dashes also get an owning destroy. These
 * triples live in static tables that the constructors install and that
 * IMG_CommandAttribute_OperationsOf returns for rebinding. Constructors allocate through
 * IMG_Command_New with a fixed accounted size, add the buffer bytes for mask and raster patterns,
 * and copy or adopt the caller's buffers.
 */
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_CommandReplay.h"

namespace {

typedef IMG_CommandTargetOperations Ops;

size_t bytesOf(int32_t count) { return IMG_Command_BufferBytes(count); }

bool sameF(float a, float b) { return IMG_Command_SameFloat(a, b); }

// Two colours of the same form: one byte for form 1, three otherwise.
bool sameColour(int32_t form, const uint8_t* a, const uint8_t* b) {
  // Only the bytes of the form take part, the same count the SetSolidColor constructor copies. For
  // example, two form-1 colours that differ only in their second byte are equal.
  return std::memcmp(a, b, form == 1 ? 1 : 3) == 0;
}

// What the three pattern kinds compare alike: the target and the start point.
template <class Pattern>
bool samePlacement(const Pattern& a, const Pattern& b) {
  // The pattern id is not part of the placement, so patterns recorded under different ids can
  // still compare equal.
  return a.target == b.target && sameF(a.record.startX, b.record.startX) &&
         sameF(a.record.startY, b.record.startY);
}

// The colour fields of the hatch and mask pattern records (colours by their form).
template <class Record>
bool samePatternColours(const Record& p, const Record& q) {
  // The colour spaces are compared before the colours, so sameColour only runs when both records
  // use the same form and byte count.
  return p.foregroundColorSpace == q.foregroundColorSpace &&
         p.backgroundColorSpace == q.backgroundColorSpace &&
         sameColour(p.foregroundColorSpace, p.foregroundColor, q.foregroundColor) &&
         sameColour(p.backgroundColorSpace, p.backgroundColor, q.backgroundColor) &&
         p.transparency == q.transparency && p.polarity == q.polarity;
}

// ---- SetSolidColor

typedef IMG_CommandSetSolidColor Solid;

bool sameSolid(const Solid& a, const Solid& b) {
  return a.target == b.target && a.colorForm == b.colorForm &&
         sameColour(a.colorForm, a.colour.colour, b.colour.colour);
}

// The handOver flag is ignored because a solid colour owns no buffer; the colour is passed by
// pointer into the command's own record.
int32_t replaySolid(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetSolidColor>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Solid*>(command);
  return IMG_Command_ReplayResult(operation(target, c->target, c->colorForm, &c->colour));
}

const IMG_CommandOperations SOLID_OPS = {IMG_Command_CompareOf<Solid, sameSolid>, replaySolid,
                                         nullptr};

// ---- SetHatchPattern (the pattern id is the page's, not compared)

typedef IMG_CommandSetHatchPattern Hatch;

bool sameHatch(const Hatch& a, const Hatch& b) {
  return samePlacement(a, b) && samePatternColours(a.record, b.record) &&
         a.record.hatch == b.record.hatch;
}

int32_t replayHatch(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetHatchPattern>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Hatch*>(command);
  // The stored pattern id is cleared before the record reaches the target, so every replay
  // presents id 0 whatever was recorded. This matches the compare, which ignores the id.
  c->record.patternId = 0;
  return IMG_Command_ReplayResult(operation(target, c->target, &c->record));
}

const IMG_CommandOperations HATCH_OPS = {IMG_Command_CompareOf<Hatch, sameHatch>, replayHatch,
                                         nullptr};

// ---- SetMaskPattern (ownership flag and pattern id not compared)

typedef IMG_CommandSetMaskPattern MaskPattern;

bool sameMaskPattern(const MaskPattern& a, const MaskPattern& b) {
  const IMG_MaskPatternRecord& p = a.record;
  const IMG_MaskPatternRecord& q = b.record;
  // The byte counts are compared before the bits, so BuffersEqual reads the same number of bytes
  // from each. A negative count reads none because bytesOf gives 0.
  return samePlacement(a, b) && p.width == q.width && p.height == q.height &&
         p.byteCount == q.byteCount && samePatternColours(p, q) &&
         IMG_Command_BuffersEqual(a.bits, b.bits, bytesOf(p.byteCount));
}

int32_t replayMaskPattern(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetMaskPattern>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<MaskPattern*>(command);
  // A mask pattern without bits cannot replay. A raster pattern, by contrast, passes NULL on.
  if (c->bits == nullptr) return -1;
  uint8_t* bits = nullptr;
  // With handOver and a sole holder the bits move out and c->bits becomes null, so a later replay
  // of this command fails at the check above. Otherwise the target gets a copy and the command
  // keeps its bits.
  if (IMG_Command_Lend(command, &c->bits, &bits, bytesOf(c->record.byteCount), handOver) != 0)
    return -1;
  // The flag is set to 1 in both the move and the copy case, since either way the bits passed to
  // the target are no longer the command's.
  c->record.handedOver = 1;
  c->record.patternId = 0;
  return IMG_Command_ReplayResult(operation(target, c->target, &c->record, bits));
}

const IMG_CommandOperations MASK_PATTERN_OPS = {
    IMG_Command_CompareOf<MaskPattern, sameMaskPattern>, replayMaskPattern,
    IMG_Command_DestroyOwning<MaskPattern, &MaskPattern::bits>};

// ---- SetRasterPattern

typedef IMG_CommandSetRasterPattern RasterPattern;

bool sameRasterPattern(const RasterPattern& a, const RasterPattern& b) {
  const IMG_RasterPatternRecord& p = a.record;
  const IMG_RasterPatternRecord& q = b.record;
  return samePlacement(a, b) && p.width == q.width && p.height == q.height && p.size == q.size &&
         p.colorSpace == q.colorSpace && p.order == q.order && p.depth == q.depth &&
         IMG_Command_BuffersEqual(a.bits, b.bits, bytesOf(p.size));
}

// A fresh copy of the bits at every replay, whatever the flag.
int32_t replayRasterPattern(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetRasterPattern>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<RasterPattern*>(command);
  uint8_t* copy = nullptr;
  // The bits are copied at every replay and handOver is ignored, so the command keeps its buffer
  // and can replay any number of times. Absent bits give a NULL copy, which is still passed to the
  // target.
  if (!IMG_Command_CopyIfPresent(command, &copy, c->bits, bytesOf(c->record.size))) return -1;
  c->record.handedOver = 1;
  c->record.patternId = 0;
  return IMG_Command_ReplayResult(operation(target, c->target, &c->record, copy));
}

const IMG_CommandOperations RASTER_PATTERN_OPS = {
    IMG_Command_CompareOf<RasterPattern, sameRasterPattern>, replayRasterPattern,
    IMG_Command_DestroyOwning<RasterPattern, &RasterPattern::bits>};

// ---- 32-bit and float values

typedef IMG_CommandValue Value;
typedef IMG_CommandFloat Float;

bool sameValue(const Value& a, const Value& b) { return a.value == b.value; }
bool sameFloatValue(const Float& a, const Float& b) { return sameF(a.value, b.value); }

// Two compare functions serve all six single-value kinds: one for the four integer kinds and one
// for the two float kinds.
constexpr auto compareValue = IMG_Command_CompareOf<Value, sameValue>;
constexpr auto compareFloat = IMG_Command_CompareOf<Float, sameFloatValue>;

// Each single-value table pairs the shared compare with a ReplayValue instance naming the target
// operation and the payload field. None owns a buffer, so destroy stays the default.
const IMG_CommandOperations FILL_RULE_OPS = {
    compareValue, IMG_Command_ReplayValue<&Ops::SetFillMode, &Value::value, int32_t>, nullptr};
const IMG_CommandOperations DRAW_MODE_OPS = {
    compareValue, IMG_Command_ReplayValue<&Ops::SetDrawMode, &Value::value, uint8_t>, nullptr};
const IMG_CommandOperations CAP_OPS = {
    compareValue, IMG_Command_ReplayValue<&Ops::SetLineCap, &Value::value, uint8_t>, nullptr};
const IMG_CommandOperations JOIN_OPS = {
    compareValue, IMG_Command_ReplayValue<&Ops::SetLineJoin, &Value::value, uint8_t>, nullptr};
const IMG_CommandOperations WIDTH_OPS = {
    compareFloat, IMG_Command_ReplayValue<&Ops::SetLineWidth, &Float::value, float>, nullptr};
const IMG_CommandOperations MITER_OPS = {
    compareFloat, IMG_Command_ReplayValue<&Ops::SetMiterLimit, &Float::value, float>, nullptr};

// ---- SetLineStyle

typedef IMG_CommandSetLineStyle LineStyle;

// Line types 0 and 1 are solid and carry no dash pattern.
bool solid(int32_t lineType) { return lineType == 0 || lineType == 1; }

bool sameLineStyle(const LineStyle& a, const LineStyle& b) {
  if (a.lineType != b.lineType) return false;
  // Solid styles ignore the offset, count and dashes. Dashed ones compare the count before reading
  // count floats from each side; for example, count 3 compares 3 * sizeof(float) bytes.
  if (solid(a.lineType)) return true;
  return sameF(a.dashOffset, b.dashOffset) && a.count == b.count &&
         IMG_Command_BuffersEqual(a.dashes, b.dashes, size_t{a.count} * sizeof(float));
}

int32_t replayLineStyle(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetLineType>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<LineStyle*>(command);
  const auto type = static_cast<uint8_t>(c->lineType);
  if (solid(c->lineType))
    return IMG_Command_ReplayResult(operation(target, type, 0.0f, 0, nullptr));
  // A dashed style with no dashes or a zero count fails to replay.
  if (c->dashes == nullptr || c->count == 0) return -1;
  float* dashes = nullptr;
  // Dashes follow the same move-or-copy rule as mask bits. After a handed-over lend by the sole
  // holder, c->dashes is null and a later replay fails at the check above.
  if (IMG_Command_Lend(command, &c->dashes, &dashes, size_t{c->count} * sizeof(float), handOver) !=
      0)
    return -1;
  return IMG_Command_ReplayResult(operation(target, type, c->dashOffset, c->count, dashes));
}

const IMG_CommandOperations LINE_STYLE_OPS = {
    IMG_Command_CompareOf<LineStyle, sameLineStyle>, replayLineStyle,
    IMG_Command_DestroyOwning<LineStyle, &LineStyle::dashes>};

// ---- SetMatrix

typedef IMG_CommandSetMatrix Matrix;

bool sameMatrix(const Matrix& a, const Matrix& b) {
  const IMG_Matrix& p = a.matrix;
  const IMG_Matrix& q = b.matrix;
  // The six entries are compared exactly. A NaN entry makes two distinct commands unequal, while a
  // command still equals itself through the header's pointer test.
  return sameF(p.a, q.a) && sameF(p.b, q.b) && sameF(p.c, q.c) && sameF(p.d, q.d) &&
         sameF(p.tx, q.tx) && sameF(p.ty, q.ty);
}

int32_t replayMatrix(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetAxis>(command, target);
  if (operation == nullptr) return -1;
  return IMG_Command_ReplayResult(operation(target, &reinterpret_cast<Matrix*>(command)->matrix));
}

const IMG_CommandOperations MATRIX_OPS = {IMG_Command_CompareOf<Matrix, sameMatrix>, replayMatrix,
                                          nullptr};

// A state command whose payload is one value (Value or Float).
template <class Payload, class V>
IMG_Command* valueCommand(IMG_JobContext* owner, uint16_t kind, const IMG_CommandOperations* ops,
                          V value, const char* name, int32_t line) {
  // Every single-value command is accounted at 28 bytes and placed in the state category,
  // including fill rule and draw mode. The head member is what callers hold as the command.
  auto* c = IMG_Command_New<Payload>(owner, 28, kind, IMG_COMMAND_STATE, ops, name, __FILE__, line);
  if (c == nullptr) return nullptr;
  c->value = value;
  return &c->head;
}

}  // namespace

IMG_Command* IMG_Command_SetSolidColor(IMG_JobContext* owner, int32_t target, int32_t colorForm,
                                       const IMG_SolidColorRecord* colour) {
  // A missing owner or colour gives NULL before anything is allocated.
  if (owner == nullptr || colour == nullptr) return nullptr;
  auto* c = IMG_Command_New<Solid>(owner, 36, IMG_COMMAND_SET_SOLID_COLOR, IMG_COMMAND_COLOR, &SOLID_OPS,
                            "IMG_Command_SetSolidColor", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->colorForm = colorForm;
  // Only the bytes of the form are copied; the rest of the colour stays zero from the allocation's
  // memset.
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
  // The whole record is copied, pattern id included; replay clears the id later.
  c->record = *record;
  return &c->head;
}

IMG_Command* IMG_Command_SetMaskPattern(IMG_JobContext* owner, int32_t target,
                                        const IMG_MaskPatternRecord* record, const uint8_t* bits,
                                        int32_t handOver) {
  if (owner == nullptr || record == nullptr) return nullptr;
  // The accounted size is 80 plus the byte count, with negative counts adding nothing and the
  // total capped at INT32_MAX. For example, byteCount 512 gives 592.
  auto* c = IMG_Command_New<MaskPattern>(
      owner, IMG_Command_SizeWithBuffer(80, record->byteCount), IMG_COMMAND_SET_MASK_PATTERN,
      IMG_COMMAND_COLOR, &MASK_PATTERN_OPS, "IMG_Command_SetMaskPattern", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->record = *record;
  // With handOver the command adopts the caller's bits pointer without copying, and its destroy
  // later frees it through the owner's memory. Otherwise present bits are copied and absent bits
  // leave the slot null, which replay rejects.
  if (handOver != 0) {
    c->bits = const_cast<uint8_t*>(bits);
  } else if (!IMG_Command_CopyIfPresent(&c->head, &c->bits, bits, bytesOf(record->byteCount))) {
    // A failed copy drops the count to zero and runs the owning destroy. The zeroed bits pointer
    // makes that destroy free only the record.
    return IMG_Command_Discard(&c->head);
  }
  return &c->head;
}

IMG_Command* IMG_Command_SetRasterPattern(IMG_JobContext* owner, int32_t target,
                                          const IMG_RasterPatternRecord* record,
                                          const uint8_t* bits) {
  if (owner == nullptr || record == nullptr) return nullptr;
  // The accounted size is 64 plus record->size, computed the same way as for mask patterns.
  auto* c = IMG_Command_New<RasterPattern>(
      owner, IMG_Command_SizeWithBuffer(64, record->size), IMG_COMMAND_SET_RASTER_PATTERN,
      IMG_COMMAND_COLOR, &RASTER_PATTERN_OPS, "IMG_Command_SetRasterPattern", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->record = *record;
  // Raster bits are always copied here, so the caller keeps its buffer.
  if (!IMG_Command_CopyIfPresent(&c->head, &c->bits, bits, bytesOf(record->size)))
    return IMG_Command_Discard(&c->head);
  return &c->head;
}

IMG_Command* IMG_Command_SetFillRule(IMG_JobContext* owner, int32_t rule) {
  return valueCommand<Value>(owner, IMG_COMMAND_SET_FILL_RULE, &FILL_RULE_OPS, rule,
                             "IMG_Command_SetFillRule", __LINE__);
}

IMG_Command* IMG_Command_SetDrawMode(IMG_JobContext* owner, int32_t mode) {
  return valueCommand<Value>(owner, IMG_COMMAND_SET_DRAW_MODE, &DRAW_MODE_OPS, mode,
                             "IMG_Command_SetDrawMode", __LINE__);
}

IMG_Command* IMG_Command_SetStrokeWidth(IMG_JobContext* owner, float width) {
  return valueCommand<Float>(owner, IMG_COMMAND_SET_STROKE_WIDTH, &WIDTH_OPS, width,
                             "IMG_Command_SetStrokeWidth", __LINE__);
}

IMG_Command* IMG_Command_SetCapStyle(IMG_JobContext* owner, int32_t cap) {
  return valueCommand<Value>(owner, IMG_COMMAND_SET_CAP_STYLE, &CAP_OPS, cap,
                             "IMG_Command_SetCapStyle", __LINE__);
}

IMG_Command* IMG_Command_SetJoinStyle(IMG_JobContext* owner, int32_t join) {
  return valueCommand<Value>(owner, IMG_COMMAND_SET_JOIN_STYLE, &JOIN_OPS, join,
                             "IMG_Command_SetJoinStyle", __LINE__);
}

IMG_Command* IMG_Command_SetMiterLimit(IMG_JobContext* owner, float limit) {
  return valueCommand<Float>(owner, IMG_COMMAND_SET_MITER_LIMIT, &MITER_OPS, limit,
                             "IMG_Command_SetMiterLimit", __LINE__);
}

IMG_Command* IMG_Command_SetLineStyle(IMG_JobContext* owner, int32_t lineType, float dashOffset,
                                      uint16_t count, float* dashes) {
  // A null owner yields NULL through IMG_Command_Allocate. On success the command takes the dashes
  // buffer in every case: it frees it at once for a solid type, and otherwise stores it for its
  // destroy to free. Accounting stays at 40 bytes whatever the dash count.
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
  // The target is read only for the four colour and pattern kinds; any other kind or a null
  // command gives -1.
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
  // Only the four integer-valued kinds answer. The float kinds, stroke width and miter limit, give
  // -1 like any other kind.
  switch (command->kind) {
    case IMG_COMMAND_SET_FILL_RULE:
    case IMG_COMMAND_SET_DRAW_MODE:
    case IMG_COMMAND_SET_CAP_STYLE:
    case IMG_COMMAND_SET_JOIN_STYLE: return reinterpret_cast<const Value*>(command)->value;
    default: return -1;
  }
}

// These are the same static tables the constructors install, so rebinding a command restores
// exactly its constructor's operations.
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

// Each rebinder rejects a command of another kind with -1 and leaves it unchanged; otherwise it
// re-installs the defaults and then the kind's table.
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
