#include "Imager/src/IMG_CommandChainLinks.h"

// The command processor, its filters and page, and the page-manager interface
// are not part of the engine yet: every entry is empty, so no page can start.
const IMG_CommandChainLinks IMG_COMMAND_CHAIN_LINKS = {};
