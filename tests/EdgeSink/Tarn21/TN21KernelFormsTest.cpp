// The processor forms: the SIMD members of every raster kernel write the same
// code and leave the same line buffers as the plain-code form of the same lane
// rule; the span near match and error propagation give the same results in
// every form; the tag codes of the 2-byte tagged kinds bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21FullRaster.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"
#include "TN21TestSupport.h"

namespace {

// Wraps a line coder writing into a zeroed 64 KiB buffer. The constructor sets up the kind at the
// given width, starts pass 2 with the quality and installs the standard thresholds, so coders
// built alike start from identical state. The destructor ends the pass.
struct Coder {
  ES_TN21LineCoder coder{};
  std::vector<uint8_t> out = std::vector<uint8_t>(1 << 16, 0);
  Coder(const tn21_test::Services& env, int32_t kind, int32_t width, int32_t quality) {
    EXPECT_EQ(ES_TN21LineCoder_SetupKernelKind(&coder, width, 64, kind, env.get()), 0);
    EXPECT_EQ(ES_TN21LineCoder_StartPass(&coder, 2, quality, out.data(), kind == 0 ? 8 : 1), 0);
    ES_TN21LineCoder_SetThresholdFunction(&coder, TN21_StandardThresholds, 0);
  }
  ~Coder() { ES_TN21LineCoder_EndPass(&coder); }
  // Copies only the bytes already flushed, up to s.position. Bits still held in s.bits are not
  // included and are compared separately where that matters.
  std::vector<uint8_t> written() const {
    return std::vector<uint8_t>(out.begin(), out.begin() + coder.s.position);
  }
};

// One choice is drawn per pixel and used for all of its bytes: 0 copies the left pixel, 1 copies
// the pixel above, 2 and 3 move the left byte by -4..+4 (wrapping in uint8_t), 4 gives 0 or 255,
// and 5 gives any byte. Choice 0 at x = 0, or choice 1 with no line above, falls through to the
// nudge.
std::vector<uint8_t> randomLine(std::mt19937& random, int32_t width, int32_t bytes,
                                const std::vector<uint8_t>& above) {
  std::vector<uint8_t> line(static_cast<size_t>(width) * bytes);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = line.data() + static_cast<size_t>(x) * bytes;
    const uint32_t choice = random() % 6;
    for (int32_t k = 0; k < bytes; ++k) {
      // At x = 0 the left neighbour counts as 128, so a nudged first byte lands in 124..132.
      const uint8_t left = x > 0 ? p[k - bytes] : 128;
      if (choice == 0 && x > 0)
        p[k] = left;
      else if (choice == 1 && !above.empty())
        p[k] = above[static_cast<size_t>(x) * bytes + k];
      else if (choice <= 3)
        p[k] = static_cast<uint8_t>(left + static_cast<int32_t>(random() % 9) - 4);
      else if (choice == 4)
        p[k] = random() % 2 == 0 ? 255 : 0;
      else
        p[k] = static_cast<uint8_t>(random());
    }
  }
  return line;
}

TEST(TN21KernelForms, SimdMembersMatchTheirPlainCodeForm) {
  std::mt19937 random(31);
  const tn21_test::Services& env = tn21_test::SharedServices();
  // Qualities include 0 (no tolerance), a negative value and a very large one, so every threshold
  // row shape is exercised.
  for (int32_t kind : {0, 1, 2, 3, 4, 5, 9, 10, 31, 55, 130})
    for (int32_t quality : {0, 300, 3000, -3, 100000}) {
      SCOPED_TRACE(kind);
      SCOPED_TRACE(quality);
      // A new width from 1 to 200 is drawn for each kind and quality, so both short lines and
      // lines with odd tails occur.
      const int32_t width = 1 + static_cast<int32_t>(random() % 200);
      // One byte per pixel for kind 0, two for kinds 1, 9 and 10, and four for every other kind
      // listed.
      const int32_t bytes = (kind == 0) ? 1 : ((kind == 1 || kind == 9 || kind == 10) ? 2 : 4);
      // Flags 3 selects the SSE member and flags 1 the MMX member. For kinds 0, 9 and 10, every
      // flag value gives the same kernel.
      const TN21_RasterKernel simd = ES_TN21FullRaster_SelectKernel(kind, 3, nullptr);
      const TN21_RasterKernel mmx = ES_TN21FullRaster_SelectKernel(kind, 1, nullptr);
      const TN21_RasterKernel reference = ES_TN21FullRaster_LaneReference(kind);
      ASSERT_NE(simd, nullptr);
      Coder a(env, kind, width, quality);
      Coder b(env, kind, width, quality);
      Coder c(env, kind, width, quality);
      std::vector<uint8_t> above;
      for (int32_t y = 0; y < 12; ++y) {
        const std::vector<uint8_t> line = randomLine(random, width, bytes, above);
        simd(&a.coder, line.data());
        reference(&b.coder, line.data());
        mmx(&c.coder, line.data());
        ASSERT_EQ(a.written(), b.written()) << "line " << y;
        ASSERT_EQ(a.written(), c.written()) << "line " << y;
        // Only the SIMD and reference forms are compared past the written bytes. Their pending
        // bits, row buffers and error buffers must match over bufferBytes. The MMX form is checked
        // on its written code alone.
        ASSERT_EQ(a.coder.s.bits, b.coder.s.bits);
        ASSERT_EQ(0, std::memcmp(a.coder.rows, b.coder.rows, static_cast<size_t>(a.coder.bufferBytes)));
        ASSERT_EQ(0, std::memcmp(a.coder.errors, b.coder.errors,
                                 static_cast<size_t>(a.coder.bufferBytes)));
        // The next line copies some pixels from this one, so the kernels also see pixels that
        // repeat the line above.
        above = line;
      }
      // Finish flushes the pending bits and closes the page, so the complete outputs must be
      // byte-equal. Coder c is never finished.
      ES_TN21LineCoder_Finish(&a.coder);
      ES_TN21LineCoder_Finish(&b.coder);
      EXPECT_EQ(a.written(), b.written());
      // Without tolerance nothing is spread or replaced: the plain form writes
      // the same code.
      if (quality == 0) {
        Coder p(env, kind, width, quality);
        Coder q(env, kind, width, quality);
        // A fresh generator seeded by the kind gives p and q the same six lines. The plain kernel
        // (flags 0) is compared with the SIMD member on the written bytes only, without Finish.
        std::mt19937 again(static_cast<uint32_t>(kind));
        std::vector<uint8_t> up;
        const TN21_RasterKernel plain = ES_TN21FullRaster_SelectKernel(kind, 0, nullptr);
        for (int32_t y = 0; y < 6; ++y) {
          const std::vector<uint8_t> line = randomLine(again, width, bytes, up);
          plain(&p.coder, line.data());
          simd(&q.coder, line.data());
          up = line;
        }
        EXPECT_EQ(p.written(), q.written());
      }
    }
}

