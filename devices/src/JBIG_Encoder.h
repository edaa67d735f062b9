// JBIG_Encoder: a sequential bilevel encoder for JBIG1 (ITU-T T.82). Lines of
// packed 1-bit pixels go in one at a time; out comes a bi-level image entity,
// the 20-byte header followed by stripe data entities each closed by SDNORM,
// one byte at a time through an output callback. One resolution layer and one
// bit plane: the two- and three-line templates, the adaptive-template pixel
// with ATMOVE, typical prediction of the bottom layer, stripes of L0 lines,
// NEWLEN under VLENGTH, and the arithmetic coder with its 113-state
// probability table.
//
// The caller owns the state record. Every operation takes it first and
// returns the error code: 0, or the first error that occurred, which sticks
// until JBIG_Encoder_Init clears it.
#pragma once

#include <cstdint>

struct JBIG_Encoder;

// Callbacks: one coded byte; a line of (XD + 7) / 8 bytes or NULL; a byte of
// a header being read (0-255, negative when there is none); the negotiation
// hook, which may change *answer.
using JBIG_OutputCallback = void (*)(JBIG_Encoder* state, uint8_t byte, void* user);
using JBIG_LineSource = const uint8_t* (*)(JBIG_Encoder* state, void* user);
using JBIG_ByteSource = int32_t (*)(JBIG_Encoder* state, void* user);
using JBIG_NegotiationHook = void (*)(JBIG_Encoder* state, int32_t index, uint32_t current,
                                      uint32_t* answer, void* user);

// Error codes.
constexpr int32_t JBIG_ERROR_VERSION = 1;
constexpr int32_t JBIG_ERROR_MODE = 2;
constexpr int32_t JBIG_ERROR_PHASE = 3;
constexpr int32_t JBIG_ERROR_NO_LINE = 4;
constexpr int32_t JBIG_ERROR_AT_COUNT = 8;
constexpr int32_t JBIG_ERROR_NEWLEN = 9;
constexpr int32_t JBIG_ERROR_DL = 10;
constexpr int32_t JBIG_ERROR_D = 11;
constexpr int32_t JBIG_ERROR_P = 12;
constexpr int32_t JBIG_ERROR_XD = 13;
constexpr int32_t JBIG_ERROR_YD = 14;
constexpr int32_t JBIG_ERROR_L0 = 15;
constexpr int32_t JBIG_ERROR_MX = 16;
constexpr int32_t JBIG_ERROR_MY = 17;
constexpr int32_t JBIG_ERROR_AT_TX = 18;
constexpr int32_t JBIG_ERROR_AT_TY = 19;

// Phases.
constexpr int32_t JBIG_PHASE_INITIALISED = 0x8001;
constexpr int32_t JBIG_PHASE_STARTED = 0x8002;
constexpr int32_t JBIG_PHASE_BETWEEN_STRIPES = 0x8004;
constexpr int32_t JBIG_PHASE_DATA = 0x8008;
constexpr int32_t JBIG_PHASE_IN_STRIPE = 0x8010;
constexpr int32_t JBIG_PHASE_FINISHED = 0x8020;

// Options bits.
constexpr uint8_t JBIG_OPTION_LRLTWO = 0x40;
constexpr uint8_t JBIG_OPTION_VLENGTH = 0x20;
constexpr uint8_t JBIG_OPTION_TPBON = 0x08;

constexpr int32_t JBIG_VERSION_MAJOR = 1;
constexpr int32_t JBIG_VERSION_MINOR = 4;
constexpr uint32_t JBIG_MAX_WIDTH = 32768;
constexpr int32_t JBIG_MAX_LINE_BYTES = (JBIG_MAX_WIDTH + 7) / 8;
constexpr int32_t JBIG_HEADER_BYTES = 20;
constexpr int32_t JBIG_CONTEXTS = 1024;
constexpr int32_t JBIG_MAX_AT_REQUESTS = 4;
constexpr int32_t JBIG_PUSH_BACK_BYTES = 8;
constexpr int32_t JBIG_LINE_PADDING = 4;

// Negotiation indices.
constexpr int32_t JBIG_ASK_DL = 0;
constexpr int32_t JBIG_ASK_D = 1;
constexpr int32_t JBIG_ASK_P = 2;
constexpr int32_t JBIG_ASK_XD = 3;
constexpr int32_t JBIG_ASK_YD = 4;
constexpr int32_t JBIG_ASK_L0 = 5;
constexpr int32_t JBIG_ASK_MX = 6;
constexpr int32_t JBIG_ASK_MY = 7;
constexpr int32_t JBIG_ASK_VLENGTH = 8;
constexpr int32_t JBIG_ASK_AT_LINE = 9;
constexpr int32_t JBIG_ASK_AT_TX = 10;
constexpr int32_t JBIG_ASK_AT_TY = 11;

struct JBIG_AtRequest {
  uint32_t line;  // within the stripe
  int32_t tx;
  int32_t ty;
};

