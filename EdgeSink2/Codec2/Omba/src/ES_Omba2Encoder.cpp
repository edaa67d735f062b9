#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder";
constexpr int32_t LINE_KERNEL = 1047;
constexpr int32_t LINE_FIND_MATCH = 1058;
// The balance beyond which a line switches the order table.
constexpr int32_t BALANCE_LIMIT = 8;
// Widest line in units: the right margin's last x must stay a 16-bit span x.
constexpr int32_t MAX_UNITS = ES_SPANLINE_MAX_WIDTH - ES_OMBA2_RIGHT_MARGIN;

using Encoder = ES_Omba2Encoder;

Encoder* asEncoder(ES_Encoder* stage) { return reinterpret_cast<Encoder*>(stage); }

void rebuildPositions(Encoder* enc) {
  for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->positions[enc->moveToFront[i]] = i;
}

void sendRun(Encoder* enc, int32_t code, int32_t length) {
  enc->stage->ops.PutMatch(enc->stage, code, length);
}

// A match of n units from the predictor at move-to-front position i.
void acceptMatch(Encoder* enc, int32_t n, int32_t i) {
  if (enc->runLength > 0 && i == 0) {
    enc->runLength += n;
  } else {
    if (enc->runLength > 0) {
      sendRun(enc, enc->runCode, enc->runLength);
      enc->exclusion = 1;  // the run ended on its own: position 0 cannot follow
    }
    enc->runLength = n;
    enc->runCode = i - enc->exclusion;
    if (enc->runCode == 0) ++enc->balance;
    if (i > 0) {
      const int32_t predictor = enc->moveToFront[i];
      for (int32_t k = i; k > 0; --k) enc->moveToFront[k] = enc->moveToFront[k - 1];
      enc->moveToFront[0] = predictor;
      rebuildPositions(enc);
    }
  }
  while (enc->runLength >= ES_OMBA2_MAX_RUN) {
    sendRun(enc, enc->runCode, ES_OMBA2_MAX_RUN);
    enc->runLength -= ES_OMBA2_MAX_RUN;
    enc->runCode = 0;
    enc->exclusion = 0;
    ++enc->balance;
  }
}

void codeLiteral(Encoder* enc, const ES_MatchContext* context) {
  if (enc->runLength > 0) {
    sendRun(enc, enc->runCode, enc->runLength);
    enc->runLength = 0;
  }
  enc->stage->ops.PutLiteral(enc->stage, context);
  --enc->balance;
  enc->exclusion = 0;
}

template <int U>
inline uint32_t load(const uint8_t* p) {
  return ES_Omba2_LoadUnit<U>(p);
}

template <int U>
inline void store(uint8_t* p, uint32_t v) {
  if constexpr (U == 1) p[0] = static_cast<uint8_t>(v);
  else std::memcpy(p, &v, 4);
}

// The literal kernel: e literal image units of the current line over literal
// image units of the line above, coded with the left and up predictors only.
// The unit after the region, on both lines, is replaced by one that cannot
// continue a run while the region is walked.
template <int U>
int32_t matchUnits(Encoder* enc, int32_t e, const ES_MatchContext* context) {
  uint8_t* cur = const_cast<uint8_t*>(context->current);
  uint8_t* up = const_cast<uint8_t*>(context->predicted[0]);
  const uint32_t currentFlags = context->currentFlags;
  const uint32_t leftFlags = context->leftFlags;
  if ((leftFlags & ES_SPAN_LITERAL) == 0) std::memcpy(cur - U, context->left, U);
  uint8_t* afterCur = cur + static_cast<ptrdiff_t>(e) * U;
  uint8_t* afterUp = up + static_cast<ptrdiff_t>(e) * U;
  const uint32_t savedCur = load<U>(afterCur);
  const uint32_t savedUp = load<U>(afterUp);
  const uint8_t lastFirst = cur[static_cast<ptrdiff_t>(e - 1) * U];
  uint8_t stop[4] = {static_cast<uint8_t>(0x40 | (~lastFirst & 0x80)), 0, 0, 0};
  std::memcpy(afterCur, stop, U);
  store<U>(afterUp, 0);
  // A left run at the region's first unit only from a unit of the same class.
  const bool leftFirst = ((leftFlags ^ currentFlags) & ES_SPAN_TAG_MASK) == 0;
  int32_t k = 0;
  while (k < e) {
    const uint8_t* at = cur + static_cast<ptrdiff_t>(k) * U;
    const uint8_t* above = up + static_cast<ptrdiff_t>(k) * U;
    int32_t leftRun = 0;
    if (k > 0 || leftFirst) {
      const uint32_t v = load<U>(at - U);
      while (load<U>(at + leftRun * U) == v) ++leftRun;
    }
    int32_t upRun = 0;
    while (load<U>(at + upRun * U) == load<U>(above + upRun * U)) ++upRun;
    if (leftRun == 0 && upRun == 0) {
      ES_MatchContext literal{};
      literal.current = at;
      literal.left = at - U;
      literal.currentFlags = currentFlags;
      literal.leftFlags = k == 0 ? leftFlags : currentFlags;
      codeLiteral(enc, &literal);
      ++k;
    } else if (leftRun >= upRun) {
      acceptMatch(enc, leftRun, enc->positions[ES_PREDICTOR_LEFT]);
      k += leftRun;
    } else {
      acceptMatch(enc, upRun, enc->positions[ES_PREDICTOR_UP]);
      k += upRun;
    }
  }
  store<U>(afterCur, savedCur);
  store<U>(afterUp, savedUp);
  return 0;
}

