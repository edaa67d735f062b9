// What the Imager job calls of the command chain below it: the command
// processor of an open page (its life, its hooks and one operation per
// command) and the page-manager interface (its constructor and the page
// operations the job drives).
//
// Each job holds a table of them, the engine's own from its creation. An entry
// that is NULL names a part of the chain the engine does not have yet: the step
// that needs it fails (a page cannot start without a processor) instead of
// drawing without it. Tests give a job a table of recording doubles.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_CommandProcessor;
struct IMG_Job;
struct IMG_JobContext;
struct IMG_Page;
struct IMG_PageManagerInterface;
struct IMG_ShapeLinks;
struct RND_CstParameter;

typedef IMG_CommandProcessor IMG_CP;

struct IMG_CommandChainLinks {
  // Page-manager interface. Every operation gives 0 or -1 (EndPage may give
  // another non-zero code, which the job passes on).
  IMG_PageManagerInterface* (*InterfaceCreate)(IMG_JobContext* context, int32_t resolutionX,
                                               int32_t resolutionY);
  int32_t (*InterfaceDestroy)(IMG_PageManagerInterface* pmi);
  int32_t (*InterfaceStartPage)(IMG_PageManagerInterface* pmi, int32_t width, int32_t height,
                                int32_t kindFlag, const int32_t* pmParameter,
                                int32_t orientation);
  int32_t (*InterfaceEndPage)(IMG_PageManagerInterface* pmi);
  int32_t (*InterfaceRenderPage)(IMG_PageManagerInterface* pmi, const int32_t* rndParameter,
                                 RND_CstParameter* colorParameter, const int32_t* location);

  // Command processor life and hooks (0 or non-zero).
  IMG_CP* (*Create)(IMG_JobContext* context, IMG_Job* job, int32_t width, int32_t height,
                    int32_t kindFlag);
  int32_t (*Destroy)(IMG_CP* processor);
  int32_t (*ShowPageHook)(IMG_CP* processor);
  int32_t (*EndPageHook)(IMG_CP* processor);
  // The processor's page and the colour object announced on it (or NULL).
  IMG_Page* (*GetPage)(IMG_CP* processor);
  RND_CstParameter* (*GetPageColorParameter)(IMG_Page* page);