TEST(TN21KernelForms, TaggedTwoByteKindsWriteTheirTagCodes) {
  const tn21_test::Services& env = tn21_test::SharedServices();
  // One pixel of value 5, tag 2, after the fill (255, 255): the literal, the
  // difference +6, the tag code of 2 XOR 255 masked, the page end.
  const uint8_t pixel[2] = {5, 2};
  // The expected bytes for kinds 9 and 10 differ only in their second byte, 0xBF against 0xDF.
  for (const auto& [kind, want] : std::vector<std::pair<int32_t, std::vector<uint8_t>>>{
           {9, {0xA2, 0xBF, 0xFF}}, {10, {0xA2, 0xDF, 0xFF}}}) {
    // Width 1 and quality 0 mean the single pixel is coded with no tolerance.
    Coder c(env, kind, 1, 0);
    ES_TN21FullRaster_SelectKernel(kind, 0, nullptr)(&c.coder, pixel);
    ES_TN21LineCoder_Finish(&c.coder);
    EXPECT_EQ(c.written(), want) << kind;
  }
}

TEST(TN21KernelForms, SpanNearMatchAndPropagationAgreeInEveryForm) {
  std::mt19937 random(77);
  for (int32_t kind : {0, 3, 4, 5, 31, 55}) {
    const TN21_NearMatch plain = TN21_SelectNearMatch(kind, 0);
    const TN21_NearMatch lanes = TN21_SelectNearMatch(kind, 3);
    const TN21_ErrorPropagation plainSpread = TN21_SelectErrorPropagation(kind, 0, nullptr);
    const TN21_ErrorPropagation laneSpread = TN21_SelectErrorPropagation(kind, 3, nullptr);
    for (int32_t trial = 0; trial < 3000; ++trial) {
      uint32_t refs[5];
      uint32_t flags[5];
      const uint32_t pixel = static_cast<uint32_t>(random());
      for (int32_t j = 0; j < 5; ++j) {
        // Each reference differs from the pixel only in the low four bits of each byte, and one in
        // four equals the pixel exactly, so both exact and near matches occur.
        refs[j] = pixel ^ (static_cast<uint32_t>(random()) & 0x0F0F0F0F);
        if (random() % 4 == 0) refs[j] = pixel;
        flags[j] = static_cast<uint32_t>(random() % 4);
      }
      const int32_t tolerance = static_cast<int32_t>(random() % 20);
      uint32_t p1 = pixel;
      uint32_t p2 = pixel;
      int8_t e1[4] = {0, 0, 0, 0};
      int8_t e2[4] = {0, 0, 0, 0};
      // Both positions start at -1, so a form that leaves the position unset still compares equal
      // to one that does the same.
      int32_t pos1 = -1;
      int32_t pos2 = -1;
      // Both forms get identical inputs. They must agree on the return value, the possibly
      // replaced pixel, the chosen position and all four error bytes.
      ASSERT_EQ(plain(&p1, refs, flags, tolerance, e1, &pos1),
                lanes(&p2, refs, flags, tolerance, e2, &pos2));
      ASSERT_EQ(p1, p2);
      ASSERT_EQ(pos1, pos2);
      ASSERT_EQ(0, std::memcmp(e1, e2, 4));
      int8_t taps[4][4];
      for (auto& tap : taps)
        for (int8_t& v : tap) v = static_cast<int8_t>(random());
      if (kind == 4 || kind == 31)
        for (auto& tap : taps) tap[3] = 0;  // near matches never change the fourth byte
      // The original pixel goes in with four random taps, and both propagation forms must return
      // the same word.
      ASSERT_EQ(plainSpread(pixel, taps[0], taps[1], taps[2], taps[3]),
                laneSpread(pixel, taps[0], taps[1], taps[2], taps[3]))
          << kind;
    }
  }
}

}  // namespace
