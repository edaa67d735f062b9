/*
 * Runs a page taken from a span dump through three filters in turn: trapping, then edge
 * enhancement inside the dump's spans, then a seven-tap filter along each row whose tap set is
 * chosen per pixel by its object class. run copies the dump rows into one buffer of four bytes per
 * pixel and builds a per-pixel image mask. Each stage copies the whole output of the stage before
 * and reads neighbours only from that unchanged input, so its result does not depend on scan
 * order. The page size is kept in the mutable w_ and h_, which run sets and which sample and every
 * stage read, so run must set them before any stage runs. The tables are read at fixed byte
 * offsets, so ready should hold before run.
 */
#include "support/DeviceFilterModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Signed 16-bit little-endian read: bytes 0xFF 0xFF become -1 through the int16_t cast and are
// then sign-extended into the int32_t.
int32_t little16(const std::vector<uint8_t>& t, size_t at) {
  return static_cast<int16_t>(t[at] | t[at + 1] << 8);
}
// Builds the value unsigned first, then casts, so a set top bit comes back as a negative int32_t.
int32_t little32(const std::vector<uint8_t>& t, size_t at) {
  return static_cast<int32_t>(uint32_t{t[at]} | uint32_t{t[at + 1]} << 8 |
                              uint32_t{t[at + 2]} << 16 | uint32_t{t[at + 3]} << 24);
}

}  // namespace

DeviceFilterModel::DeviceFilterModel(std::vector<uint8_t> trapping, std::vector<uint8_t> edge,
                                     std::vector<uint8_t> graphicsTaps,
                                     std::vector<uint8_t> imageTaps)
    : trap_(std::move(trapping)),
      edge_(std::move(edge)),
      digital_{std::move(graphicsTaps), std::move(imageTaps)} {}

bool DeviceFilterModel::ready() const {
  // The sizes cover the highest bytes read. enhance reads up to edge_[40 + 4*255 + 3] = 1063, then
  // the 32-bit limit at 1064..1067. filter reads the last tap at 4 + 8*3 + 2*3 = 34..35.
  return trap_.size() >= 28 && edge_.size() >= 1068 && digital_[0].size() >= 36 &&
         digital_[1].size() >= 36;
}

std::vector<uint8_t> DeviceFilterModel::run(const DumpPage& d) const {
  w_ = d.width;
  h_ = d.height;
  // Row y is copied at offset row.size()*y, so each dump row must be exactly 4*width bytes for the
  // rows to line up.
  std::vector<uint8_t> page(static_cast<size_t>(w_) * h_ * 4);
  std::vector<uint8_t> image(static_cast<size_t>(w_) * h_);
  for (int y = 0; y < h_; ++y) {
    const std::vector<uint8_t> row = d.row(y);
    std::copy(row.begin(), row.end(), page.begin() + static_cast<long>(row.size()) * y);
    const std::vector<uint8_t> classes = d.tagRow(y);
    // A class byte of 2 marks an image pixel. In filter, that value 1 picks digital_[1].
    for (int x = 0; x < w_; ++x) image[static_cast<size_t>(y) * w_ + x] = classes[static_cast<size_t>(x)] == 2;
  }
  page = trap(page);
  page = enhance(page, d);
  return filter(page, image);
}

int DeviceFilterModel::sample(const std::vector<uint8_t>& page, int x, int y, int c) const {
  // Off-page reads give 0, so page borders act as if surrounded by pixels with no ink.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
  return page[(static_cast<size_t>(y) * w_ + x) * 4 + c];
}

