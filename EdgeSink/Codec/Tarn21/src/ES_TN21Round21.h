// Mode 3 ("TN21-Round21"): the lines of a page pass the band pre-filter, and
// every filtered line is coded with the raster kernel of mode 2, one band late.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SpanLine.h"

struct ES_TN21Encoder;

// 1 when a line of the band just coded went over the line target; -1 when no
// span line is free; 0 otherwise (also after a refused expansion, reported).
int32_t TN21_CodeLineRound21(ES_TN21Encoder* encoder, ES_SpanLine* line);
// The band filter's per-line coder (argument: the encoder).
void TN21_Round21_CodeFilteredLine(void* encoder, uint8_t* pixels);