  // One operation per command, the arguments as the chain's filters take them;
  // each gives 0 or non-zero.
  int32_t (*SetColorParameter)(IMG_CP* p, RND_CstParameter* colorParameter);
  int32_t (*SetAxis)(IMG_CP* p, const IMG_Matrix* matrix);
  int32_t (*SetLineWidth)(IMG_CP* p, float width);
  int32_t (*SetMiterLimit)(IMG_CP* p, float limit);
  int32_t (*SetLineCap)(IMG_CP* p, uint8_t cap);
  int32_t (*SetLineJoin)(IMG_CP* p, uint8_t join);
  int32_t (*SetLineType)(IMG_CP* p, uint8_t type, float dashOffset, uint16_t count,
                         const float* values);
  int32_t (*AdjustStroke)(IMG_CP* p, uint8_t flag);
  int32_t (*SetFillMode)(IMG_CP* p, int32_t rule);
  int32_t (*SetDrawMode)(IMG_CP* p, uint8_t mode);
  int32_t (*SetRopMode)(IMG_CP* p, int32_t kind, int32_t code);
  int32_t (*SetGraphicMode)(IMG_CP* p, int32_t fill, int32_t line);
  int32_t (*SetSolidColor)(IMG_CP* p, int32_t brushSelector, int32_t colorSpace,
                           const IMG_SolidColorRecord* colour);
  int32_t (*SetHatchPattern)(IMG_CP* p, int32_t brushSelector, IMG_HatchPatternRecord* record);
  int32_t (*SetMaskPattern)(IMG_CP* p, int32_t brushSelector, IMG_MaskPatternRecord* record,
                            const uint8_t* bits);
  int32_t (*SetRasterPattern)(IMG_CP* p, int32_t brushSelector, IMG_RasterPatternRecord* record,
                              const uint8_t* bits);
  int32_t (*InitClip)(IMG_CP* p);
  int32_t (*SetRectangleClip)(IMG_CP* p, int32_t clipMode, const IMG_FloatPoint* point1,
                              const IMG_FloatPoint* point2);
  int32_t (*SetClipRegion)(IMG_CP* p, int32_t clipMode, uint16_t num, const void* data);
  int32_t (*ClipPath)(IMG_CP* p, int32_t clipMode);
  int32_t (*OffsetClip)(IMG_CP* p, float dx, float dy);
  int32_t (*SaveClip)(IMG_CP* p);
  int32_t (*RestoreClip)(IMG_CP* p);
  int32_t (*InitPath)(IMG_CP* p);
  int32_t (*MovePoint)(IMG_CP* p, const IMG_FloatPoint* point);
  int32_t (*AddRectanglePath)(IMG_CP* p, const IMG_FloatPoint* corner);
  int32_t (*AddLinePath)(IMG_CP* p, const IMG_FloatPoint* points, uint16_t count);
  int32_t (*AddBezierPath)(IMG_CP* p, const IMG_FloatPoint* points, uint16_t count);
  int32_t (*AddRoundRectanglePath)(IMG_CP* p, const IMG_FloatPoint* corner1,
                                   const IMG_FloatPoint* corner2, float rx, float ry);
  // kind 0 arc, 1 chord, 2 pie.
  int32_t (*AddEllipsePath)(IMG_CP* p, const IMG_FloatPoint* centre, float rx, float ry,
                            float startAngle, float endAngle, int32_t kind);
  int32_t (*ClosePath)(IMG_CP* p);
  int32_t (*DrawPath)(IMG_CP* p);
  // count: the number of points.
  int32_t (*DrawLine)(IMG_CP* p, uint16_t count, const IMG_ShortPoint* points);
  int32_t (*DrawScanline)(IMG_CP* p, uint16_t count, const IMG_ShortPoint* points,
                          const int16_t* values);
  int32_t (*DrawRectangle)(IMG_CP* p, const IMG_FloatPoint* corner1, const IMG_FloatPoint* corner2,
                           int32_t exactCorners);
  int32_t (*DrawRectangleSet)(IMG_CP* p, uint16_t nrect, uint16_t blocks, float y,
                              const uint16_t* lines, const uint16_t* columns,
                              const int32_t* height, const int32_t* x, const int32_t* width);
  int32_t (*DrawEllipse)(IMG_CP* p, const IMG_FloatPoint* centre, float rx, float ry,
                         float startAngle, float endAngle, int32_t kind);
  int32_t (*DrawCircle)(IMG_CP* p, const IMG_FloatPoint* centre, float r, float startAngle,
                        float endAngle, int32_t kind);
  int32_t (*DrawBezier)(IMG_CP* p, const IMG_FloatPoint* start, const IMG_FloatPoint* points,
                        uint16_t count);
  int32_t (*DrawRoundRectangle)(IMG_CP* p, const IMG_FloatPoint* corner1,
                                const IMG_FloatPoint* corner2, float rx, float ry);
  int32_t (*DrawImageMask)(IMG_CP* p, IMG_ImageMaskParameter* record, const uint8_t* maskData);
  int32_t (*DrawImage)(IMG_CP* p, IMG_ImageParameter* record, const uint8_t* maskData,
                       const uint8_t* paletteData, const uint8_t* imageData,
                       const char* dataFileName);
  int32_t (*DrawFont)(IMG_CP* p, const IMG_FloatPoint* position, const void* glyph);
  int32_t (*SetLogFont)(IMG_CP* p, IMG_LogFontRecord* record);
  int32_t (*DrawCodeFont)(IMG_CP* p, IMG_CodeFontPosition* position,
                          const IMG_CodeFontRequest* request, uint16_t count,
                          const IMG_CodeFontAdvance* advance);
  int32_t (*DrawDataFont)(IMG_CP* p, const IMG_DataFontRecord* record);
  int32_t (*StartFontRegister)(IMG_CP* p);
  int32_t (*EndFontRegister)(IMG_CP* p);
  int32_t (*GetFontRegister)(IMG_CP* p, void** dataAddress, int32_t* numOfChar);

  // What the page builds per command and does not make itself (shapes,
  // pattern brushes, paths); NULL: none of them.
  const IMG_ShapeLinks* shapes;
};

// The engine's own table.
extern const IMG_CommandChainLinks IMG_COMMAND_CHAIN_LINKS;
