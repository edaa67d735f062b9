#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Encoder.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Lines.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Encoder";
constexpr int32_t LINE_KERNEL = 999;
constexpr int32_t LINE_FIND_MATCH = 1010;
// First pattern code bytes: c copies of the previous unit then a new unit, and
// a new unit then d copies of it.
constexpr int32_t PATTERN_REPEAT_PREVIOUS = 191;
constexpr int32_t PATTERN_REPEAT_NEW = 195;
constexpr int32_t MAX_PERIOD_RUN = 3;

using Encoder = ES_QSEG2Encoder;
using Symbol = ES_QSEG2Symbol;

Encoder* asEncoder(ES_Encoder* stage) { return reinterpret_cast<Encoder*>(stage); }

void append(Encoder* enc, int32_t count, int32_t kind, const uint8_t* value) {
  enc->symbols[enc->symbolCount++] = {count, kind, value};
  if (enc->symbolCount == ES_QSEG2_SYMBOLS) enc->flushSymbols(enc);
}

// A match of n units, in records of at most 2048.
void appendMatch(Encoder* enc, int32_t n, int32_t predictor) {
  while (n > ES_QSEG2_MAX_RUN) {
    append(enc, ES_QSEG2_MAX_RUN, predictor, nullptr);
    n -= ES_QSEG2_MAX_RUN;
  }
  append(enc, n, predictor, nullptr);
}

// Entries of 32 bits, one unit each: a unit of 1 byte in the entry's first.
template <int U>
class Entries {
 public:
  explicit Entries(uint8_t* bytes) : bytes_(bytes) {}
  void add(const uint8_t* unit) {
    uint8_t* entry = bytes_ + static_cast<ptrdiff_t>(count_) * ES_QSEG2_ENTRY_BYTES;
    std::memcpy(entry, unit, U);
    ++count_;
  }
  // The entry added last, once more.
  void repeatLast() { add(bytes_ + static_cast<ptrdiff_t>(count_ - 1) * ES_QSEG2_ENTRY_BYTES); }
  int32_t count() const { return count_; }
  const uint8_t* bytes() const { return bytes_; }

 private:
  uint8_t* bytes_;
  int32_t count_ = 0;
};

inline bool isLiteral(const Symbol& s) { return s.kind == ES_QSEG2_KIND_LITERAL; }
inline bool isLeftRun(const Symbol& s, int32_t count) {
  return s.kind == ES_PREDICTOR_LEFT && s.count == count;
}

void putRun(ES_QSEG2Stage* stage, const Symbol& q) {
  int32_t count = q.count;
  while (count > ES_QSEG2_MAX_RUN) {
    stage->ops.PutRun(stage, q.kind, ES_QSEG2_MAX_RUN, q.value);
    count -= ES_QSEG2_MAX_RUN;
  }
  stage->ops.PutRun(stage, q.kind, count, q.value);
}

// A pattern whose period is c left units then one literal (the records from
// i on are a left run of c and a literal). Returns the first record not taken.
template <int U>
int32_t patternRepeatPrevious(Encoder* enc, int32_t i, uint8_t* bytes) {
  const Symbol* s = enc->symbols;
  const int32_t end = enc->symbolCount;
  const int32_t c = s[i].count;
  const int32_t period = c + 1;
  Entries<U> units(bytes);
  units.add(s[i + 1].value);
  int32_t total = period;
  i += 2;
  while (i + 1 < end && isLiteral(s[i + 1])) {
    if (isLeftRun(s[i], c) && total < ES_QSEG2_MAX_PATTERN) {
      units.add(s[i + 1].value);
      total += period;
    } else if (s[i].kind == ES_PREDICTOR_LEFT && s[i].count > c && (s[i].count + 1) % period == 0 &&
               total + s[i].count + 1 <= ES_QSEG2_MAX_PATTERN) {
      for (int32_t k = s[i].count / period; k > 0; --k) units.repeatLast();
      units.add(s[i + 1].value);
      total += s[i].count + 1;
    } else {
      break;
    }
    i += 2;
  }
  enc->stage->ops.PutPattern(enc->stage, PATTERN_REPEAT_PREVIOUS + c, total);
  enc->stage->ops.PutLiterals(enc->stage, units.count(), units.bytes());
  return i;
}