std::vector<uint8_t> DeviceFilterModel::trap(const std::vector<uint8_t>& in) const {
  std::vector<uint8_t> out = in;
  const int32_t switches = little32(trap_, 4);
  // Bit 2 of the switch word widens the neighbourhood from 3x3 to 5x5.
  const int reach = (switches & 4) != 0 ? 2 : 1;
  const int dark = trap_[8], light = trap_[9], low = trap_[10], high = trap_[11],
            average = trap_[12];
  // The ink limit is the low ten bits, 0 to 1023.
  const int limit = little16(trap_, 16) & 0x3FF;
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      uint8_t* p = &out[(static_cast<size_t>(y) * w_ + x) * 4];
      bool lightNear = false;
      // Only channel 0 decides. The pixel's own value must reach dark, and some pixel in the
      // window, itself included, must be at most light.
      if (p[0] >= dark)
        for (int j = -reach; j <= reach; ++j)
          for (int i = -reach; i <= reach; ++i) lightNear |= sample(in, x + i, y + j, 0) <= light;
      if (lightNear) {
        int next[4] = {p[0], p[1], p[2], p[3]};
        bool changed = false;
        // Channels 3, 2 and 1 are each tested on their own, against the unmodified input.
        for (int k = 3; k >= 1; --k) {
          bool highNear = false;
          int sum = 0, count = 0;
          for (int j = -reach; j <= reach; ++j)
            for (int i = -reach; i <= reach; ++i) {
              const int v = sample(in, x + i, y + j, k);
              highNear |= v >= high;
              // Only positions with both offsets nonzero count toward the average. With reach 1
              // these are the four corners, and only values of at least average are added.
              if (i != 0 && j != 0 && v >= average) {
                sum += v;
                ++count;
              }
            }
          if (p[k] <= low && highNear) {
            // For example, qualifying corners of 200 and 180 give 190; with no qualifying corner
            // the channel drops to 0.
            next[k] = count != 0 ? sum / count : 0;
            changed = true;
          }
        }
        if (changed) {
          const int inks = next[1] + next[2] + next[3];
          // Colour inks are scaled so black plus colours fits the limit. With limit 600, black 200
          // and colours 300, 300, 200 (sum 800), each is multiplied by 400/800, giving 150, 150
          // and 100.
          if (next[0] + inks > limit)
            for (int k = 1; k <= 3; ++k)
              next[k] = static_cast<int>(static_cast<unsigned>(limit - next[0]) * next[k] / inks);
          for (int k = 1; k <= 3; ++k) p[k] = static_cast<uint8_t>(next[k]);
        }
      } else if ((switches & 2) != 0 && p[0] >= trap_[23] && p[3] <= trap_[20] &&
                 p[2] <= trap_[21] && p[1] <= trap_[22]) {
        // Reached only when the pixel was not trapped and bit 1 is set. A pixel with black at
        // least trap_[23] and each colour at or below its own threshold (p[3] against byte 20,
        // p[2] against 21, p[1] against 22) gets fixed colours from bytes 24, 25 and 26, in the
        // same reversed order.
        p[3] = trap_[24];
        p[2] = trap_[25];
        p[1] = trap_[26];
      }
    }
  return out;
}

// Spans keep the handed boundaries through trapping; a span's pixels from
// its first enhanced one on are kept under the ink limit.
std::vector<uint8_t> DeviceFilterModel::enhance(const std::vector<uint8_t>& in, const DumpPage& d) const {
  // Only pixels inside a span are changed; all others pass through as trapping left them.
  std::vector<uint8_t> out = in;
  const int32_t switches = little32(edge_, 4);
  const int limit = little32(edge_, 1064);
  for (int y = 0; y < h_; ++y)
    for (const DumpSpan& span : d.lines[static_cast<size_t>(y)].spans) {
      // Reset for each span, so capping never carries over from one span to the next.
      bool limited = false;
      for (int x = span.x0; x <= span.x1; ++x) {
        uint8_t* p = &out[(static_cast<size_t>(y) * w_ + x) * 4];
        bool enhanced = false;
        // A window of nine equal pixels has no edge and no line.
        bool flat = true;
        for (int j = -1; j <= 1 && flat; ++j)
          for (int i = -1; i <= 1 && flat; ++i)
            for (int c = 0; c < 4 && flat; ++c) flat = sample(in, x + i, y + j, c) == p[c];
        for (int c = 0; c < 4 && !flat; ++c) {
          // Each channel has an 8-byte record starting at byte 8. Byte e+2 is the lowest value a
          // sample must have to be considered, e+1 the minimum threshold, e+4..5 the gradient
          // threshold (10 bits), e the highest surrounding value for a line, and e+6 the line's
          // contrast.
          const size_t e = 8 + 8 * static_cast<size_t>(c);
          if (p[c] < edge_[e + 2]) continue;
          int W[3][3];
          for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) W[r][k] = sample(in, x + k - 1, y + r - 1, c);
          int smallest = 255;
          for (const auto& r : W)
            for (int v : r) smallest = std::min(smallest, v);
          // With bit 0x40 set, the gradient test runs only where the window's smallest sample is
          // below edge_[e+1].
          const bool minimum = (switches & 0x40) != 0 && smallest < edge_[e + 1];
          bool edgeFlag = false;
          if ((switches & 0x80) != 0 && ((switches & 0x40) == 0 || minimum)) {
            // g1 compares top and bottom rows, g2 the left and right columns, and g3 and g4 the
            // two diagonal halves. A top row of 255s over a bottom row of 0s gives g1 = 765.
            const int g1 = std::abs(W[0][0] + W[0][1] + W[0][2] - W[2][0] - W[2][1] - W[2][2]);
            const int g2 = std::abs(W[0][0] + W[1][0] + W[2][0] - W[0][2] - W[1][2] - W[2][2]);
            const int g3 = std::abs(W[0][0] + W[0][1] + W[1][0] - W[1][2] - W[2][1] - W[2][2]);
            const int g4 = std::abs(W[1][0] + W[2][0] + W[2][1] - W[0][1] - W[0][2] - W[1][2]);
            edgeFlag = std::max(std::max(g1, g2), std::max(g3, g4)) >= (little16(edge_, e + 4) & 0x3FF);
          }
          bool on = edgeFlag;
          // The line test runs only with bit 0x20 set and only when no edge was found.
          if ((switches & 0x20) != 0 && !on) {
            // Middle row, middle column, rising and falling diagonal.
            static constexpr int LINES[4][3][2] = {{{1, 0}, {1, 1}, {1, 2}},
                                                   {{0, 1}, {1, 1}, {2, 1}},
                                                   {{0, 2}, {1, 1}, {2, 0}},
                                                   {{0, 0}, {1, 1}, {2, 2}}};
            for (const auto& line : LINES) {
              const int L = W[line[0][0]][line[0][1]];
              bool equal = W[line[1][0]][line[1][1]] == L && W[line[2][0]][line[2][1]] == L;
              // M takes the first sample off the line; equal then requires all six samples off the
              // line to match it.
              int M = -1;
              for (int r = 0; r < 3 && equal; ++r)
                for (int k = 0; k < 3 && equal; ++k) {
                  const bool onLine = (r == line[0][0] && k == line[0][1]) ||
                                      (r == line[1][0] && k == line[1][1]) ||
                                      (r == line[2][0] && k == line[2][1]);
                  if (onLine) continue;
                  if (M < 0) M = W[r][k];
                  equal = W[r][k] == M;
                }
              // A line of 200 through surroundings of 20, with edge_[e] = 30 and edge_[e+6] = 100,
              // is on: 20 <= 30 and 200 - 20 = 180 >= 100.
              if (equal && M <= edge_[e] && L - M >= edge_[e + 6]) on = true;
            }
          }
          if (on) {
            // The table at byte 40 has four bytes per centre value, in reverse channel order:
            // channel 0 reads the fourth byte, channel 3 the first.
            p[c] = edge_[40 + 4 * static_cast<size_t>(W[1][1]) + (3 - static_cast<size_t>(c))];
            enhanced = true;
          }
        }
        limited = limited || enhanced;
        if (limited) {
          const int inks = p[1] + p[2] + p[3];
          if (p[0] + inks > limit)
            for (int k = 1; k <= 3; ++k) p[k] = static_cast<uint8_t>((limit - p[0]) * p[k] / inks);
        }
      }
    }
  return out;
}

