// The wide-line stroker: turns the segments, vertices and open ends a segmenter
// reports into device primitives (segment bodies, miter, round and bevel joins,
// round and square caps) through its rectangle, polygon and round pens.
//
// Three variants share the record and differ in their handlers:
// - conformal (copy raster operation, conformal ctm): device-space geometry
//   with one pen width;
// - affine (copy, non-conformal ctm): geometry in user space (points brought
//   back through the inverse ctm) mapped forward, widths by direction;
// - outline (any other raster operation): the affine geometry appended to an
//   outline path, which the caller fills once with the winding rule. Every
//   piece is appended with the same orientation in device space, so the
//   winding count of a covered pixel is never zero. Thin segments are drawn
//   at once; the end pixel two consecutive thin segments share is painted a
//   third time, which under any raster operation leaves it as if painted once.
//
// Points are device-space float pairs; each handler returns 0 or the failing
// callee's non-zero result.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"
#include "Imager/src/IMG_Matrix.h"

struct IMG_CircleShape;
struct IMG_GraphicsContext;
struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_PolygonPen;
struct IMG_RectanglePen;
struct IMG_TagFilter2Bit;

enum : int32_t {
  IMG_JOIN_MITER = 0,
  IMG_JOIN_ROUND = 1,
  IMG_JOIN_BEVEL = 2,
};
enum : int32_t {
  IMG_CAP_BUTT = 0,
  IMG_CAP_ROUND = 1,
  IMG_CAP_SQUARE = 2,
};

struct IMG_Stroker;

typedef int32_t (*IMG_StrokerJoin)(IMG_Stroker* stroker, IMG_FloatPoint previous,
                                   IMG_FloatPoint vertex, IMG_FloatPoint next);
typedef int32_t (*IMG_StrokerCap)(IMG_Stroker* stroker, IMG_FloatPoint from, IMG_FloatPoint end);
typedef int32_t (*IMG_StrokerSegment)(IMG_Stroker* stroker, IMG_FloatPoint from,
                                      IMG_FloatPoint to);
// Turns *length, a user length along from -> to, into device units.
typedef int32_t (*IMG_StrokerLengthToDevice)(IMG_Stroker* stroker, IMG_FloatPoint from,
                                             IMG_FloatPoint to, float* length);

struct IMG_Stroker {
  IMG_JobContext* context;
  IMG_PageManagerInterface* pageManagerInterface;
  IMG_GraphicsContext* graphicsContext;
  IMG_Path* outline;  // outline variant only, else NULL
  float penWidth;     // device pixels
  IMG_Matrix3 inverse;  // of the ctm; the identity when it has none
  IMG_RectanglePen* rectanglePen;
  IMG_PolygonPen* polygonPen;
  IMG_CircleShape* roundPen;  // full circle of radius penWidth / 2
  IMG_TagFilter2Bit* tagFilter;
  IMG_StrokerJoin join;
  IMG_StrokerCap cap;
  IMG_StrokerSegment segment;
  IMG_StrokerLengthToDevice lengthToDevice;
  // Outline variant: the chain of thin segments drawn one after the other
  // (each ending where the next starts), whose shared end pixels are painted
  // once more so that they count as painted once under any raster operation.
  int32_t thinChain;  // segments in the chain, 0: none
  IMG_FloatPoint thinStart;
  IMG_FloatPoint thinEnd;
  // Non-zero once a piece covering the whole page has been drawn (or, in the
  // outline variant, appended): later pieces of the line cannot change the page
  // (a copy paints the same pixels again; the outline's union is the page
  // already) and are passed over. The outline variant still draws its thin
  // segments, which are painted apart from the outline.
  int32_t pageCovered;
  // The rows of the page (before the axis flip's shift) from fullRowsFrom to
  // fullRowsTo (none when from > to), every pixel of which a polygon of the
  // line has painted (copy variants only): a later polygon painting only on
  // those rows paints them again as they are and is passed over.
  int64_t fullRowsFrom;
  int64_t fullRowsTo;
  // Likewise the columns of the device from fullColumnsFrom to fullColumnsTo,
  // every pixel of which on every row the page may have a round pen of the
  // line has painted: a later round pen painting only in those columns is
  // passed over.
  int64_t fullColumnsFrom;
  int64_t fullColumnsTo;
  // Non-zero once a round pen has been drawn (or appended), at lastRound: a
  // round pen of the line at that same device point again paints (or adds to
  // the outline's union) nothing new and is passed over. A dash walk whose
  // dashes are shorter than the float spacing of its points puts the caps of
  // many dashes on one point.
  int32_t roundDrawn;
  IMG_FloatPoint lastRound;
  // Non-zero when an element of the ctm's linear part or of its inverse is not
  // finite (a translation that is not finite with an inverse). The affine and outline
  // variants then compute no finite point or width through it or its inverse:
  // their fills paint nothing, and an outline holding such a piece cannot be
  // filled. They pass over what would paint nothing and fail at once where the
  // outline would take a piece, without that arithmetic.
  int32_t ctmNotFinite;
  // Non-zero when the ctm has no inverse. A device point then has no user
  // point, and the affine and outline variants take it for its own user
  // point; a round pen is drawn about the device point itself, its circle
  // mapped through the ctm's linear part (where the line's bodies and square
  // caps lie), not about the ctm's image of that point.
  int32_t noInverse;
};

