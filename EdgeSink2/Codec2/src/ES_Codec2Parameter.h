// The parameter record of the second-generation codecs, one per page descriptor.
#pragma once

#include <cstdint>

// Stream layouts of the entropy stages.
constexpr int32_t ES_CODEC2_LAYOUT_PIXEL = 1;   // pixel interleave: one stream
constexpr int32_t ES_CODEC2_LAYOUT_PLANE = 4;   // plane interleave: one stream per component
constexpr int32_t ES_CODEC2_LAYOUT_SYMBOL = 5;  // symbol separation: symbols, then components

// flags: a span flagged "same as above" is coded as one up match.
constexpr uint32_t ES_CODEC2_SAME_ABOVE_AS_UP = 0x80000000u;

// Seven signed 32-bit fields, in this order.
struct ES_Codec2Parameter {
  int32_t layout;            // 1, 4 or 5
  int32_t farDistance;       // D of the far predictor; 1: x + 2 on the line above
  int32_t predictorMask[4];  // per tag class 0 to 3: bit j enables predictor j (1 to 4)
  int32_t flags;             // ES_CODEC2_SAME_ABOVE_AS_UP
};
static_assert(sizeof(ES_Codec2Parameter) == 28);