// A pattern whose period is one literal then d left units (the records from i
// on are a lone literal and a left run of d).
template <int U>
int32_t patternRepeatNew(Encoder* enc, int32_t i, uint8_t* bytes) {
  const Symbol* s = enc->symbols;
  const int32_t end = enc->symbolCount;
  const int32_t d = s[i + 1].count;
  const int32_t period = d + 1;
  Entries<U> units(bytes);
  units.add(s[i].value);
  int32_t total = period;
  i += 2;
  while (i + 1 < end && isLiteral(s[i]) && s[i + 1].kind == ES_PREDICTOR_LEFT) {
    const int32_t r = s[i + 1].count;
    if (r == d && total < ES_QSEG2_MAX_PATTERN) {
      units.add(s[i].value);
      total += period;
    } else if (r > d && (r + 1) % period == 0 && total + r + 1 <= ES_QSEG2_MAX_PATTERN) {
      for (int32_t k = (r + 1) / period; k > 0; --k) units.add(s[i].value);
      total += r + 1;
    } else {
      break;
    }
    i += 2;
  }
  enc->stage->ops.PutPattern(enc->stage, PATTERN_REPEAT_NEW + d, total);
  enc->stage->ops.PutLiterals(enc->stage, units.count(), units.bytes());
  return i;
}

}  // namespace

template <int U>
void ES_QSEG2Encoder_FlushSymbols(Encoder* enc) {
  // The literal group being collected, and the units of a pattern.
  uint8_t group[ES_QSEG2_MAX_GROUP * ES_QSEG2_ENTRY_BYTES];
  uint8_t pattern[ES_QSEG2_MAX_PATTERN * ES_QSEG2_ENTRY_BYTES];
  Symbol* s = enc->symbols;
  ES_QSEG2Stage* stage = enc->stage;
  const int32_t end = enc->symbolCount;
  int32_t i = 0;
  while (i < end) {
    Symbol& q = s[i];
    const bool last = i + 1 >= end;
    if (!last && isLiteral(q) && isLiteral(s[i + 1]) && q.count < ES_QSEG2_MAX_GROUP) {
      Symbol& n = s[i + 1];
      if (q.count == 1) {
        Entries<U> entries(group);
        entries.add(q.value);
        q.value = group;
      }
      // The group's entries stay in place; n's unit joins them.
      std::memcpy(group + static_cast<ptrdiff_t>(q.count) * ES_QSEG2_ENTRY_BYTES, n.value, U);
      n.count = q.count + 1;
      n.value = group;
      ++i;
      continue;
    }
    if (last || q.count > ES_QSEG2_MAX_PAIR_RUN || s[i + 1].count > ES_QSEG2_MAX_PAIR_RUN) {
      putRun(stage, q);
      ++i;
      continue;
    }
    const Symbol& n = s[i + 1];
    if (q.kind == ES_PREDICTOR_LEFT && q.count <= MAX_PERIOD_RUN && isLiteral(n)) {
      i = patternRepeatPrevious<U>(enc, i, pattern);
      continue;
    }
    if (isLiteral(q) && q.count == 1 && n.kind == ES_PREDICTOR_LEFT && n.count <= MAX_PERIOD_RUN) {
      i = patternRepeatNew<U>(enc, i, pattern);
      continue;
    }
    stage->ops.PutRunPair(stage, q.kind, q.count, q.value, n.kind, n.count, n.value);
    i += 2;
  }
  enc->symbolCount = 0;
}

template void ES_QSEG2Encoder_FlushSymbols<1>(Encoder* enc);
template void ES_QSEG2Encoder_FlushSymbols<4>(Encoder* enc);

