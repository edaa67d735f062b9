#include "Renderer/src/RND_DLRendererLinks.h"

// Neither the distributor nor the colour conversion, the raster read-back, the
// painters or the pixel path are part of the engine yet.
const RND_DLRendererLinks RND_DLRENDERER_LINKS = {};
