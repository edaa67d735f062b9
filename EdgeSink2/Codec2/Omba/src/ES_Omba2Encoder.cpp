/*
 * Turns the matches and literals of the shared Codec2 pass into Omba2 run codes:
 * ES_Codec2Pass<Omba2Coding> calls the Omba2Coding hooks at pass, line and symbol boundaries.
 * Matches from the predictor at move-to-front position 0 lengthen the pending run. Any other
 * predictor sends that run through the stage's PutMatch, starts a new run coded by its list
 * position, and moves to the front. The list and its inverse live in the encoder and are handed by
 * pointer to the strict-match stage in MakeStages. The balance counted on each line decides at the
 * line end whether the stage switches order tables.
 */
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder.h"

#include "EdgeSink2/Codec2/src/ES_Codec2Pass.h"

namespace {

using Encoder = ES_Omba2Encoder;

// The balance beyond which a line switches the order table.
constexpr int32_t BALANCE_LIMIT = 8;

// Keeps positions the inverse of moveToFront, so it must follow every change to the list. For
// example, {2,0,1,3,4} gives positions[2]=0, positions[0]=1 and positions[1]=2.
void rebuildPositions(Encoder* enc) {
  for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->positions[enc->moveToFront[i]] = i;
}

void sendRun(Encoder* enc, int32_t code, int32_t length) {
  enc->stage->ops.PutMatch(enc->stage, code, length);
}

// What Omba2 makes of the matches: runs coded by their predictor's place in
// the move-to-front list, carried across lines, split at 17057 units; the
// balance of code-0 runs over literals switches the order table.
struct Omba2Coding {
  using Codec = Encoder;
  static constexpr const char* MODULE = "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder";
  static constexpr int32_t LINE_KERNEL = 1047;
  static constexpr int32_t LINE_FIND_MATCH = 1058;

  static int32_t Units(const Encoder* enc, int32_t width) {
    // When selectedBits is 1 the width is rounded up to whole bytes, so 13 becomes 2; otherwise
    // the width is used as is.
    return enc->head.selectedBits == 1 ? (width + 7) / 8 : width;
  }

  // Each pass starts from the identity list with no pending run, no exclusion and mode 0.
  static void StartPass(Encoder* enc) {
    for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->moveToFront[i] = i;
    rebuildPositions(enc);
    enc->runLength = 0;
    enc->runCode = 0;
    enc->exclusion = 0;
    enc->mode = 0;
  }

  // Only the balance is per line; the pending run, its code and the exclusion flag carry over into
  // the next line.
  static void StartLine(Encoder* enc) { enc->balance = 0; }

  static int32_t KernelCode(const Encoder* enc, int32_t predictor) {
    return enc->positions[predictor];
  }

  // A match of n units from the predictor at move-to-front position i.
  static void Match(Encoder* enc, int32_t n, int32_t i) {
    // Position 0 holds the predictor of the pending run, because starting a run moved it to the
    // front, so a match there simply lengthens the run.
    if (enc->runLength > 0 && i == 0) {
      enc->runLength += n;
    } else {
      // Reaching here with a pending run means i is at least 1. Clearing the excluded position
      // makes the new code i - 1. For example, a match at position 3 sends the pending run and
      // gets code 2.
      if (enc->runLength > 0) {
        sendRun(enc, enc->runCode, enc->runLength);
        enc->exclusion = 1;  // the run ended on its own: position 0 cannot follow
      }
      enc->runLength = n;
      enc->runCode = i - enc->exclusion;
      if (enc->runCode == 0) ++enc->balance;
      if (i > 0) {
        const int32_t predictor = enc->moveToFront[i];
        // Shifts positions 0 to i - 1 back by one and puts the predictor first: {0,1,2,3,4} with i
        // = 3 becomes {3,0,1,2,4}.
        for (int32_t k = i; k > 0; --k) enc->moveToFront[k] = enc->moveToFront[k - 1];
        enc->moveToFront[0] = predictor;
        rebuildPositions(enc);
      }
    }
    // Splits runs longer than ES_OMBA2_MAX_RUN. The first chunk keeps the run's code; every later
    // chunk and the remainder use code 0 with no exclusion, and each chunk sent counts toward the
    // balance.
    while (enc->runLength >= ES_OMBA2_MAX_RUN) {
      sendRun(enc, enc->runCode, ES_OMBA2_MAX_RUN);
      enc->runLength -= ES_OMBA2_MAX_RUN;
      enc->runCode = 0;
      enc->exclusion = 0;
      ++enc->balance;
    }
  }

  // A literal ends the pending run, counts against the balance, and clears the exclusion, so the
  // next match is coded by its plain position.
  static void Literal(Encoder* enc, const ES_MatchContext* context) {
    if (enc->runLength > 0) {
      sendRun(enc, enc->runCode, enc->runLength);
      enc->runLength = 0;
    }
    enc->stage->ops.PutLiteral(enc->stage, context);
    --enc->balance;
    enc->exclusion = 0;
  }

  static void EndRegion(Encoder*) {}

  // The balance rule: the run pending at the line end goes on.
  static void EndLine(Encoder* enc) {
    // Uses hysteresis. A balance above 8 selects mode 0, below -8 selects mode 1, and anything
    // from -8 to 8 keeps the current mode. The stage is told only when the mode actually changes,
    // so a line with balance 9 while in mode 1 makes exactly one SwitchTables call.
    const int32_t mode = enc->balance > BALANCE_LIMIT    ? 0
                         : enc->balance < -BALANCE_LIMIT ? 1
                                                         : enc->mode;
    if (mode != enc->mode) {
      enc->mode = mode;
      enc->stage->ops.SwitchTables(enc->stage);
    }
  }

  // Sends the last pending run so no match is left unwritten at the end of the symbols.
  static void EndSymbols(Encoder* enc) {
    if (enc->runLength > 0) {
      sendRun(enc, enc->runCode, enc->runLength);
      enc->runLength = 0;
    }
  }

  static void DropSymbols(Encoder*) {}

  // The list is reset before the strict-match stage is created, because that stage receives
  // pointers to the encoder's own moveToFront and positions arrays. Descriptor index 0 pairs with
  // tagMode1 and index 1 with tagMode0.
  static bool MakeStages(Encoder* enc, int32_t tagMode1, int32_t tagMode0, const void*) {
    ES_Codec2Head& h = enc->head;
    for (int32_t i = 0; i < ES_PREDICTORS; ++i) enc->moveToFront[i] = i;
    rebuildPositions(enc);
    enc->match = ES_Omba2EncodeStrictMatch_Create(
        enc->moveToFront, enc->positions, &h.pixelFormats[0], &h.parameters[0],
        &h.pixelFormats[1], &h.parameters[1], h.caps, h.inverseTagTable, h.services);
    if (enc->match == nullptr) return false;
    enc->stage = ES_Omba2Stage_Create(h.bits[0], tagMode1, &h.pixelFormats[0], &h.parameters[0],
                                      h.bits[1], tagMode0, &h.pixelFormats[1], &h.parameters[1],
                                      h.planes, h.tagTable, h.services);
    return enc->stage != nullptr;
  }
};

using Pass = ES_Codec2Pass<Omba2Coding>;

}  // namespace

// The mode argument is accepted but not forwarded.
ES_Encoder* ES_Omba2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps, int32_t,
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

void ES_Omba2Encoder_Attach(ES_Encoder* encoder) { Pass::Attach(encoder); }
