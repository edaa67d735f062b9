#include "Imager/src/IMG_CommandChainLinks.h"

#include "Imager/src/IMG_PageManagerInterface.h"

namespace {

int32_t interfaceDestroy(IMG_PageManagerInterface* pmi) {
  return pmi == nullptr ? -1 : pmi->operations.Destroy(pmi);
}

int32_t interfaceStartPage(IMG_PageManagerInterface* pmi, int32_t width, int32_t height,
                           int32_t kindFlag, const int32_t* pmParameter, int32_t orientation) {
  if (pmi == nullptr) return -1;
  return pmi->operations.StartPage(pmi, width, height, kindFlag, pmParameter, orientation);
}

int32_t interfaceEndPage(IMG_PageManagerInterface* pmi) {
  return pmi == nullptr ? -1 : pmi->operations.EndPage(pmi);
}

int32_t interfaceRenderPage(IMG_PageManagerInterface* pmi, const int32_t* rndParameter,
                            RND_CstParameter* colorParameter, const int32_t* location) {
  if (pmi == nullptr) return -1;
  return pmi->operations.RenderPage(pmi, rndParameter, colorParameter, location);
}

IMG_CommandChainLinks engineLinks() {
  IMG_CommandChainLinks links = {};
  links.InterfaceCreate = IMG_PageManagerInterface_Create;
  links.InterfaceDestroy = interfaceDestroy;
  links.InterfaceStartPage = interfaceStartPage;
  links.InterfaceEndPage = interfaceEndPage;
  links.InterfaceRenderPage = interfaceRenderPage;
  return links;
}

}  // namespace

// The page-manager interface is the engine's; the command processor, its
// filters and the page are not part of it yet: their entries are empty, so no
// page can start.
const IMG_CommandChainLinks IMG_COMMAND_CHAIN_LINKS = engineLinks();
