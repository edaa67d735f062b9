#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Encoder.h"

#include <cstring>

#include "EdgeSink2/Codec2/src/ES_Codec2Pass.h"

namespace {

// First pattern code bytes: c copies of the previous unit then a new unit, and
// a new unit then d copies of it.
constexpr int32_t PATTERN_REPEAT_PREVIOUS = 191;
constexpr int32_t PATTERN_REPEAT_NEW = 195;
constexpr int32_t MAX_PERIOD_RUN = 3;

using Encoder = ES_QSEG2Encoder;
using Symbol = ES_QSEG2Symbol;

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

// What QSEG2 makes of the matches: records of at most 2048 units buffered in
// the codec and grouped by the flush routine at the end of every line and of
// every literal-kernel region, and whenever the buffer fills.
struct QSEG2Coding {
  using Codec = Encoder;
  static constexpr const char* MODULE = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Encoder";
  static constexpr int32_t LINE_KERNEL = 999;
  static constexpr int32_t LINE_FIND_MATCH = 1010;

  static int32_t Units(const Encoder*, int32_t width) { return width; }

  static void StartPass(Encoder* enc) {
    enc->flushSymbols =
        enc->unitBytes == 1 ? ES_QSEG2Encoder_FlushSymbols<1> : ES_QSEG2Encoder_FlushSymbols<4>;
    enc->symbolCount = 0;
  }

  static void StartLine(Encoder*) {}
  static int32_t KernelCode(const Encoder*, int32_t predictor) { return predictor; }
  static void Match(Encoder* enc, int32_t n, int32_t predictor) { appendMatch(enc, n, predictor); }
  static void Literal(Encoder* enc, const ES_MatchContext* context) {
    append(enc, 1, ES_QSEG2_KIND_LITERAL, context->current);
  }
  static void EndRegion(Encoder* enc) { enc->flushSymbols(enc); }
  static void EndLine(Encoder* enc) { enc->flushSymbols(enc); }
  static void EndSymbols(Encoder* enc) { enc->flushSymbols(enc); }
  static void DropSymbols(Encoder* enc) { enc->symbolCount = 0; }

  static bool MakeStages(Encoder* enc, int32_t tagMode1, int32_t tagMode0, const void* reserved) {
    ES_Codec2Head& h = enc->head;
    enc->flushSymbols = ES_QSEG2Encoder_FlushSymbols<1>;
    enc->match = ES_QSEG2EncodeStrictMatch_Create(&h.pixelFormats[0], &h.parameters[0],
                                                  &h.pixelFormats[1], &h.parameters[1], h.caps,
                                                  h.inverseTagTable, h.services);
    if (enc->match == nullptr) return false;
    enc->stage = ES_QSEG2Stage_Create(h.bits[0], tagMode1, &h.pixelFormats[0], &h.parameters[0],
                                      h.bits[1], tagMode0, &h.pixelFormats[1], &h.parameters[1],
                                      h.planes, reserved, h.services);
    return enc->stage != nullptr;
  }
};

using Pass = ES_Codec2Pass<QSEG2Coding>;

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
  return Pass::Create(codecParameter, caps, bits1, tagMode1, pixelFormat1, parameter1, bits0,
                      tagMode0, pixelFormat0, parameter0, pool, planeWriteSet, reserved, tagTable,
                      inverseTagTable, services);
}

void ES_QSEG2Encoder_Attach(ES_Encoder* encoder) { Pass::Attach(encoder); }
