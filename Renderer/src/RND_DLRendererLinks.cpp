#include "Renderer/src/RND_DLRendererLinks.h"

#include "EdgeSink/src/ES_Distributor.h"
#include "Renderer/src/RND_CstConvert.h"

// The distributor and the colour conversion are the engine's; the raster
// read-back, the painters and the pixel path are not part of the engine yet.
const RND_DLRendererLinks RND_DLRENDERER_LINKS = {
    ES_Distributor_BeginPass,
    ES_Distributor_GetLine,
    ES_Distributor_PutLine,
    ES_Distributor_EndPass,
    RND_Cst_ConvertPixel,
    nullptr,  // RasterSupportCreate
    nullptr,  // RasterSupportDestroy
    nullptr,  // RasterSupportStartPage
    nullptr,  // RasterSupportEndPage
    nullptr,  // RefreshBand
    nullptr,  // StartImage
    nullptr,  // PreparePattern
    nullptr,  // DrawImage32Copy
    nullptr,  // DrawImage32
    nullptr,  // DrawImage8
    nullptr,  // RenderLinesRop
    nullptr,  // ConvertLine
    nullptr,  // ExpandLine
    nullptr,  // PaintLine
};
