/*
 * Implements the tag plane's run writes, toggles and reads, and the array kernels of the binary
 * and ternary raster operations. A tag run splits [x0, x1] into a first word under the left mask,
 * whole middle words and a last word under the right mask, and merges each with the class's fill
 * word from the state. The kernels apply the header's per-word formulas element by element and do
 * not use the state.
 */
#include "Renderer/src/RND_RopKernels.h"

#include "Renderer/src/RND_DLRenderer.h"

namespace {

uint32_t* tagWords(const RND_DLRenderer* s) { return reinterpret_cast<uint32_t*>(s->tagPlane); }

// Applies fill word F under the masks of the run: write (true) or toggle.
void tagRun(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls, bool write) {
  // An empty run (x1 < x0) or a negative start changes no tags.
  if (x1 < x0 || x0 < 0) return;
  uint32_t* words = tagWords(s);
  // The mask keeps the index among the four fill words, so class -1 picks entry 3.
  uint32_t f = s->classFill[cls & 3];
  // 16 pixels per word: x0 = 20, x1 = 40 gives words 1 and 2, left mask 4 and right mask 8.
  int32_t w0 = x0 >> 4, w1 = x1 >> 4;
  uint32_t left = s->leftMasks[x0 & 15];
  uint32_t right = s->rightMasks[x1 & 15];
  auto apply = [&](uint32_t& word, uint32_t mask) {
    word = write ? (word & ~mask) | (mask & f) : word ^ (mask & f);
  };
  // When both ends share a word, only the pixels under both masks change.
  if (w0 == w1) {
    apply(words[w0], left & right);
    return;
  }
  apply(words[w0], left);
  for (int32_t w = w0 + 1; w < w1; ++w) words[w] = write ? f : words[w] ^ f;
  apply(words[w1], right);
}

}  // namespace

int32_t RND_Tag_Write(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls) {
  tagRun(s, x0, x1, cls, true);
  return 0;
}

int32_t RND_Tag_Toggle(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls) {
  tagRun(s, x0, x1, cls, false);
  return 0;
}

int32_t RND_Tag_Read(const RND_DLRenderer* s, int32_t x) {
  // The two bits of pixel x sit at 30 - 2(x mod 16), so x = 3 shifts right by 24.
  return static_cast<int32_t>((tagWords(s)[x >> 4] >> (30 - 2 * (x & 15))) & 3);
}

int32_t RND_Rop2_Words(RND_DLRenderer*, int32_t count, uint32_t* d, const uint32_t* src,
                       uint32_t code) {
  // Codes above 15 leave the destination unchanged, so the loop is skipped.
  if ((code & 0xFF) > 15) return 0;
  for (int32_t i = 0; i < count; ++i) d[i] = RND_Rop2(code, src[i], d[i]);
  return 0;
}

int32_t RND_Rop2_WordsConst(RND_DLRenderer*, int32_t count, uint32_t* d, uint32_t src,
                            uint32_t code) {
  if ((code & 0xFF) > 15) return 0;
  for (int32_t i = 0; i < count; ++i) d[i] = RND_Rop2(code, src, d[i]);
  return 0;
}

int32_t RND_Rop2_Bytes(RND_DLRenderer*, int32_t count, uint8_t* d, const uint8_t* src,
                       uint32_t code) {
  if ((code & 0xFF) > 15) return 0;
  for (int32_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(RND_Rop2(code, src[i], d[i]));
  return 0;
}

int32_t RND_Rop3_Words(RND_DLRenderer*, int32_t count, uint32_t* d, const uint32_t* src,
                       const uint32_t* pat, uint32_t code) {
  // Only the low byte selects the ternary operation; higher bits are dropped.
  code &= 0xFF;
  for (int32_t i = 0; i < count; ++i) d[i] = RND_Rop3(code, pat[i], src[i], d[i]);
  return 0;
}

int32_t RND_Rop3_Bytes(RND_DLRenderer*, int32_t count, uint8_t* d, const uint8_t* src,
                       const uint8_t* pat, uint32_t code) {
  code &= 0xFF;
  for (int32_t i = 0; i < count; ++i)
    d[i] = static_cast<uint8_t>(RND_Rop3(code, pat[i], src[i], d[i]));
  return 0;
}
