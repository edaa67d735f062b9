// What must hold of a candidate's recorded drawing, beyond its checks, for
// the copy rewrite to give the page the raster operations would have given:
// the drawings that are redrawn with the copy operation must not overlap one
// another, nor the runs of one scanline set (two XORs over the same pixel
// cancel, a copy overpaints); the steps redrawn with the copy operation or
// made into a clip must not stroke unless they were drawn with the copy
// operation (under any other operation a wide stroke is filled once as an
// outline with the winding rule, under the copy operation and in a clip it
// is painted piece by piece with pens, and the two cover different pixels; a
// thin solid stroke is the same thin lines either way, but XOR paints twice
// where they meet, except in a rectangle's corners); and the middle step of
// the pattern-AND three-step pattern must use one pattern throughout (its
// reduction paints every drawing through the first one).
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_CommandSequence;
struct IMG_JobContext;
struct IMG_RopSequence;

// Run when the candidate's completion test first succeeds. *message stays
// none when the rewrite is exact, otherwise it names the reason and
// *offender the command at fault. -1 when the steps cannot be walked.
int32_t IMG_RopSequenceGuard_Check(IMG_RopSequence* candidate, const char** message,
                                   IMG_Command** offender);

// The drawings of the step up to and including last (the whole step without
// one) may overlap on the device: conservative boxes, a margin of two device
// pixels, unbounded for geometry that cannot be bounded.
int32_t IMG_RopSequenceGuard_DrawingsApart(IMG_JobContext* owner, IMG_CommandSequence* step,
                                           IMG_Command* last, int32_t* apart,
                                           IMG_Command** offender);
// No graphics drawing of the step is stroked (draw mode other than fill),
// or the step's own raster operation is the copy operation. A solid line
// below 1.5 device pixels wide may be stroked under an operation for which a
// second paint changes nothing (AND, OR), and under any operation around a
// rectangle at least two device pixels wide and high.
int32_t IMG_RopSequenceGuard_NoStrokes(IMG_JobContext* owner, IMG_CommandSequence* step,
                                       int32_t* none, IMG_Command** offender);
// No two runs of a scanline set of the step paint one pixel, or a second
// paint with the step's operation changes nothing (AND, OR, copy).
int32_t IMG_RopSequenceGuard_RunsApart(IMG_JobContext* owner, IMG_CommandSequence* step,
                                       int32_t* apart, IMG_Command** offender);
// Every drawing of the step up to last uses, for each brush its draw mode
// paints with, a colour command equal to pattern.
int32_t IMG_RopSequenceGuard_SameColor(IMG_JobContext* owner, IMG_CommandSequence* step,
                                       IMG_Command* last, const IMG_Command* pattern, int32_t* same,
                                       IMG_Command** offender);
