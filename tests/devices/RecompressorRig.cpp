/*
 * Helpers for the recompressor tests: draining a service pool, reading whole files, and Model,
 * which replays the recompressor's compressor passes over in-memory streams to produce a
 * Reference.
 */
#include "tests/devices/RecompressorRig.h"

#include <fstream>
#include <iterator>

namespace rectest {

using comptest::Bytes;
using comptest::PassIo;
using comptest::Streams;

std::vector<void*> Exhaust(SIF_Services* services) {
  std::vector<void*> blocks;
  // Allocates at each size from 2^31 bytes down to 8 bytes until that size fails, so the final
  // failed request is for 8 bytes.
  for (size_t size = size_t{1} << 31; size >= 8; size /= 2)
    while (void* b = SIF_Services_Alloc(services, size)) blocks.push_back(b);
  return blocks;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Reference Model(const Streams& stored, int width, int height, int64_t budget) {
  Reference ref;
  ref.a = stored;
  // When the stored planes are under budget, nothing is compressed and set A keeps the stored
  // planes.
  if (stored.total() < budget) return ref;
  ref.compressed = true;
  // Page bytes at four per pixel divided by the budget: 100 x 100 with a budget of 10000 gives 4.
  const double ratio = static_cast<double>(width) * height * 4 / static_cast<double>(budget);
  Omba_Compressor* c = comptest::make(width, height, stored.total(), ratio);
  PassIo first(stored);
  first.run(c);
  ref.level = Omba_LevelTable[Omba_Compressor_GetLevelIndex(c)];
  Omba_Compressor_SetLevel(c, ref.level);
  PassIo second(stored);
  const int r2 = second.run(c);
  ref.b = second.output;
  // Only a -4 result leads to threshold adjustment. A nonzero adjustment ends the run with result
  // 1 and leaves set A as stored.
  if (r2 != -4) {
    EXPECT_EQ(r2, 0);
    ref.result = 1;
  } else {
    ref.adjusted = Omba_Compressor_AdjustThreshold(c);
    if (ref.adjusted != 0) {
      ref.result = 1;
      Omba_Compressor_Destroy(c);
      return ref;
    }
    ref.third = true;
    ref.raised = Omba_Compressor_GetLevel(c);
    // The third pass recompresses the second pass's output at the level read into raised, and its
    // output replaces set A.
    PassIo third(second.output);
    const int r3 = third.run(c);
    EXPECT_TRUE(r3 == 0 || r3 == -4) << r3;
    ref.a = third.output;
  }
  Omba_Compressor_Destroy(c);
  return ref;
}

}  // namespace rectest
