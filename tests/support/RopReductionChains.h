// Command chains for drawing one page two ways: the engine's chain table with
// the page's processor made with the ROP-reduction filter in front of the
// terminator, or with no front filter at all. Either does not depend on which
// front filters the engine itself puts in. Made on first use (the engine's
// table is itself made at start-up).
#pragma once

struct IMG_CommandChainLinks;

const IMG_CommandChainLinks* RopReductionFilteredChain();
const IMG_CommandChainLinks* RopReductionPlainChain();
