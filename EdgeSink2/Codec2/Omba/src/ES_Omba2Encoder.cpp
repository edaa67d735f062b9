#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Lines.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder";
constexpr int32_t LINE_KERNEL = 1047;
constexpr int32_t LINE_FIND_MATCH = 1058;
// The balance beyond which a line switches the order table.
constexpr int32_t BALANCE_LIMIT = 8;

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

// Hands the literal kernel's runs and literals to the run state.
struct KernelSink {
  Encoder* enc;
  void Match(int32_t n, int32_t predictor) { acceptMatch(enc, n, enc->positions[predictor]); }
  void Literal(const ES_MatchContext* context) { codeLiteral(enc, context); }
};

template <int U>
int32_t matchUnits(Encoder* enc, int32_t e, const ES_MatchContext* context) {
  KernelSink sink{enc};
  ES_Codec2_MatchUnits<U>(sink, e, context);
  return 0;
}

// Ends a pass that cannot go on: lines back to the pool, planes closed.
void abandonPass(Encoder* enc) {
  if (enc->inPass == 0) return;
  enc->inPass = 0;
  if (enc->previous != nullptr) ES_LinePool_PutLine(enc->head.pool, enc->previous);
  enc->previous = nullptr;
  enc->current = nullptr;
  enc->stage->ops.EndImage(enc->stage);
}

int32_t omba2BeginPass(ES_Encoder* stage, int32_t width, int32_t height,
                       const ES_PixelFormat* pixelFormat) {
  Encoder* enc = asEncoder(stage);
  abandonPass(enc);
  if (!ES_Codec2Head_CheckPass(&enc->head, width, height, pixelFormat, &enc->unitBytes, &enc->fill))
    return -1;
  const int32_t units = enc->head.selectedBits == 1 ? (width + 7) / 8 : width;
  if (enc->unitBytes == 1) enc->kernel = matchUnits<1>;
  else enc->kernel = matchUnits<4>;
  if (!ES_Codec2_PoolFits(enc->head.pool, units, enc->unitBytes)) return -1;
  enc->units = units;
  enc->linesPerPass = height;
  enc->linesDone = 0;
  for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->moveToFront[i] = i;
  rebuildPositions(enc);
  enc->fillClass = static_cast<uint8_t>(enc->head.inverseTagTable->entries[enc->fill] & ES_SPAN_TAG_MASK);
  enc->runLength = 0;
  enc->runCode = 0;
  enc->exclusion = 0;
  enc->mode = 0;
  ES_SpanLine* previous = ES_LinePool_GetLine(enc->head.pool);
  if (previous == nullptr) return -1;
  ES_Codec2_MakeBlankLine(previous, units, enc->fill, enc->fillClass);
  if (enc->match->ops.BeginPass(enc->match, units, height, enc->head.flag, enc->fill) != 0 ||
      enc->stage->ops.Reset(enc->stage, enc->head.flag) != 0) {
    ES_LinePool_PutLine(enc->head.pool, previous);
    return -1;
  }
  enc->previous = previous;
  enc->current = nullptr;
  enc->inPass = 1;
  return 0;
}

int64_t omba2PutLine(ES_Encoder* stage, ES_SpanLine* line) {
  Encoder* enc = asEncoder(stage);
  if (line == nullptr) {
    abandonPass(enc);
    return -1;
  }
  if (enc->inPass == 0 || enc->linesDone >= enc->linesPerPass || !ES_Codec2_CoversLine(line, enc->units, enc->unitBytes)) {
    ES_LinePool_PutLine(enc->head.pool, line);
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
        ES_ReportFatalError(enc->head.services, MODULE, LINE_KERNEL);
        ES_LinePool_PutLine(enc->head.pool, line);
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
      ES_ReportFatalError(enc->head.services, MODULE, LINE_FIND_MATCH);
      ES_LinePool_PutLine(enc->head.pool, line);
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
  ES_LinePool_PutLine(enc->head.pool, enc->previous);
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
  return ES_Codec2_EndStages(enc);
}

int32_t omba2Destroy(ES_Encoder* stage) {
  Encoder* enc = asEncoder(stage);
  abandonPass(enc);
  ES_LinePool_Release(enc->head.pool);
  ES_Codec2_FreeParts(enc);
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
  if (!ES_Codec2Head_Accepts(caps, pixelFormat1, parameter1, pixelFormat0, parameter0, pool,
                             inverseTagTable))
    return nullptr;
  auto* enc = static_cast<Encoder*>(SIF_Services_Alloc(services, sizeof(Encoder)));
  if (enc == nullptr) return nullptr;
  std::memset(static_cast<void*>(enc), 0, sizeof(Encoder));
  ES_Codec2Head_Init(&enc->head, codecParameter, caps, bits1, pixelFormat1, parameter1, bits0,
                     pixelFormat0, parameter0, pool, planeWriteSet, tagTable, inverseTagTable,
                     services);
  for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->moveToFront[i] = i;
  rebuildPositions(enc);
  enc->match = ES_Omba2EncodeStrictMatch_Create(
      enc->moveToFront, enc->positions, &enc->head.pixelFormats[0], &enc->head.parameters[0],
      &enc->head.pixelFormats[1], &enc->head.parameters[1], caps, inverseTagTable, services);
  if (enc->match != nullptr)
    enc->stage = ES_Omba2Stage_Create(bits1, tagMode1, &enc->head.pixelFormats[0], &enc->head.parameters[0],
                                      bits0, tagMode0, &enc->head.pixelFormats[1], &enc->head.parameters[1],
                                      planeWriteSet, tagTable, services);
  if (enc->match == nullptr || enc->stage == nullptr) {
    ES_Codec2_FreeParts(enc);
    return nullptr;
  }
  ES_Omba2Encoder_Attach(&enc->head.base);
  return &enc->head.base;
}

void ES_Omba2Encoder_Attach(ES_Encoder* encoder) {
  ES_EncoderOps& ops = encoder->ops;
  ops.SelectDescriptor = ES_Codec2Head_SelectDescriptor;
  ops.ReleaseDescriptor = ES_Codec2Head_ReleaseDescriptor;
  ops.BeginPass = omba2BeginPass;
  ops.EndPass = omba2EndPass;
  ops.GetLine = ES_Codec2Head_GetLine;
  ops.Reserved = ES_Default_Reserved;
  ops.PutLine = omba2PutLine;
  ops.PutPlanarLine = ES_Codec2Head_PutPlanarLine;
  ops.Destroy = omba2Destroy;
}