// Ends a pass that cannot go on: lines back to the pool, planes closed.
void abandonPass(Encoder* enc) {
  if (enc->inPass == 0) return;
  enc->inPass = 0;
  if (enc->previous != nullptr) ES_LinePool_PutLine(enc->pool, enc->previous);
  enc->previous = nullptr;
  enc->current = nullptr;
  enc->stage->ops.EndImage(enc->stage);
}

int32_t omba2SelectDescriptor(ES_Encoder* stage, int32_t flag, const void*) {
  Encoder* enc = asEncoder(stage);
  const int32_t which = flag != 0 ? 0 : 1;
  enc->flag = flag;
  enc->parameter = &enc->parameters[which];
  enc->selectedBits = enc->bits[which];
  enc->pixelFormat = &enc->pixelFormats[which];
  return 0;
}

int32_t omba2ReleaseDescriptor(ES_Encoder* stage, int32_t) {
  Encoder* enc = asEncoder(stage);
  enc->flag = ES_OMBA2_NO_DESCRIPTOR;
  enc->parameter = nullptr;
  enc->pixelFormat = nullptr;
  return 0;
}

// Whether the pool's lines hold units of unitBytes with both margins.
bool poolFits(const ES_LinePool* pool, int32_t units, int32_t unitBytes) {
  const int64_t bytes = pool->bytesPerPixel;
  const int64_t right = pool->totalWidth - pool->leftMargin;  // x = 0 to the end
  return units <= MAX_UNITS && pool->leftMargin >= 1 &&
         pool->leftMargin * bytes >= int64_t{ES_OMBA2_LEFT_MARGIN} * unitBytes &&
         right >= units + 1 && right * bytes >= int64_t{units + ES_OMBA2_RIGHT_MARGIN} * unitBytes;
}

