// Command objects of the shape drawing calls: lines, scanlines, rectangles,
// rectangle sets, and the ellipse, circle, round rectangle and Bezier commands
// that serve both the drawing call and the path call (the drawn flag chooses
// the category and the replayed operation).
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_CommandDrawLine {
  IMG_Command head;
  uint16_t count;           // points
  IMG_FloatPoint* points;   // owned
};

struct IMG_CommandDrawScanline {
  IMG_Command head;
  uint16_t count;
  IMG_FloatPoint* points;  // count 8-byte entries, owned
  int16_t* widths;         // count 16-bit entries, owned
};

struct IMG_CommandDrawRectangle {
  IMG_Command head;
  IMG_FloatPoint corner1;
  IMG_FloatPoint corner2;
  int32_t value;  // passed through
};

struct IMG_CommandDrawRectangleSet {
  IMG_Command head;
  uint16_t nrect;     // n
  uint16_t blocks;    // m
  float y;
  uint16_t* lines;    // m entries (may be NULL)
  uint16_t* columns;  // m entries (may be NULL)
  int32_t* height;    // m entries (may be NULL)
  int32_t* x;         // n entries
  int32_t* width;     // n entries
};

struct IMG_CommandEllipse {
  IMG_Command head;
  IMG_FloatPoint centre;
  float rx, ry, startAngle, endAngle;
  int32_t arcKind;
  uint8_t drawn;
};

struct IMG_CommandCircle {
  IMG_Command head;
  IMG_FloatPoint centre;
  float r, startAngle, endAngle;
  int32_t arcKind;
  int32_t drawn;
};

struct IMG_CommandRoundRectangle {
  IMG_Command head;
  IMG_FloatPoint corner1;
  IMG_FloatPoint corner2;
  float rx, ry;
  uint8_t drawn;
};

struct IMG_CommandBezier {
  IMG_Command head;
  IMG_FloatPoint start;     // (0, 0) when none was given
  IMG_FloatPoint* points;   // 3 x count points, owned
  uint16_t count;           // segments
  uint8_t drawn;
};

// The arrays of DrawLine, DrawScanline and Bezier are handed over by the
// caller and stored as given (on failure they stay the caller's).
IMG_Command* IMG_Command_DrawLine(IMG_JobContext* owner, uint16_t count, IMG_FloatPoint* points);
IMG_Command* IMG_Command_DrawScanline(IMG_JobContext* owner, uint16_t count,
                                      IMG_FloatPoint* points, int16_t* widths);
IMG_Command* IMG_Command_DrawRectangle(IMG_JobContext* owner, const IMG_FloatPoint* corner1,
                                       const IMG_FloatPoint* corner2, int32_t value);
// handOver 1: the five arrays are stored as given; 0: each is copied.
IMG_Command* IMG_Command_DrawRectangleSet(IMG_JobContext* owner, uint16_t nrect, uint16_t blocks,
                                          float y, const uint16_t* lines,
                                          const uint16_t* columns, const int32_t* height,
                                          const int32_t* x, const int32_t* width,
                                          int32_t handOver);
IMG_Command* IMG_Command_Ellipse(IMG_JobContext* owner, const IMG_FloatPoint* centre, float rx,
                                 float ry, float startAngle, float endAngle, int32_t arcKind,
                                 uint8_t drawn);
IMG_Command* IMG_Command_Circle(IMG_JobContext* owner, const IMG_FloatPoint* centre, float r,
                                float startAngle, float endAngle, int32_t arcKind, int32_t drawn);
IMG_Command* IMG_Command_RoundRectangle(IMG_JobContext* owner, const IMG_FloatPoint* corner1,
                                        const IMG_FloatPoint* corner2, float rx, float ry,
                                        uint8_t drawn);
// NULL for a missing array, count 0 or a drawn flag other than 0 and 1.
IMG_Command* IMG_Command_Bezier(IMG_JobContext* owner, const IMG_FloatPoint* start,
                                IMG_FloatPoint* points, uint16_t count, uint8_t drawn);

const IMG_CommandOperations* IMG_CommandGraphics_OperationsOf(uint16_t kind);

int32_t IMG_Command_RebindDrawLine(IMG_Command* command);
int32_t IMG_Command_RebindDrawScanline(IMG_Command* command);
int32_t IMG_Command_RebindDrawRectangle(IMG_Command* command);
int32_t IMG_Command_RebindDrawRectangleSet(IMG_Command* command);
int32_t IMG_Command_RebindEllipse(IMG_Command* command);
int32_t IMG_Command_RebindCircle(IMG_Command* command);
int32_t IMG_Command_RebindRoundRectangle(IMG_Command* command);
int32_t IMG_Command_RebindBezier(IMG_Command* command);
