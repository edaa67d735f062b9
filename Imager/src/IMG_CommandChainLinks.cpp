/*
 * Builds, during static initialisation, the table through which the engine is reached. Each
 * interface entry checks for a null interface and returns -1; otherwise it forwards to the
 * matching operation in that interface's own table and returns its result. The processor entries
 * are the command processor's functions themselves, and the shape entry points at the shared shape
 * links.
 */
#include "Imager/src/IMG_CommandChainLinks.h"

#include "Imager/src/IMG_CommandProcessor.h"
#include "Imager/src/IMG_Page.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_ShapeLinks.h"

namespace {

// A null interface gives -1 instead of a call through a missing operation table; any other result
// is the interface's own Destroy result.
int32_t interfaceDestroy(IMG_PageManagerInterface* pmi) {
  return pmi == nullptr ? -1 : pmi->operations.Destroy(pmi);
}

// The page size, kind flag, page-manager parameter and orientation pass through unchanged, since
// nothing here checks their ranges.
int32_t interfaceStartPage(IMG_PageManagerInterface* pmi, int32_t width, int32_t height,
                           int32_t kindFlag, const int32_t* pmParameter, int32_t orientation) {
  if (pmi == nullptr) return -1;
  return pmi->operations.StartPage(pmi, width, height, kindFlag, pmParameter, orientation);
}

int32_t interfaceEndPage(IMG_PageManagerInterface* pmi) {
  return pmi == nullptr ? -1 : pmi->operations.EndPage(pmi);
}

// The render, colour and location parameters go to RenderPage as given; only a null interface
// produces -1 here.
int32_t interfaceRenderPage(IMG_PageManagerInterface* pmi, const int32_t* rndParameter,
                            RND_CstParameter* colorParameter, const int32_t* location) {
  if (pmi == nullptr) return -1;
  return pmi->operations.RenderPage(pmi, rndParameter, colorParameter, location);
}

// Adapts the page's colour-parameter getter to the link's signature, returning whatever
// IMG_Page_GetColorParameter gives for that page.
RND_CstParameter* pageColorParameter(IMG_Page* page) { return IMG_Page_GetColorParameter(page); }

IMG_CommandChainLinks engineLinks() {
  // Value-initialised so that any link not assigned below stays null.
  IMG_CommandChainLinks links = {};
  // The creator needs no wrapper, because it takes no existing interface that could be null.
  links.InterfaceCreate = IMG_PageManagerInterface_Create;
  links.InterfaceDestroy = interfaceDestroy;
  links.InterfaceStartPage = interfaceStartPage;
  links.InterfaceEndPage = interfaceEndPage;
  links.InterfaceRenderPage = interfaceRenderPage;
  // From here each processor link is the processor's own function, with no check added, so its
  // arguments reach that function exactly as the caller passes them.
  links.Create = IMG_CommandProcessor_Create;
  links.Destroy = IMG_CommandProcessor_Destroy;
  links.ShowPageHook = IMG_CommandProcessor_ShowPageHook;
  links.EndPageHook = IMG_CommandProcessor_EndPageHook;
  links.GetPage = IMG_CommandProcessor_GetPage;
  links.GetPageColorParameter = pageColorParameter;
  links.SetColorParameter = IMG_CommandProcessor_SetColorParameter;
  links.SetAxis = IMG_CommandProcessor_SetAxis;
  links.SetLineWidth = IMG_CommandProcessor_SetLineWidth;
  links.SetMiterLimit = IMG_CommandProcessor_SetMiterLimit;
  links.SetLineCap = IMG_CommandProcessor_SetLineCap;
  links.SetLineJoin = IMG_CommandProcessor_SetLineJoin;
  links.SetLineType = IMG_CommandProcessor_SetLineType;
  links.AdjustStroke = IMG_CommandProcessor_AdjustStroke;
  links.SetFillMode = IMG_CommandProcessor_SetFillMode;
  links.SetDrawMode = IMG_CommandProcessor_SetDrawMode;
  links.SetRopMode = IMG_CommandProcessor_SetRopMode;
  links.SetGraphicMode = IMG_CommandProcessor_SetGraphicMode;
  links.SetSolidColor = IMG_CommandProcessor_SetSolidColor;
  links.SetHatchPattern = IMG_CommandProcessor_SetHatchPattern;
  links.SetMaskPattern = IMG_CommandProcessor_SetMaskPattern;
  links.SetRasterPattern = IMG_CommandProcessor_SetRasterPattern;
  links.InitClip = IMG_CommandProcessor_InitClip;
  links.SetRectangleClip = IMG_CommandProcessor_SetRectangleClip;
  links.SetClipRegion = IMG_CommandProcessor_SetClipRegion;
  links.ClipPath = IMG_CommandProcessor_ClipPath;
  links.OffsetClip = IMG_CommandProcessor_OffsetClip;
  links.SaveClip = IMG_CommandProcessor_SaveClip;
  links.RestoreClip = IMG_CommandProcessor_RestoreClip;
  links.InitPath = IMG_CommandProcessor_InitPath;
  links.MovePoint = IMG_CommandProcessor_MovePoint;
  links.AddRectanglePath = IMG_CommandProcessor_AddRectanglePath;
  links.AddLinePath = IMG_CommandProcessor_AddLinePath;
  links.AddBezierPath = IMG_CommandProcessor_AddBezierPath;
  links.AddRoundRectanglePath = IMG_CommandProcessor_AddRoundRectanglePath;
  links.AddEllipsePath = IMG_CommandProcessor_AddEllipsePath;
  links.ClosePath = IMG_CommandProcessor_ClosePath;
  links.DrawPath = IMG_CommandProcessor_DrawPath;
  links.DrawLine = IMG_CommandProcessor_DrawLine;
  links.DrawScanline = IMG_CommandProcessor_DrawScanline;
  links.DrawRectangle = IMG_CommandProcessor_DrawRectangle;
  links.DrawRectangleSet = IMG_CommandProcessor_DrawRectangleSet;
  links.DrawEllipse = IMG_CommandProcessor_DrawEllipse;
  links.DrawCircle = IMG_CommandProcessor_DrawCircle;
  links.DrawBezier = IMG_CommandProcessor_DrawBezier;
  links.DrawRoundRectangle = IMG_CommandProcessor_DrawRoundRectangle;
  links.DrawImageMask = IMG_CommandProcessor_DrawImageMask;
  links.DrawImage = IMG_CommandProcessor_DrawImage;
  links.DrawFont = IMG_CommandProcessor_DrawFont;
  links.SetLogFont = IMG_CommandProcessor_SetLogFont;
  links.DrawCodeFont = IMG_CommandProcessor_DrawCodeFont;
  links.DrawDataFont = IMG_CommandProcessor_DrawDataFont;
  links.StartFontRegister = IMG_CommandProcessor_StartFontRegister;
  links.EndFontRegister = IMG_CommandProcessor_EndFontRegister;
  links.GetFontRegister = IMG_CommandProcessor_GetFontRegister;
  // This stores the address of the shared shape table, not a copy, so every copy of these links
  // points at the same shape entries.
  links.shapes = &IMG_SHAPE_LINKS;
  return links;
}

}  // namespace

// The engine's chain: the page-manager interface, the command processor (with
// its filters and page) and the shapes the page builds.
const IMG_CommandChainLinks IMG_COMMAND_CHAIN_LINKS = engineLinks();
