// ES_TN21LineCoder: the state that writes the Tarn21 line code, shared by every
// mode. A page is one bit stream: runs of one of five reference pixels kept in a
// move-to-front list, literal pixels coded as differences from their left
// neighbour, an escape that switches between two rows of order codes, and the
// page end. The code is the one the Omba decoder reads.
#pragma once

#include <cstdint>

struct SIF_Services;

// Pixel kinds of the line coder; the raster kernels also know kinds 1, 2, 9,
// 10 and 130.
constexpr int32_t TN21_KIND_GREY = 0;
constexpr int32_t TN21_KIND_FOUR = 3;
constexpr int32_t TN21_KIND_FOURTH_LAST = 4;
constexpr int32_t TN21_KIND_FOURTH_FIRST = 5;
constexpr int32_t TN21_KIND_TAG_LAST = 31;
constexpr int32_t TN21_KIND_TAG_FIRST = 55;

constexpr int32_t TN21_REFERENCES = 5;
// Longest run one code covers: 674 + 16383.
constexpr int32_t TN21_MAX_RUN = 17057;
// Pixels of the raster line buffers left of x = 0 and right of width - 1 (the
// right part holds the end marker and what the references above read).
constexpr int32_t TN21_ROW_LEFT = 128;
constexpr int32_t TN21_ROW_EXTRA = 140;
// Margins of the span lines the encoder gets (its capability record).
constexpr int32_t TN21_LEFT_MARGIN = 32;
constexpr int32_t TN21_RIGHT_MARGIN = 3;
// Entries of the near-match tolerance table.
constexpr int32_t TN21_THRESHOLDS = 64;

struct ES_TN21LineCoder;
typedef void (*TN21_ThresholdFunction)(ES_TN21LineCoder* coder, int32_t argument);

// The part of the coder a line changes, saved before a line and restored when
// the line is coded again.
struct TN21_LineState {
  int32_t quality;
  uint8_t* out;  // the stream's buffer
  int64_t position;
  uint32_t bits;  // pending bits, right-aligned
  int32_t bitCount;
  int8_t list[TN21_REFERENCES];     // reference ids by list position
  int8_t inverse[TN21_REFERENCES];  // list position by reference id
  int32_t lineCounter;
  int64_t pendingRun;
  int32_t codeIndex;
  int32_t exclusion;
  int32_t row;
};

struct ES_TN21LineCoder {
  int32_t width;
  int32_t height;
  int32_t kind;
  int32_t subCode;  // 0, -1 (fourth byte last), +1 (fourth byte first)
  int32_t pixelBytes;
  uint8_t fill;
  int32_t distance;  // of the fifth reference
  // Raster modes: two pixel rows and two error rows, each row TN21_ROW_LEFT
  // pixels into its half of (width + TN21_ROW_EXTRA) pixels.
  uint8_t* rows;
  int8_t* errors;
  // Mode 1: whether a line has written an error record into each half's row
  // since it was last cleared (a row nothing wrote is still clear).
  uint8_t errorRowWritten[2];
  int64_t bufferBytes;
  SIF_Services* services;
  TN21_LineState s;
  uint8_t threshold[TN21_THRESHOLDS];
  TN21_ThresholdFunction thresholdFunction;
  int32_t thresholdArgument;
};

// Code tables.
struct TN21_Code {
  uint32_t bits;
  int32_t length;
};
extern const TN21_Code TN21_ORDER_CODES[2][7];
constexpr int32_t TN21_ORDER_LITERAL = 5;
constexpr int32_t TN21_ORDER_ESCAPE = 6;
// Code of a run length 1 .. TN21_MAX_RUN (length code only).
TN21_Code TN21_RunCode(int32_t length);
// Code of a byte difference (current - reference) mod 256.
TN21_Code TN21_ErrorCode(uint8_t difference);
// The 256 codes of TN21_ErrorCode, by difference.
const TN21_Code* TN21_ErrorCodeTable();

// Clears the record and sets the kind's sizes. 0, or -1 for a kind other than
// 0, 3, 4, 5, 31, 55.
int32_t ES_TN21LineCoder_Setup(ES_TN21LineCoder* coder, int32_t width, int32_t height,
                               int32_t kind, SIF_Services* services);
// The same for every kind a raster kernel knows (1, 2, 9, 10 and 130 too).
int32_t ES_TN21LineCoder_SetupKernelKind(ES_TN21LineCoder* coder, int32_t width, int32_t height,
                                         int32_t kind, SIF_Services* services);
