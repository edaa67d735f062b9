// The point path: a chain of 4096-byte blocks holding move, line, end and close
// records of float points, written by the paths and shapes (curves flattened on
// the way in) and read back from the start by the scan converter, the segmenter
// and the shapes.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_JobContext;

constexpr int32_t IMG_POINT_BLOCK_BYTES = 4096;

// Record operations.
constexpr uint16_t IMG_POINT_MOVE = 0;
constexpr uint16_t IMG_POINT_LINE = 1;
constexpr uint16_t IMG_POINT_END = 2;    // end of an open subpath
constexpr uint16_t IMG_POINT_CLOSE = 3;  // close subpath

// Header of a record; count points (x then y, floats) follow it.
struct IMG_PointRecord {
  uint16_t op;
  uint16_t count;
};
static_assert(sizeof(IMG_PointRecord) == 4);

struct IMG_PointBlock {
  IMG_PointBlock* next;
  int32_t capacity;    // always IMG_POINT_BLOCK_BYTES
  int32_t used;        // bytes of records written
  int32_t readOffset;  // bytes already read
  uint8_t* dataStart;
  uint8_t* writePointer;  // dataStart + used
  IMG_JobContext* context;
  alignas(8) uint8_t data[IMG_POINT_BLOCK_BYTES];
};

struct IMG_PointPath {
  IMG_PointBlock* firstBlock;
  IMG_PointBlock* writeBlock;
  IMG_PointBlock* readBlock;
  IMG_PointRecord* openRun;  // the record the flattener extends, or NULL
  IMG_JobContext* context;
};

// A cubic segment: start, end, first control point, second control point.
struct IMG_Bezier {
  IMG_FloatPoint start;
  IMG_FloatPoint end;
  IMG_FloatPoint control1;
  IMG_FloatPoint control2;
};

// Unless stated otherwise the operations return 0, or -1 on failure; records
// written before a failure stay readable.

// A path with one empty block; NULL without a context or memory.
IMG_PointPath* IMG_PointPath_Create(IMG_JobContext* context);
// Frees every block and the header. 0.
int32_t IMG_PointPath_Destroy(IMG_PointPath* path);
// Empties every block (kept for reuse); writing and reading restart at the first.
int32_t IMG_PointPath_Reset(IMG_PointPath* path);
// An op 0 record of the points (the first a move, the others line vertices);
// what does not fit in the write block goes on as op 1 records. count >= 1.
int32_t IMG_PointPath_MoveTo(IMG_PointPath* path, const IMG_FloatPoint* points, int32_t count);
// The points as op 1 records; count <= 0 writes nothing.
int32_t IMG_PointPath_LineTo(IMG_PointPath* path, const IMG_FloatPoint* points, int32_t count);
// Flattens the curves in turn onto the current subpath (flatness 1.0, left open);
// the start points are not written.
int32_t IMG_PointPath_BezierTo(IMG_PointPath* path, const IMG_Bezier* curves, int32_t count);
int32_t IMG_PointPath_CloseSubpath(IMG_PointPath* path);
int32_t IMG_PointPath_EndSubpath(IMG_PointPath* path);
// Reading restarts at the first record.
int32_t IMG_PointPath_Rewind(IMG_PointPath* path);
// The next record and, in *points, its first point; NULL (and *points NULL) at
// the end of the path.
const IMG_PointRecord* IMG_PointPath_NextRecord(IMG_PointPath* path, const IMG_FloatPoint** points);

// Runs: a record that IMG_PointPath_AddPoint extends point by point. AddPoint
// may only follow StartRun, MovePoint, StartLineRun or another AddPoint.
int32_t IMG_PointPath_StartRun(IMG_PointPath* path, const IMG_FloatPoint* point, uint16_t op);
int32_t IMG_PointPath_MovePoint(IMG_PointPath* path, const IMG_FloatPoint* point);
int32_t IMG_PointPath_StartLineRun(IMG_PointPath* path, const IMG_FloatPoint* point);
int32_t IMG_PointPath_AddPoint(IMG_PointPath* path, const IMG_FloatPoint* point);

// Flattening flags: bit 0 set continues the current subpath (no move written);
// flags & 6: 0 ends the subpath open, 2 closes it, 4 and 6 leave it as it is.
// Each half of the curve is halved until the midpoint lies within flatness of
// the chord (at most IMG_BEZIER_MAX_DEPTH times; a non-finite curve is not
// halved), so every curve gives at least four points after its start.
constexpr int32_t IMG_BEZIER_MAX_DEPTH = 12;
int32_t IMG_Bezier_Flatten(const IMG_Bezier* curve, float flatness, IMG_PointPath* path,
                           int32_t flags);
// The same for a curve that is to be filled within a box (x0, y0, x1, y1):
// a half whose four points lie wholly to one side of the box (left of it,
// right, above or below) is not halved further but ends in its chord, which
// crosses the rows of the box as often, and the same ways, as the curve does
// (none where it lies above or below). Within the box the points are those of
// IMG_Bezier_Flatten.
int32_t IMG_Bezier_FlattenForBox(const IMG_Bezier* curve, float flatness, IMG_PointPath* path,
                                 int32_t flags, const double box[4]);