std::vector<uint8_t> DeviceFilterModel::filter(const std::vector<uint8_t>& in,
                                             const std::vector<uint8_t>& image) const {
  // The loop runs x from 3 to w_-4, so the first and last three columns keep their input values.
  std::vector<uint8_t> out = in;
  // Sets whose taps add up to one leave a pixel among six of its colour as it is.
  bool unit[2] = {true, true};
  // Each channel has 8 bytes from byte 4, with tap 0 at +4 and taps 1 to 3 at +6, +8 and +10. Unit
  // gain is 4096 because the sum keeps 12 fraction bits. For example, tap 0 = 2048 and tap 1 =
  // 1024 give 2048 + 2*1024 = 4096.
  for (int s = 0; s < 2; ++s)
    for (size_t c = 0; c < 4; ++c)
      unit[s] = unit[s] && little16(digital_[s], 4 + 8 * c) + 2 * (little16(digital_[s], 6 + 8 * c) +
                                                                   little16(digital_[s], 8 + 8 * c) +
                                                                   little16(digital_[s], 10 + 8 * c)) == 4096;
  // Reads a pixel's four bytes as one word through memcpy, so no aligned access is assumed and all
  // four channels compare at once.
  const auto word = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, &in[(static_cast<size_t>(y) * w_ + x) * 4], 4);
    return v;
  };
  for (int y = 0; y < h_; ++y)
    for (int x = 3; x <= w_ - 4; ++x) {
      const int set = image[static_cast<size_t>(y) * w_ + x];
      if (unit[set]) {
        bool flat = true;
        // A unit-gain set leaves a row of seven identical pixels as it is, so that pixel is
        // skipped.
        for (int k = -3; k <= 3 && flat; ++k) flat = word(x + k, y) == word(x, y);
        if (flat) continue;
      }
      const std::vector<uint8_t>& taps = digital_[set];
      for (int c = 0; c < 4; ++c) {
        const auto v = [&](int k) { return sample(in, k, y, c); };
        const auto tap = [&](int k) { return little16(taps, 4 + 8 * static_cast<size_t>(c) + 2 * static_cast<size_t>(k)); };
        const int d = v(x) * tap(0) + (v(x - 1) + v(x + 1)) * tap(1) +
                      (v(x - 2) + v(x + 2)) * tap(2) + (v(x - 3) + v(x + 3)) * tap(3);
        out[(static_cast<size_t>(y) * w_ + x) * 4 + c] =
            static_cast<uint8_t>(d < 0 ? 0 : std::min(255, (d >> 12) + ((d >> 11) & 1)));
      }
    }
  return out;
}
