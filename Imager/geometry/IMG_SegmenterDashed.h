// The dashed segmenter's callbacks: joins and path-end caps pass on to the
// stroker only while the pattern is in a dash; each segment is cut into dashes
// (drawn with their own caps) and gaps; a new subpath starts the pattern
// again, shifted by the dash offset.
#pragma once

#include <cstdint>

#include "Imager/geometry/IMG_Segmenter.h"

int32_t IMG_DashedSegmenter_Join(IMG_Segmenter* segmenter, IMG_FloatPoint previous,
                                 IMG_FloatPoint vertex, IMG_FloatPoint next);
int32_t IMG_DashedSegmenter_Cap(IMG_Segmenter* segmenter, IMG_FloatPoint from,
                                IMG_FloatPoint end);
// Dashes lying wholly outside the page (grown on each axis by twice the
// stroker's reach across it) are not drawn: the pattern moves past them
// arithmetically, so the work is bounded by what the page can show. Where a
// pen is so large that more than 2^20 cycles show and each dash's pieces reach
// over the longest gap into the next dash, whole pairs of cycles are drawn as
// one dash. On a line all but parallel to a device axis, the stretches along
// which its other coordinate rounds to one float are judged one by one, and
// the pieces within a stretch that paints nothing are passed over (whole
// cycles arithmetically). -1 when the pattern cannot move on (an element of
// its cycle goes backwards or a value is not finite).
int32_t IMG_DashedSegmenter_Segment(IMG_Segmenter* segmenter, IMG_FloatPoint from,
                                    IMG_FloatPoint to);
int32_t IMG_DashedSegmenter_StartSubpath(IMG_Segmenter* segmenter);
