// The tag plane of the pixel path and the raster-operation kernels.
//
// Tag plane: 2 bits per pixel, 16 pixels per 32-bit word, pixel x in word
// x / 16 at bits 31 - 2(x mod 16) and 30 - 2(x mod 16). Classes: 0 graphics,
// 1 text, 2 image, 3 nothing drawn.
//
// Binary operations: code c (low byte), the result bit for source bit s and
// destination bit d is bit 2s + d of c (0 zeros, 6 D XOR S, 10 D, 12 S, 15
// ones); codes above 15 leave the destination unchanged. Ternary operations:
// code c (0-255), the result bit for pattern bit p, source bit s and
// destination bit d is bit 4p + 2s + d of c (0xCC S, 0xF0 P, 0xAA D). Both work
// bitwise on whole words or bytes without a branch per element.
#pragma once

#include <cstdint>

struct RND_DLRenderer;

// Sets the tags of pixels [x0, x1] to the class; nothing when x1 < x0.
int32_t RND_Tag_Write(RND_DLRenderer* state, int32_t x0, int32_t x1, int32_t cls);
// Exclusive-ors the class into the tags of pixels [x0, x1].
int32_t RND_Tag_Toggle(RND_DLRenderer* state, int32_t x0, int32_t x1, int32_t cls);
// The class of pixel x.
int32_t RND_Tag_Read(const RND_DLRenderer* state, int32_t x);

// Kernels: the destination array is overwritten. 0.
int32_t RND_Rop2_Words(RND_DLRenderer* state, int32_t count, uint32_t* destination,
                       const uint32_t* source, uint32_t code);
int32_t RND_Rop2_WordsConst(RND_DLRenderer* state, int32_t count, uint32_t* destination,
                            uint32_t source, uint32_t code);
int32_t RND_Rop2_Bytes(RND_DLRenderer* state, int32_t count, uint8_t* destination,
                       const uint8_t* source, uint32_t code);
int32_t RND_Rop3_Words(RND_DLRenderer* state, int32_t count, uint32_t* destination,
                       const uint32_t* source, const uint32_t* pattern, uint32_t code);
int32_t RND_Rop3_Bytes(RND_DLRenderer* state, int32_t count, uint8_t* destination,
                       const uint8_t* source, const uint8_t* pattern, uint32_t code);

// One binary operation on one word (the kernels' formula).
inline uint32_t RND_Rop2(uint32_t code, uint32_t s, uint32_t d) {
  if ((code & 0xFF) > 15) return d;
  uint32_t m0 = 0u - (code & 1), m1 = 0u - ((code >> 1) & 1);
  uint32_t m2 = 0u - ((code >> 2) & 1), m3 = 0u - ((code >> 3) & 1);
  return (m0 & ~s & ~d) | (m1 & ~s & d) | (m2 & s & ~d) | (m3 & s & d);
}

// One ternary operation on one word: the high nibble's binary operation where
// the pattern bit is set, the low nibble's where it is clear.
inline uint32_t RND_Rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  return (p & RND_Rop2((code >> 4) & 15, s, d)) | (~p & RND_Rop2(code & 15, s, d));
}