void makeBlank(Encoder* enc, ES_SpanLine* line) {
  const uint32_t colour = 0x01010101u * enc->fill;
  const int32_t xs[3][2] = {{-ES_OMBA2_LEFT_MARGIN, -1},
                            {0, enc->units - 1},
                            {enc->units, enc->units + ES_OMBA2_RIGHT_MARGIN - 1}};
  for (int32_t i = 0; i < 3; ++i) {
    ES_Span& s = line->spans[i - 1];
    s.flags = enc->fillClass;
    s.x0 = static_cast<int16_t>(xs[i][0]);
    s.x1 = static_cast<int16_t>(xs[i][1]);
    s.value.word = colour;
  }
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

int32_t omba2BeginPass(ES_Encoder* stage, int32_t width, int32_t height,
                       const ES_PixelFormat* pixelFormat) {
  Encoder* enc = asEncoder(stage);
  abandonPass(enc);
  if (enc->pixelFormat == nullptr || pixelFormat == nullptr ||
      !ES_PixelFormat_Equal(*pixelFormat, *enc->pixelFormat) || width < 1 || height < 0)
    return -1;
  const int32_t units = enc->selectedBits == 1 ? (width + 7) / 8 : width;
  const int32_t far = enc->parameter->farDistance;
  if (far != 1 && (far < 2 || far > enc->caps->leftMargin)) return -1;
  switch (enc->pixelFormat->type) {
    case 0:
    case 1:
      enc->unitBytes = 1;
      enc->kernel = matchUnits<1>;
      enc->fill = 0;
      break;
    case 2:
    case 3:
    case 4:
      enc->unitBytes = 4;
      enc->kernel = matchUnits<4>;
      if (enc->parameter->layout == ES_CODEC2_LAYOUT_PIXEL ||
          enc->parameter->layout == ES_CODEC2_LAYOUT_SYMBOL)
        enc->fill = 0xFF;
      else if (enc->parameter->layout == ES_CODEC2_LAYOUT_PLANE)
        enc->fill = 0;
      else
        return -1;
      break;
    default:
      return -1;
  }
  if (enc->pixelFormat->bytesPerPixel != enc->unitBytes ||
      !poolFits(enc->pool, units, enc->unitBytes))
    return -1;
  enc->units = units;
  enc->linesPerPass = height;
  enc->linesDone = 0;
  for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->moveToFront[i] = i;
  rebuildPositions(enc);
  enc->fillClass = static_cast<uint8_t>(enc->inverseTagTable->entries[enc->fill] & ES_SPAN_TAG_MASK);
  enc->runLength = 0;
  enc->runCode = 0;
  enc->exclusion = 0;
  enc->mode = 0;
  ES_SpanLine* previous = ES_LinePool_GetLine(enc->pool);
  if (previous == nullptr) return -1;
  makeBlank(enc, previous);
  if (enc->match->ops.BeginPass(enc->match, units, height, enc->flag, enc->fill) != 0 ||
      enc->stage->ops.Reset(enc->stage, enc->flag) != 0) {
    ES_LinePool_PutLine(enc->pool, previous);
    return -1;
  }
  enc->previous = previous;
  enc->current = nullptr;
  enc->inPass = 1;
  return 0;
}

// Whether the line's spans cover units 0 to units - 1 in order, literal spans
// pointing at their own pixels.
bool coversLine(const Encoder* enc, const ES_SpanLine* line) {
  if (line->spanCount < 1 || line->spanCount > enc->units) return false;
  int32_t next = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 != next || s.x1 < s.x0) return false;
    if ((s.flags & ES_SPAN_LITERAL) != 0 &&
        s.value.pixels != line->pixels + static_cast<ptrdiff_t>(s.x0) * enc->unitBytes)
      return false;
    next = s.x1 + 1;
  }
  return next == enc->units;
}

int64_t omba2PutLine(ES_Encoder* stage, ES_SpanLine* line) {
  Encoder* enc = asEncoder(stage);
  if (line == nullptr) {
    abandonPass(enc);
    return -1;
  }
  if (enc->inPass == 0 || enc->linesDone >= enc->linesPerPass || !coversLine(enc, line)) {
    ES_LinePool_PutLine(enc->pool, line);
    abandonPass(enc);
    return -1;
  }
  ES_Omba2EncodeStrictMatch* match = enc->match;
  enc->current = line;
  match->ops.BeginLine(match, line, enc->previous);
  enc->balance = 0;
  ES_MatchContext context;
  for (int32_t x = 0; x < enc->units;) {
    const int32_t e = match->ops.LiteralSpan(match, &context);
    if (e > 0) {
      if (enc->kernel(enc, e, &context) != 0) {
        ES_ReportFatalError(enc->services, MODULE, LINE_KERNEL);
        ES_LinePool_PutLine(enc->pool, line);
        abandonPass(enc);
        return -1;
      }
      x += e;
      match->ops.Advance(match, x);
      continue;
    }
    int32_t n = 0;
    int32_t position = 0;
    if (match->ops.FindMatch(match, &n, &position, &context) != 0) {
      ES_ReportFatalError(enc->services, MODULE, LINE_FIND_MATCH);
      ES_LinePool_PutLine(enc->pool, line);
      abandonPass(enc);
      return -1;
    }
    if (n > 0) {
      acceptMatch(enc, n, position);
      x += n;
    } else {
      codeLiteral(enc, &context);
      x += 1;
    }
  }
  const int32_t mode = enc->balance > BALANCE_LIMIT    ? 0
                       : enc->balance < -BALANCE_LIMIT ? 1
                                                       : enc->mode;
  if (mode != enc->mode) {
    enc->mode = mode;
    enc->stage->ops.SwitchTables(enc->stage);
  }
  ++enc->linesDone;
  match->ops.EndLine(match);
  ES_LinePool_PutLine(enc->pool, enc->previous);
  enc->previous = line;
  enc->current = nullptr;
  return 0;
}

