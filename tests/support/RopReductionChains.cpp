/*
 * Builds two command-chain link tables, each a copy of the engine's IMG_COMMAND_CHAIN_LINKS with
 * only the Create hook replaced. One creates the page's command processor with the ROP-reduction
 * filter as its single front filter, and the other with an empty front list. Each table is a
 * function-local static built on the first call, so every later call returns the same address.
 */
#include "support/RopReductionChains.h"

#include <cstdint>

#include "Imager/src/IMG_CommandChainLinks.h"
#include "Imager/src/IMG_CommandFilterRopReduction.h"
#include "Imager/src/IMG_CommandProcessor.h"

namespace {

IMG_CP* withFilter(IMG_JobContext* context, IMG_Job* job, int32_t width, int32_t height,
                   int32_t kind) {
  static const IMG_FrontFilterCreate front[] = {IMG_CommandFilterRopReduction_Create};
  return IMG_CommandProcessor_CreateWithFront(context, job, width, height, kind, front, 1);
}

IMG_CP* withoutFilter(IMG_JobContext* context, IMG_Job* job, int32_t width, int32_t height,
                      int32_t kind) {
  return IMG_CommandProcessor_CreateWithFront(context, job, width, height, kind, nullptr, 0);
}

IMG_CommandChainLinks chainWith(IMG_CP* (*create)(IMG_JobContext*, IMG_Job*, int32_t, int32_t,
                                                  int32_t)) {
  IMG_CommandChainLinks links = IMG_COMMAND_CHAIN_LINKS;
  links.Create = create;
  return links;
}

}  // namespace

const IMG_CommandChainLinks* RopReductionFilteredChain() {
  static const IMG_CommandChainLinks links = chainWith(withFilter);
  return &links;
}

const IMG_CommandChainLinks* RopReductionPlainChain() {
  static const IMG_CommandChainLinks links = chainWith(withoutFilter);
  return &links;
}
