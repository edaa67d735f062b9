// The secondary spec as the job layer builds it for the distributor's secondary
// chain, which stores fallback base pages: the Omba formatter (0) with the Omba
// encoder (codec 1, single stream), no filters, 8 bits per component, and two
// page descriptors, one per colour model of the display list:
// - descriptor 0, pages of three colour bytes: {2, 4, 2, 1} with tag mode 255
//   (the span flags stored whole, in the 32-byte page header form);
// - descriptor 1, ink pages: {4, 4, 2, 3} with tag mode 8 (the four inks whole
//   and the image tag, in the 16-byte page header form).
// The tests of the manager, the distributor and the fallback take it from here.
#pragma once

#include "EdgeSink/src/ES_SinkSpec.h"

inline constexpr ES_PixelFormat SECONDARY_RGB_FORMAT = {2, 4, 2, 1};
inline constexpr ES_PixelFormat SECONDARY_INK_FORMAT = {4, 4, 2, 3};
inline constexpr int32_t SECONDARY_RGB_TAG_MODE = 255;
inline constexpr int32_t SECONDARY_INK_TAG_MODE = 8;

ES_SinkSpec SecondarySinkSpec_Make();
