// Line-style segmenters: walk the records of a device-space point path and
// report to the stroker what a stroke needs: the start of each subpath, each
// straight segment, each vertex where two segments meet (join) and each open
// end (cap). The solid segmenter passes them straight on; the dashed one cuts
// each segment into dashes and gaps by the line style's pattern, draws the
// dashes with their own caps, and passes joins and path-end caps on only while
// the pattern is in a dash.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_GraphicsContext;
struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_PointPath;
struct IMG_Stroker;
struct IMG_Segmenter;

// Each returns 0 or a non-zero result that stops the walk.
typedef int32_t (*IMG_SegmenterJoin)(IMG_Segmenter* segmenter, IMG_FloatPoint previous,
                                     IMG_FloatPoint vertex, IMG_FloatPoint next);
typedef int32_t (*IMG_SegmenterCap)(IMG_Segmenter* segmenter, IMG_FloatPoint from,
                                    IMG_FloatPoint end);
typedef int32_t (*IMG_SegmenterSegment)(IMG_Segmenter* segmenter, IMG_FloatPoint from,
                                        IMG_FloatPoint to);
typedef int32_t (*IMG_SegmenterStartSubpath)(IMG_Segmenter* segmenter);

struct IMG_Segmenter {
  IMG_JobContext* context;
  IMG_PageManagerInterface* pageManagerInterface;
  IMG_GraphicsContext* graphicsContext;
  IMG_Path* path;
  IMG_Stroker* stroker;
  IMG_SegmenterJoin join;
  IMG_SegmenterCap cap;
  IMG_SegmenterSegment segment;
  IMG_SegmenterStartSubpath startSubpath;
  int32_t lineType;
  int32_t convert;  // 1: dash values are user lengths turned into device units per segment
  int32_t dashCount;
  float* dashes;  // owned
  float dashOffset;
  // Dash state.
  int32_t index;     // current element
  float used;        // length already used of it
  float fraction;    // fraction of it already used
  int32_t parity;    // 0: in a dash, 1: in a gap
  int32_t offsetApplied;
  // The pairs of cycles of the pattern the page could show along the segments
  // of the line walked so far (every subpath).
  double pairsShown;
  // The page rows the pieces of those pairs could paint: each pair's dashes
  // counted with three pieces apiece (a body and two caps), each over the rows
  // within its reach across y, at most the page's.
  double rowsShown;
};

// NULL when an argument is NULL or memory runs out.
IMG_Segmenter* IMG_Segmenter_CreateSolid(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                         IMG_GraphicsContext* gc, IMG_Path* path,
                                         IMG_Stroker* stroker);
// Dash values are the graphics context's: for line types 2 to 5 multiples of
// the line width, each times 3; type 6 user lengths as they are.
IMG_Segmenter* IMG_Segmenter_CreateDashed(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                          IMG_GraphicsContext* gc, IMG_Path* path,
                                          IMG_Stroker* stroker);
// Walks the point path from its start: 0, the first non-zero callback result,
// or -1 for a record op above 3.
int32_t IMG_Segmenter_Run(IMG_Segmenter* segmenter, IMG_PointPath* path);
// Frees the dash values and the segmenter. 0 (NULL too).
int32_t IMG_Segmenter_Destroy(IMG_Segmenter* segmenter);