// Picks the variant by the graphics context's raster operation and ctm. NULL
// when the context, interface or graphics context is NULL or memory runs out.
IMG_Stroker* IMG_Stroker_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
IMG_Stroker* IMG_Stroker_CreateConformal(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                         IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
IMG_Stroker* IMG_Stroker_CreateAffine(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
IMG_Stroker* IMG_Stroker_CreateOutline(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                       IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
// Destroys the pens and the outline path, then frees the stroker. 0 (NULL too).
int32_t IMG_Stroker_Destroy(IMG_Stroker* stroker);

// Device width of the line of user width *width running from a to b (device
// points, brought back through the inverse ctm); written to *width. 0.
int32_t IMG_Stroker_DirectionWidth(IMG_Stroker* stroker, IMG_FloatPoint a, IMG_FloatPoint b,
                                   float* width);

// How far the pieces the stroker draws for a part of the line from a to b
// (bodies, and the caps of the line's cap style) reach from that line, in
// device pixels: across each device axis (x, y), never farther; and beyond a
// piece's ends along the line (along), as far as its farthest point reaches.
struct IMG_StrokerReach {
  double x;
  double y;
  double along;
};
// Writes *reach. 0.
int32_t IMG_Stroker_Reach(IMG_Stroker* stroker, IMG_FloatPoint a, IMG_FloatPoint b,
                          IMG_StrokerReach* reach);

// Whether no piece the stroker draws for a part of the line from a to b can
// paint a pixel: every piece lies, across x or across y, between the same two
// pixel centres, and the fills that draw them paint only the pixels whose
// centres they hold. Only the affine variant drawing its pieces as filled shapes (not
// thin lines, dots or the one-pixel rectangles of thin fills) under the
// rounding to pixel centres (not a floor-rounded clip build) says so.
bool IMG_Stroker_PaintsNothing(IMG_Stroker* stroker, IMG_FloatPoint a, IMG_FloatPoint b);
// Whether no cap the stroker draws for a part of the line from a to b can
// paint a pixel, by the same rule: caps are never drawn as thin lines, so this
// holds also where a body may be (its width along its own direction below 1.5).
bool IMG_Stroker_CapsPaintNothing(IMG_Stroker* stroker, IMG_FloatPoint a, IMG_FloatPoint b);

// Whether no piece the stroker draws for a part of the line from a to b, none
// longer than `longest` (device units along the line), can paint a pixel,
// however many pieces there are: each piece's user direction is too short to
// be normalised (a pattern far finer than the ctm's scale along the line), so
// its body is only as wide across the line as that direction (a square cap
// also half the line width along it), and every piece lies, across x or y,
// between the same two pixel centres. Round caps, thin lines and floor-rounded
// clip builds are never judged so; only the affine variant says so.
bool IMG_Stroker_ShortPiecesPaintNothing(IMG_Stroker* stroker, IMG_FloatPoint a, IMG_FloatPoint b,
                                         double longest);

// The handlers of the three variants.
int32_t IMG_Stroker_JoinConformal(IMG_Stroker* stroker, IMG_FloatPoint previous,
                                  IMG_FloatPoint vertex, IMG_FloatPoint next);
int32_t IMG_Stroker_JoinAffine(IMG_Stroker* stroker, IMG_FloatPoint previous,
                               IMG_FloatPoint vertex, IMG_FloatPoint next);
int32_t IMG_Stroker_JoinOutline(IMG_Stroker* stroker, IMG_FloatPoint previous,
                                IMG_FloatPoint vertex, IMG_FloatPoint next);
int32_t IMG_Stroker_CapConformal(IMG_Stroker* stroker, IMG_FloatPoint from, IMG_FloatPoint end);
int32_t IMG_Stroker_CapAffine(IMG_Stroker* stroker, IMG_FloatPoint from, IMG_FloatPoint end);
int32_t IMG_Stroker_CapOutline(IMG_Stroker* stroker, IMG_FloatPoint from, IMG_FloatPoint end);
int32_t IMG_Stroker_SegmentConformal(IMG_Stroker* stroker, IMG_FloatPoint from,
                                     IMG_FloatPoint to);
int32_t IMG_Stroker_SegmentAffine(IMG_Stroker* stroker, IMG_FloatPoint from, IMG_FloatPoint to);
int32_t IMG_Stroker_SegmentOutline(IMG_Stroker* stroker, IMG_FloatPoint from, IMG_FloatPoint to);
int32_t IMG_Stroker_LengthToDeviceConformal(IMG_Stroker* stroker, IMG_FloatPoint from,
                                            IMG_FloatPoint to, float* length);
int32_t IMG_Stroker_LengthToDeviceAffine(IMG_Stroker* stroker, IMG_FloatPoint from,
                                         IMG_FloatPoint to, float* length);