namespace {

// Hands the literal kernel's runs and literals to the symbol buffer.
struct KernelSink {
  Encoder* enc;
  void Match(int32_t n, int32_t predictor) { appendMatch(enc, n, predictor); }
  void Literal(const ES_MatchContext* context) {
    append(enc, 1, ES_QSEG2_KIND_LITERAL, context->current);
  }
};

template <int U>
int32_t matchUnits(Encoder* enc, int32_t e, const ES_MatchContext* context) {
  KernelSink sink{enc};
  ES_Codec2_MatchUnits<U>(sink, e, context);
  enc->flushSymbols(enc);
  return 0;
}

// Ends a pass that cannot go on: records dropped, lines back to the pool,
// planes closed.
void abandonPass(Encoder* enc) {
  if (enc->inPass == 0) return;
  enc->inPass = 0;
  enc->symbolCount = 0;
  if (enc->previous != nullptr) ES_LinePool_PutLine(enc->head.pool, enc->previous);
  enc->previous = nullptr;
  enc->current = nullptr;
  enc->stage->ops.EndImage(enc->stage);
}

int32_t qsegBeginPass(ES_Encoder* stage, int32_t width, int32_t height,
                      const ES_PixelFormat* pixelFormat) {
  Encoder* enc = asEncoder(stage);
  abandonPass(enc);
  if (!ES_Codec2Head_CheckPass(&enc->head, width, height, pixelFormat, &enc->unitBytes, &enc->fill))
    return -1;
  if (enc->unitBytes == 1) {
    enc->kernel = matchUnits<1>;
    enc->flushSymbols = ES_QSEG2Encoder_FlushSymbols<1>;
  } else {
    enc->kernel = matchUnits<4>;
    enc->flushSymbols = ES_QSEG2Encoder_FlushSymbols<4>;
  }
  const int32_t units = width;
  if (!ES_Codec2_PoolFits(enc->head.pool, units, enc->unitBytes)) return -1;
  enc->units = units;
  enc->linesPerPass = height;
  enc->linesDone = 0;
  enc->symbolCount = 0;
  enc->fillClass = static_cast<uint8_t>(enc->head.inverseTagTable->entries[enc->fill] & ES_SPAN_TAG_MASK);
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

int64_t failLine(Encoder* enc, ES_SpanLine* line, int32_t reportLine) {
  if (reportLine != 0) ES_ReportFatalError(enc->head.services, MODULE, reportLine);
  ES_LinePool_PutLine(enc->head.pool, line);
  abandonPass(enc);
  return -1;
}

int64_t qsegPutLine(ES_Encoder* stage, ES_SpanLine* line) {
  Encoder* enc = asEncoder(stage);
  if (line == nullptr) {
    abandonPass(enc);
    return -1;
  }
  if (enc->inPass == 0 || enc->linesDone >= enc->linesPerPass ||
      !ES_Codec2_CoversLine(line, enc->units, enc->unitBytes))
    return failLine(enc, line, 0);
  ES_QSEG2EncodeStrictMatch* match = enc->match;
  enc->current = line;
  match->ops.BeginLine(match, line, enc->previous);
  ES_MatchContext context;
  for (int32_t x = 0; x < enc->units;) {
    const int32_t e = match->ops.LiteralSpan(match, &context);
    if (e > 0) {
      if (enc->kernel(enc, e, &context) != 0) return failLine(enc, line, LINE_KERNEL);
      x += e;
      match->ops.Advance(match, x);
      continue;
    }
    int32_t n = 0;
    int32_t predictor = 0;
    if (match->ops.FindMatch(match, &n, &predictor, &context) != 0)
      return failLine(enc, line, LINE_FIND_MATCH);
    if (n > 0) {
      appendMatch(enc, n, predictor);
      x += n;
    } else {
      append(enc, 1, ES_QSEG2_KIND_LITERAL, context.current);
      x += 1;
    }
  }
  ++enc->linesDone;
  match->ops.EndLine(match);
  ES_LinePool_PutLine(enc->head.pool, enc->previous);
  enc->previous = line;
  enc->current = nullptr;
  enc->flushSymbols(enc);
  return 0;
}

int64_t qsegEndPass(ES_Encoder* stage) {
  Encoder* enc = asEncoder(stage);
  if (enc->inPass == 0) return -1;
  if (enc->linesDone != enc->linesPerPass) {
    abandonPass(enc);
    return -1;
  }
  enc->flushSymbols(enc);
  return ES_Codec2_EndStages(enc);
}

int32_t qsegDestroy(ES_Encoder* stage) {
  Encoder* enc = asEncoder(stage);
  abandonPass(enc);
  ES_LinePool_Release(enc->head.pool);
  ES_Codec2_FreeParts(enc);
  return 0;
}

}  // namespace

ES_Encoder* ES_QSEG2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps, int32_t,
                                   int32_t bits1, int32_t tagMode1,
                                   const ES_PixelFormat* pixelFormat1,
                                   const ES_Codec2Parameter* parameter1, int32_t bits0,
                                   int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                   const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                   ES_PlaneSet* planeWriteSet, const void* reserved,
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
  enc->flushSymbols = ES_QSEG2Encoder_FlushSymbols<1>;
  enc->match = ES_QSEG2EncodeStrictMatch_Create(&enc->head.pixelFormats[0], &enc->head.parameters[0],
                                                &enc->head.pixelFormats[1], &enc->head.parameters[1], caps,
                                                inverseTagTable, services);
  if (enc->match != nullptr)
    enc->stage = ES_QSEG2Stage_Create(bits1, tagMode1, &enc->head.pixelFormats[0], &enc->head.parameters[0],
                                      bits0, tagMode0, &enc->head.pixelFormats[1], &enc->head.parameters[1],
                                      planeWriteSet, reserved, services);
  if (enc->match == nullptr || enc->stage == nullptr) {
    ES_Codec2_FreeParts(enc);
    return nullptr;
  }
  ES_QSEG2Encoder_Attach(&enc->head.base);
  return &enc->head.base;
}

void ES_QSEG2Encoder_Attach(ES_Encoder* encoder) {
  ES_EncoderOps& ops = encoder->ops;
  ops.SelectDescriptor = ES_Codec2Head_SelectDescriptor;
  ops.ReleaseDescriptor = ES_Codec2Head_ReleaseDescriptor;
  ops.BeginPass = qsegBeginPass;
  ops.EndPass = qsegEndPass;
  ops.GetLine = ES_Codec2Head_GetLine;
  ops.Reserved = ES_Default_Reserved;
  ops.PutLine = qsegPutLine;
  ops.PutPlanarLine = ES_Codec2Head_PutPlanarLine;
  ops.Destroy = qsegDestroy;
}
