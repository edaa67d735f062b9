// The strict-match stage of the Omba2 codec: walks the current and the previous
// span line side by side and finds, at a position x, how many literal image
// units the codec's fast path may take, and which of the five predictors gives
// the longest exact match. Runs are measured span by span; margin spans left
// and right of each line (and a sentinel unit after its last unit) let every
// predictor look outside the line without bound checks.
#pragma once

#include <cstdint>
#include <cstring>

#include "EdgeSink/src/ES_SpanLine.h"

struct ES_Codec2Parameter;
struct ES_Omba2EncodeStrictMatch;
struct ES_PixelFormat;
struct ES_StageCaps;
struct ES_TagTable;
struct SIF_Services;

// A unit of U bytes (1 or 4) as one value: units compare whole.
template <int U>
inline uint32_t ES_Omba2_LoadUnit(const uint8_t* p) {
  if constexpr (U == 1) {
    return p[0];
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// The predictors: the unit compared with the current unit at x.
constexpr int32_t ES_PREDICTOR_LEFT = 0;      // x - 1
constexpr int32_t ES_PREDICTOR_UP = 1;        // x on the line above
constexpr int32_t ES_PREDICTOR_UP_LEFT = 2;   // x - 1 above
constexpr int32_t ES_PREDICTOR_UP_RIGHT = 3;  // x + 1 above
constexpr int32_t ES_PREDICTOR_FAR = 4;       // x - D, or x + 2 above when D is 1
constexpr int32_t ES_PREDICTORS = 5;

// What the stage tells about a unit: six unit pointers, then six flag words.
struct ES_MatchContext {
  const uint8_t* current;       // word 0
  const uint8_t* left;          // word 1 (the reference of a literal)
  const uint8_t* predicted[4];  // words 2 to 5: units of predictors 1 to 4
  uint32_t currentFlags;        // word 6
  uint32_t leftFlags;           // word 7
  uint32_t predictedFlags[4];   // words 8 to 11
};

// Eight operations in slot order, each taking the stage first.
struct ES_StrictMatchOps {
  // 0, or -1 for a pixel format type other than 0 to 4.
  int32_t (*BeginPass)(ES_Omba2EncodeStrictMatch* stage, int32_t units, int32_t linesPerPass,
                       int32_t flag, int32_t fill);
  // Sets x to 0 and writes the margins (and the sentinel) of current. 0.
  int32_t (*BeginLine)(ES_Omba2EncodeStrictMatch* stage, ES_SpanLine* current,
                       ES_SpanLine* previous);
  // Units the literal kernel may take from x (0 for none); fills context words
  // 0, 1, 2, 6, 7 and 8 when above 0. x stays.
  int32_t (*LiteralSpan)(ES_Omba2EncodeStrictMatch* stage, ES_MatchContext* context);
  // Moves x (forward) and both span cursors. 0.
  int32_t (*Advance)(ES_Omba2EncodeStrictMatch* stage, int32_t newX);
  // The longest match at x: *length (0 for none, the context then describes the
  // literal) and the move-to-front position of its predictor; x moves past the
  // match, or by one unit. 0.
  int32_t (*FindMatch)(ES_Omba2EncodeStrictMatch* stage, int32_t* length, int32_t* position,
                       ES_MatchContext* context);
  // Turns the sentinel of the finished line back into fill. 0.
  int32_t (*EndLine)(ES_Omba2EncodeStrictMatch* stage);
  int32_t (*EndPass)(ES_Omba2EncodeStrictMatch* stage);
  int32_t (*Destroy)(ES_Omba2EncodeStrictMatch* stage);
};

// The left and right margins of a line, in units.
constexpr int32_t ES_OMBA2_LEFT_MARGIN = 32;
constexpr int32_t ES_OMBA2_RIGHT_MARGIN = 3;

// The walk over one line: the span that holds x.
struct ES_StrictMatchLine {
  ES_SpanLine* line;
  const ES_Span* cursor;
  uint8_t* pixels;
};

struct ES_Omba2EncodeStrictMatch {
  ES_StrictMatchOps ops;
  SIF_Services* services;
  const char* module;     // source path of the unusable-format report
  int32_t badFormatLine;  // its line
  const ES_StageCaps* caps;
  const int32_t* moveToFront;  // predictor number at each position (the codec's)
  const int32_t* positionMap;  // position of each predictor number (the codec's)
  const ES_Codec2Parameter* parameters[2];  // [0] flag 1, [1] flag 0
  const ES_PixelFormat* pixelFormats[2];
  const ES_TagTable* inverseTagTable;
  int32_t units;
  int32_t linesPerPass;
  int32_t flag;
  const ES_Codec2Parameter* parameter;
  const ES_PixelFormat* pixelFormat;
  int32_t unitBytes;
  uint8_t fill;
  uint32_t fillClass;
  int32_t x;
  ES_StrictMatchLine current;
  ES_StrictMatchLine previous;
};

ES_Omba2EncodeStrictMatch* ES_Omba2EncodeStrictMatch_Create(
    const int32_t* moveToFront, const int32_t* positionMap, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, const ES_PixelFormat* pixelFormat0,
    const ES_Codec2Parameter* parameter0, const ES_StageCaps* caps,
    const ES_TagTable* inverseTagTable, SIF_Services* services);
