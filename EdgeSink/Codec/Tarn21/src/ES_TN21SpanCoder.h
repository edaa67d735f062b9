// The span coders: mode 0 ("TN21-Omba", lossless runs and literals found on the
// spans of the line) and mode 1 ("TN21-ImageReduction", the same loop on a copy
// of the line with near matches and error propagation on tag class 2).
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SpanLine.h"

struct ES_TN21Encoder;

// 1 when the coded line is larger than the line target, else 0; -1 when the
// stream cannot give its reserve.
int32_t TN21_CodeLineOmba(ES_TN21Encoder* encoder, ES_SpanLine* line);
// As mode 0; also 0 with the page-stop flag set when the page target is passed,
// and -1 when the line pool has no free line.
int32_t TN21_CodeLineImageReduction(ES_TN21Encoder* encoder, ES_SpanLine* line);