int64_t omba2EndPass(ES_Encoder* stage) {
  Encoder* enc = asEncoder(stage);
  if (enc->inPass == 0) return -1;
  if (enc->linesDone != enc->linesPerPass) {
    abandonPass(enc);
    return -1;
  }
  if (enc->runLength > 0) {
    sendRun(enc, enc->runCode, enc->runLength);
    enc->runLength = 0;
  }
  enc->match->ops.EndPass(enc->match);
  enc->inPass = 0;
  const int32_t n = enc->stage->ops.EndImage(enc->stage);
  ES_LinePool_PutLine(enc->pool, enc->previous);
  enc->previous = nullptr;
  return n < 0 ? -1 : 0;
}

ES_SpanLine* omba2GetLine(ES_Encoder* stage) { return ES_LinePool_GetLine(asEncoder(stage)->pool); }

int64_t omba2PutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  if (line != nullptr) ES_LinePool_PutPlanarLine(asEncoder(stage)->pool, line);
  return -1;
}

// Frees the stages and the record (not the pool reference).
void freeParts(Encoder* enc) {
  if (enc->stage != nullptr) enc->stage->ops.Destroy(enc->stage);
  if (enc->match != nullptr) enc->match->ops.Destroy(enc->match);
  SIF_Services_Free(enc->services, enc);
}

int32_t omba2Destroy(ES_Encoder* stage) {
  Encoder* enc = asEncoder(stage);
  abandonPass(enc);
  ES_LinePool_Release(enc->pool);
  freeParts(enc);
  return 0;
}

}  // namespace

ES_Encoder* ES_Omba2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps, int32_t,
                                   int32_t bits1, int32_t tagMode1,
                                   const ES_PixelFormat* pixelFormat1,
                                   const ES_Codec2Parameter* parameter1, int32_t bits0,
                                   int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                   const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                   ES_PlaneSet* planeWriteSet, const void*,
                                   const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                   SIF_Services* services) {
  if (caps == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr ||
      parameter1 == nullptr || parameter0 == nullptr || pool == nullptr ||
      inverseTagTable == nullptr || inverseTagTable->length < 256)
    return nullptr;
  auto* enc = static_cast<Encoder*>(SIF_Services_Alloc(services, sizeof(Encoder)));
  if (enc == nullptr) return nullptr;
  std::memset(static_cast<void*>(enc), 0, sizeof(Encoder));
  enc->codecParameter = codecParameter;
  enc->caps = caps;
  enc->pool = pool;
  enc->services = services;
  enc->planes = planeWriteSet;
  enc->tagTable = tagTable;
  enc->inverseTagTable = inverseTagTable;
  enc->parameters[0] = *parameter1;
  enc->parameters[1] = *parameter0;
  if (codecParameter != 0) {
    enc->parameters[0].layout = codecParameter;
    enc->parameters[1].layout = codecParameter;
  }
  enc->bits[0] = bits1;
  enc->bits[1] = bits0;
  enc->pixelFormats[0] = *pixelFormat1;
  enc->pixelFormats[1] = *pixelFormat0;
  enc->flag = ES_OMBA2_NO_DESCRIPTOR;
  for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->moveToFront[i] = i;
  rebuildPositions(enc);
  enc->match = ES_Omba2EncodeStrictMatch_Create(
      enc->moveToFront, enc->positions, &enc->pixelFormats[0], &enc->parameters[0],
      &enc->pixelFormats[1], &enc->parameters[1], caps, inverseTagTable, services);
  if (enc->match != nullptr)
    enc->stage = ES_Omba2Stage_Create(bits1, tagMode1, &enc->pixelFormats[0], &enc->parameters[0],
                                      bits0, tagMode0, &enc->pixelFormats[1], &enc->parameters[1],
                                      planeWriteSet, tagTable, services);
  if (enc->match == nullptr || enc->stage == nullptr) {
    freeParts(enc);
    return nullptr;
  }
  ES_Omba2Encoder_Attach(&enc->base);
  return &enc->base;
}

void ES_Omba2Encoder_Attach(ES_Encoder* encoder) {
  ES_EncoderOps& ops = encoder->ops;
  ops.SelectDescriptor = omba2SelectDescriptor;
  ops.ReleaseDescriptor = omba2ReleaseDescriptor;
  ops.BeginPass = omba2BeginPass;
  ops.EndPass = omba2EndPass;
  ops.GetLine = omba2GetLine;
  ops.Reserved = ES_Default_Reserved;
  ops.PutLine = omba2PutLine;
  ops.PutPlanarLine = omba2PutPlanarLine;
  ops.Destroy = omba2Destroy;
}
