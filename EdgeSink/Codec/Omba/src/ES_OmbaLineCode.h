// The first-generation Omba line code: the code tables, the predictors and
// their move-to-front list, and the sentinel rules shared by the writer and the
// reader. A page is H lines of W pixels, each pixel coded either as part of a
// run that copies a neighbouring pixel or as a literal of residuals against its
// left neighbour; the page ends with the end-of-page code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "EdgeSink/src/ES_SinkSpec.h"

// Longest run chunk: 674 + 16383.
constexpr int32_t ES_OMBA_MAX_CHUNK = 17057;

// Command symbols of the order table.
constexpr int32_t ES_OMBA_SYMBOL_LITERAL = 0;
constexpr int32_t ES_OMBA_SYMBOL_ESCAPE = 6;

// Predictor ids.
constexpr int32_t ES_OMBA_PREDICTOR_LEFT = 0;
constexpr int32_t ES_OMBA_PREDICTOR_UP_LEFT = 1;
constexpr int32_t ES_OMBA_PREDICTOR_UP = 2;
constexpr int32_t ES_OMBA_PREDICTOR_UP_RIGHT = 3;
// Up-right-2 (x+2 on the line above) for 3- and 4-component pixels, left-8 (x-8
// on the current line) for 1-component pixels.
constexpr int32_t ES_OMBA_PREDICTOR_FIFTH = 4;

constexpr int32_t ES_OMBA_PREDICTORS = 5;

// A code: its bits are the low `length` bits of `bits`, most significant first.
struct ES_OmbaCode {
  uint32_t bits;
  int32_t length;
};

// One class of the run-length table.
struct ES_OmbaRunClass {
  ES_OmbaCode prefix;
  int32_t base;
  int32_t extraBits;
};

constexpr int32_t ES_OMBA_RUN_CLASSES = 14;

// The five-entry move-to-front list of predictor ids; positions are 1 to 5.
struct ES_OmbaPredictorList {
  int8_t ids[ES_OMBA_PREDICTORS];
};

// The order table (row, symbol) and the residual table (by residual byte).
extern const std::array<std::array<ES_OmbaCode, 7>, 2> ES_OMBA_ORDER_CODES;
extern const std::array<ES_OmbaCode, 256> ES_OMBA_RESIDUAL_CODES;

// Code of a command symbol (0..6) in order row 0 or 1.
inline ES_OmbaCode ES_OmbaLineCode_SymbolCode(int32_t row, int32_t symbol) {
  return ES_OMBA_ORDER_CODES[static_cast<size_t>(row & 1)][static_cast<size_t>(symbol)];
}
// Code of a residual byte (difference modulo 256).
inline ES_OmbaCode ES_OmbaLineCode_ResidualCode(uint8_t residual) {
  return ES_OMBA_RESIDUAL_CODES[residual];
}
// Class of a run chunk length (1 .. ES_OMBA_MAX_CHUNK).
const ES_OmbaRunClass* ES_OmbaLineCode_RunClass(int32_t length);
const ES_OmbaRunClass* ES_OmbaLineCode_RunClassAt(int32_t index);
// Code of a plane-form tag value (0..3).
ES_OmbaCode ES_OmbaLineCode_PlaneTagCode(uint8_t value);
// Residual classes 0..8: smallest magnitude and extra bits (classes 0, 1, 2 are
// 0, +1 and -1 and have neither sign nor extra bits).
inline constexpr int32_t ES_OMBA_RESIDUAL_BASE[9] = {0, 1, 1, 2, 4, 8, 16, 48, 80};
inline constexpr int32_t ES_OMBA_RESIDUAL_EXTRA[9] = {0, 0, 0, 1, 2, 3, 5, 5, 6};

// Extra bits of a residual class (0 outside 0..8).
inline int32_t ES_OmbaLineCode_ResidualExtraBits(int32_t residualClass) {
  return residualClass >= 0 && residualClass <= 8 ? ES_OMBA_RESIDUAL_EXTRA[residualClass] : 0;
}
// Decodes a residual from its class (0..8), sign bit and extra bits.
inline uint8_t ES_OmbaLineCode_ResidualValue(int32_t residualClass, uint32_t sign, uint32_t extra) {
  if (residualClass < 3) return residualClass == 1 ? 1 : (residualClass == 2 ? 255 : 0);
  if (residualClass > 8) return 0;
  const int32_t magnitude = ES_OMBA_RESIDUAL_BASE[residualClass] + static_cast<int32_t>(extra);
  return static_cast<uint8_t>((sign != 0 ? -magnitude : magnitude) & 0xFF);
}

// Start-of-page list: left, up, up-left, up-right, fifth.
void ES_OmbaPredictorList_Reset(ES_OmbaPredictorList* list);
// The coder and the decoder use the list at every run: these are inline.
inline int32_t ES_OmbaPredictorList_IdAt(const ES_OmbaPredictorList* list, int32_t position) {
  return list->ids[position - 1];
}
inline int32_t ES_OmbaPredictorList_PositionOf(const ES_OmbaPredictorList* list, int32_t id) {
  for (int32_t i = 0; i < ES_OMBA_PREDICTORS; ++i)
    if (list->ids[i] == id) return i + 1;
  return 0;
}
// Moves the id at `position` to position 1; the ids before it move down one place.
inline void ES_OmbaPredictorList_MoveToFront(ES_OmbaPredictorList* list, int32_t position) {
  if (position <= 1 || position > ES_OMBA_PREDICTORS) return;
  const int8_t id = list->ids[position - 1];
  for (int32_t i = position - 1; i > 0; --i) list->ids[i] = list->ids[i - 1];
  list->ids[0] = id;
}

// Sentinel rules. The sentinel class of a page: 0 for 1-component pixels; for 3
// and 4 components class 2 when the tag mode is 1, 2, 4 or 8, else 3.
int32_t ES_OmbaLineCode_SentinelClass(int32_t components, int32_t tagMode);
// Sentinel component byte: 0 for 1-component pixels and for the plane form,
// else 255.
uint8_t ES_OmbaLineCode_SentinelByte(int32_t components, int32_t planeForm);
// Mask of the tag difference of a tag mode (255 shifted right by 8 - mode).
uint8_t ES_OmbaLineCode_TagMask(int32_t tagMode);

// The two page descriptors an Omba coder is made with and the one chosen for
// the next page; the encoder and the decoder choose alike.
struct ES_OmbaDescriptorChoice {
  ES_PageDescriptor descriptor1;
  ES_PageDescriptor descriptor0;
  // The chosen descriptor.
  int32_t flag;  // ES_DESCRIPTOR_NONE, 1 or 0
  int32_t bits;
  int32_t tagMode;   // low byte of the tag-mode word
  int32_t tagFirst;  // top byte of the tag-mode word
  const ES_PixelFormat* chosen;
};

// Keeps both descriptors, none chosen (flag and bits ES_DESCRIPTOR_NONE).
void ES_OmbaDescriptorChoice_Init(ES_OmbaDescriptorChoice* choice, int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0);
// Chooses descriptor 1 for a non-zero flag, else descriptor 0.
void ES_OmbaDescriptorChoice_Select(ES_OmbaDescriptorChoice* choice, int32_t flag);
// Forgets the choice: flag ES_DESCRIPTOR_NONE, no pixel format.
void ES_OmbaDescriptorChoice_Release(ES_OmbaDescriptorChoice* choice);