struct JBIG_Encoder {
  int32_t error;
  int32_t mode;
  int32_t negotiate;
  JBIG_NegotiationHook hook;
  void* hookUser;
  int32_t kind;  // 0-2 two-line template, 3-5 three-line; +0 default AT, +1 near, +2 far
  // Header parameters.
  uint8_t dl;
  uint8_t d;
  uint8_t p;
  uint8_t mx;
  uint8_t my;
  uint8_t order;
  uint8_t options;
  uint32_t xd;
  uint32_t yd;
  uint32_t l0;
  uint32_t headerYd;  // the YD the header carried
  // AT requests, sorted by line.
  JBIG_AtRequest at[JBIG_MAX_AT_REQUESTS];
  int32_t atCount;
  // Progress.
  int32_t plane;
  uint32_t stripe;
  uint32_t linesDone;
  // Plane state.
  int32_t firstStripe;
  int32_t ltp;
  int32_t tx;
  int32_t ty;
  uint32_t a;
  uint32_t c;
  int32_t ct;
  uint32_t heldZeros;  // coded 0x00 bytes not yet written
  uint32_t stackedFF;  // 0xFF bytes waiting for the carry decision
  int32_t buffer;      // the byte before them, -1 for none
  uint8_t states[JBIG_CONTEXTS];  // 7-bit state index, MPS in the top bit
  int32_t phase;
  uint8_t pushBack[JBIG_PUSH_BACK_BYTES];
  int32_t pushBackCount;
  // The output slot doubles as the byte source of JBIG_Encoder_ReadHeader.
  union {
    JBIG_OutputCallback output;
    JBIG_ByteSource byteSource;
  };
  int32_t slotIsSource;
  JBIG_LineSource lineSource;
  void* outputUser;
  void* lineSourceUser;
  // The three line buffers (current, previous, the one before, by rotation).
  // Bytes past a line stay 0, so that the context reads a few pixels beyond
  // the right edge without a test.
  int32_t current;  // index of the current line buffer
  uint8_t lines[3][JBIG_MAX_LINE_BYTES + JBIG_LINE_PADDING];
};

// The record size JBIG_Encoder_Init expects.
constexpr int32_t JBIG_ENCODER_RECORD_BYTES = static_cast<int32_t>(sizeof(JBIG_Encoder));

// (major, minor, record size) must be (1, 4, JBIG_ENCODER_RECORD_BYTES) (else
// 1) and mode not 3 (else 2); these two keep an earlier error. Otherwise the
// error is cleared and every parameter set to its default.
int32_t JBIG_Encoder_Init(JBIG_Encoder* state, int32_t mode, int32_t major, int32_t minor,
                          int32_t recordBytes);

// Setters: only right after Init.
int32_t JBIG_Encoder_SetOutput(JBIG_Encoder* state, JBIG_OutputCallback callback, void* user);
int32_t JBIG_Encoder_SetLineSource(JBIG_Encoder* state, JBIG_LineSource source, void* user);
// Puts a byte source in the output slot for JBIG_Encoder_ReadHeader.
int32_t JBIG_Encoder_SetByteSource(JBIG_Encoder* state, JBIG_ByteSource source, void* user);
int32_t JBIG_Encoder_SetImageSize(JBIG_Encoder* state, uint32_t xd, uint32_t yd);
int32_t JBIG_Encoder_SetStripeLines(JBIG_Encoder* state, uint32_t l0);
int32_t JBIG_Encoder_SetPlanes(JBIG_Encoder* state, uint32_t p);
int32_t JBIG_Encoder_SetMX(JBIG_Encoder* state, uint32_t mx);
int32_t JBIG_Encoder_SetOrder(JBIG_Encoder* state, uint8_t order);
int32_t JBIG_Encoder_SetOptions(JBIG_Encoder* state, uint8_t options);
int32_t JBIG_Encoder_SetNegotiation(JBIG_Encoder* state, int32_t on);
int32_t JBIG_Encoder_SetNegotiationHook(JBIG_Encoder* state, JBIG_NegotiationHook hook,
                                        void* user);

// Checks the parameters and writes the header.
int32_t JBIG_Encoder_Start(JBIG_Encoder* state);
// From Init: checks without a header; then from Start: ready for lines.
int32_t JBIG_Encoder_StartData(JBIG_Encoder* state);
// Codes one line; after YD lines it does nothing.
int32_t JBIG_Encoder_EncodeLine(JBIG_Encoder* state, const uint8_t* line);
// Ends the image; writes nothing (an open stripe stays unflushed).
int32_t JBIG_Encoder_Finish(JBIG_Encoder* state);
// StartData, every line of the line source, Finish.
int32_t JBIG_Encoder_EncodeAll(JBIG_Encoder* state);
// At a stripe boundary: moves the AT pixel to tx (ty 0) from that line of the
// next stripe on, and writes the ATMOVE marker segment.
int32_t JBIG_Encoder_MoveAT(JBIG_Encoder* state, uint32_t line, int32_t tx);
// With VLENGTH: the image ends after yd lines (NEWLEN).
int32_t JBIG_Encoder_SetNewLength(JBIG_Encoder* state, uint32_t yd);
// Sets the error when none is set.
int32_t JBIG_Encoder_SetError(JBIG_Encoder* state, int32_t code);
// Reads a 20-byte header through the byte source (push-back store first).
int32_t JBIG_Encoder_ReadHeader(JBIG_Encoder* state);
// Hands a byte back to the byte source (at most 8 held).
int32_t JBIG_Encoder_PushBack(JBIG_Encoder* state, uint8_t byte);
// Copies the current line out ((XD + 7) / 8 bytes).
int32_t JBIG_Encoder_CopyCurrentLine(JBIG_Encoder* state, uint8_t* out);
// Makes the previous line the current one's content.
int32_t JBIG_Encoder_RepeatPreviousLine(JBIG_Encoder* state);

// Queries: 0 while an error is set.
uint32_t JBIG_Encoder_GetXD(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetYD(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetLineBytes(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetL0(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetP(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetMX(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetPlane(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetStripe(const JBIG_Encoder* state);
// Lines done in the current stripe (L0 once the image is done).
uint32_t JBIG_Encoder_GetStripeLinesDone(const JBIG_Encoder* state);
// Lines done (YD once the image is done).
uint32_t JBIG_Encoder_GetLinesDone(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetOrder(const JBIG_Encoder* state);
uint32_t JBIG_Encoder_GetOptions(const JBIG_Encoder* state);
int32_t JBIG_Encoder_GetError(const JBIG_Encoder* state);