// Starts a pass: the code state of a fresh page; modes 1 to 3 get the line
// buffers. 0, or -1 when they cannot be allocated.
int32_t ES_TN21LineCoder_StartPass(ES_TN21LineCoder* coder, int32_t mode, int32_t quality,
                                   uint8_t* out, int32_t distance);
// Frees the line buffers.
void ES_TN21LineCoder_EndPass(ES_TN21LineCoder* coder);
// Installs a threshold function and fills the table with it.
void ES_TN21LineCoder_SetThresholdFunction(ES_TN21LineCoder* coder, TN21_ThresholdFunction fn,
                                           int32_t argument);
// The standard threshold function (tolerance by pending run length from the quality).
void TN21_StandardThresholds(ES_TN21LineCoder* coder, int32_t argument);

// The bit writer: the low `length` bits of `bits`, most significant first,
// straight into the output buffer (the caller guarantees room).
inline void TN21_PutBits(TN21_LineState* s, uint32_t bits, int32_t length) {
  uint64_t a = (static_cast<uint64_t>(s->bits) << length) | bits;
  int32_t n = s->bitCount + length;
  while (n >= 8) {
    n -= 8;
    s->out[s->position++] = static_cast<uint8_t>(a >> n);
  }
  s->bits = static_cast<uint32_t>(a & ((1u << n) - 1));
  s->bitCount = n;
}
inline void TN21_Put(TN21_LineState* s, TN21_Code code) { TN21_PutBits(s, code.bits, code.length); }

// A run chunk: the order code of the code index in the current row, then the length.
void TN21_PutRun(TN21_LineState* s, int32_t codeIndex, int32_t length);
// The literal order code of the current row.
inline void TN21_PutLiteral(TN21_LineState* s) {
  TN21_Put(s, TN21_ORDER_CODES[s->row][TN21_ORDER_LITERAL]);
}
inline void TN21_PutError(TN21_LineState* s, uint8_t difference) {
  TN21_Put(s, TN21_ErrorCode(difference));
}
// Moves the reference at list position p to the front.
void TN21_MoveToFront(TN21_LineState* s, int32_t position);

// The per-line run bookkeeping of every coder.
struct TN21_RunState {
  int64_t pending;
  int32_t codeIndex;
  int32_t exclusion;
  int32_t balance;
};
inline TN21_RunState TN21_LoadRun(const TN21_LineState* s) {
  return {s->pendingRun, s->codeIndex, s->exclusion, 0};
}
inline void TN21_StoreRun(TN21_LineState* s, const TN21_RunState& r) {
  s->pendingRun = r.pending;
  s->codeIndex = r.codeIndex;
  s->exclusion = r.exclusion;
}
// A run of `length` pixels of the reference at list position p: extends the
// pending run or writes it and starts a new one; cuts full chunks at once.
void TN21_RunEvent(TN21_LineState* s, TN21_RunState* r, int32_t position, int64_t length);
// Before a literal: writes the pending run; the literal code follows.
inline void TN21_LiteralEvent(TN21_LineState* s, TN21_RunState* r) {
  if (r->pending > 0) {
    TN21_PutRun(s, r->codeIndex, static_cast<int32_t>(r->pending));
    r->pending = 0;
  }
  TN21_PutLiteral(s);
  r->balance -= 1;
  r->exclusion = 0;
}
// End of a line: the row switch by the balance, the line counter.
void TN21_EndLine(TN21_LineState* s, const TN21_RunState& r);
// The page end: pending run, escape, "111", 1-bits to the byte boundary.
// Bytes written.
int64_t ES_TN21LineCoder_Finish(ES_TN21LineCoder* coder);

// Raster line buffers of the line being coded (by the line counter's parity).
struct TN21_Rows {
  uint8_t* current;
  int8_t* currentErrors;
  int64_t stride;  // s: previous row - current row, in pixels
};
TN21_Rows ES_TN21LineCoder_Rows(const ES_TN21LineCoder* coder);
// Offsets in pixels of the references by id for a row stride s.
void ES_TN21LineCoder_Offsets(const ES_TN21LineCoder* coder, int64_t stride,
                              int64_t offsets[TN21_REFERENCES]);
// Copies a line of `sourceBytes` bytes per pixel into the current row (by the
// sub-code) and clears the current error row.
void ES_TN21LineCoder_LoadLine(ES_TN21LineCoder* coder, const TN21_Rows& rows,
                               const uint8_t* pixels, int32_t sourceBytes);
