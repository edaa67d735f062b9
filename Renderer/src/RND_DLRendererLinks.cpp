/*
 * Defines the engine's own link table, the one each renderer holds from its creation, with every
 * slot filled by the engine's working implementation.
 */
#include "Renderer/src/RND_DLRendererLinks.h"

#include "EdgeSink/src/ES_Distributor.h"
#include "Renderer/src/RND_CstConvert.h"
#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_Painters.h"

// Entries are matched to the members of RND_DLRendererLinks by position only, so a member that is
// added or moved there must be moved here too. Swapping two entries of the same type, such as the
// three image painters, still compiles.
const RND_DLRendererLinks RND_DLRENDERER_LINKS = {
    ES_Distributor_BeginPass,
    ES_Distributor_GetLine,
    ES_Distributor_PutLine,
    ES_Distributor_EndPass,
    RND_Cst_ConvertPixel,
    RND_DLRasterSupport_Create,
    RND_DLRasterSupport_Destroy,
    RND_DLRasterSupport_StartPage,
    RND_DLRasterSupport_EndPage,
    RND_DLRasterSupport_RefreshBand,
    RND_DLRasterSupport_StartImage,
    RND_DLRasterSupport_PreparePattern,
    RND_DrawImage32Copy,
    RND_DrawImage32,
    RND_DrawImage8,
    RND_DLRenderer_RenderLinesRop,
    RND_DLRenderer_ConvertLine,
    RND_DLRenderer_ExpandLine,
    RND_DLRenderer_PaintLine,
};
