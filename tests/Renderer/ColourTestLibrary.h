// An in-process resource library for the colour tests: numbered tables and
// numbers held in maps, every call recorded. Its two entry points have the
// signatures of RES_GetBuffer and RES_GetNumber and reach the library made
// last (one at a time).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"

class ColourTestLibrary {
 public:
  using Key = std::pair<int32_t, int32_t>;

  ColourTestLibrary() { current() = this; }
  ~ColourTestLibrary() { current() = nullptr; }
  ColourTestLibrary(const ColourTestLibrary&) = delete;
  ColourTestLibrary& operator=(const ColourTestLibrary&) = delete;

  void Bind(RND_CstParameter* object) const {
    RND_CstParameter_SetResources(object, &GetBuffer, &GetNumber);
  }

  static void* GetBuffer(int32_t type, int32_t number) {
    ColourTestLibrary* self = current();
    if (self == nullptr) return nullptr;
    self->bufferCalls.push_back({type, number});
    auto it = self->buffers.find({type, number});
    return it == self->buffers.end() ? nullptr : it->second.data();
  }
  static int32_t GetNumber(int32_t type, int32_t number) {
    ColourTestLibrary* self = current();
    if (self == nullptr) return 0;
    self->numberCalls.push_back({type, number});
    auto it = self->numbers.find({type, number});
    return it == self->numbers.end() ? 0 : it->second;
  }

  // Output curves (103, 4000) with curve k = f(k, i).
  void SetOutputCurves(const std::function<uint8_t(int32_t, int32_t)>& f) {
    std::vector<uint8_t>& t = buffers[{103, 4000}];
    t.resize(1024);
    for (int32_t k = 0; k < 4; ++k)
      for (int32_t i = 0; i < 256; ++i) t[256 * k + i] = f(k, i);
  }
  void SetGrayCurve(int32_t n, const std::function<uint8_t(int32_t)>& f) {
    std::vector<uint8_t>& t = buffers[{103, 4500 + n}];
    t.resize(256);
    for (int32_t i = 0; i < 256; ++i) t[i] = f(i);
  }
  // The level table: group g's seven levels, the middle one (selector 0) the
  // identity's 64, 128, 192, 255.
  void SetLevels(const std::vector<uint8_t>& levels) { buffers[{107, 0}] = levels; }
  static std::vector<uint8_t> IdentityLevels() {
    return {40, 48, 56, 64, 72, 80, 88,          // group 0 (point 64)
            100, 110, 120, 128, 136, 146, 156,   // group 1 (point 128)
            170, 178, 186, 192, 200, 210, 220,   // group 2 (point 192)
            225, 235, 245, 255, 250, 240, 230};  // group 3 (point 255)
  }
  // Colour table n: input curves c(k, v) and lattice entries e(i0, i1, i2).
  void SetColorTable(int32_t n, const std::function<uint8_t(int32_t, int32_t)>& curve,
                     const std::function<uint32_t(int32_t, int32_t, int32_t)>& entry) {
    std::vector<uint8_t>& t = buffers[{101, n}];
    t.assign(RND_CLUT_MIN_BYTES, 0xEE);
    for (int32_t k = 0; k < 3; ++k)
      for (int32_t v = 0; v < 256; ++v) t[RND_CLUT_CURVES + 256 * k + v] = curve(k, v);
    for (int32_t i0 = 0; i0 < 17; ++i0)
      for (int32_t i1 = 0; i1 < 17; ++i1)
        for (int32_t i2 = 0; i2 < 17; ++i2) {
          uint32_t e = entry(i0, i1, i2);
          size_t at = RND_CLUT_LATTICE + 4 * static_cast<size_t>(i0 * 289 + i1 * 17 + i2);
          for (int b = 0; b < 4; ++b) t[at + b] = static_cast<uint8_t>(e >> (8 * b));
        }
  }
  // Identity curves, identity levels, gray curves 0..3 identity, colour
  // tables 1 and 2 from a simple lattice.
  void SetDefaults() {
    SetOutputCurves([](int32_t, int32_t i) { return static_cast<uint8_t>(i); });
    for (int32_t n = 0; n < 4; ++n) SetGrayCurve(n, [](int32_t i) { return static_cast<uint8_t>(i); });
    SetLevels(IdentityLevels());
    for (int32_t n = 1; n <= 2; ++n) {
      SetColorTable(
          n, [](int32_t, int32_t v) { return static_cast<uint8_t>(v); },
          [n](int32_t i0, int32_t i1, int32_t i2) { return LinearEntry(i0, i1, i2) ^ (n == 2 ? 1u : 0u); });
    }
  }
  // A lattice entry linear in its index: black 15 i0, yellow 15 i1, magenta
  // 15 i2, cyan 255 - 15 i0.
  static uint32_t LinearEntry(int32_t i0, int32_t i1, int32_t i2) {
    return static_cast<uint32_t>(15 * i0) << 24 | static_cast<uint32_t>(15 * i1) << 16 |
           static_cast<uint32_t>(15 * i2) << 8 | static_cast<uint32_t>(255 - 15 * i0);
  }

  // The bytes of table (type, number); NULL when there is none.
  const uint8_t* Table(int32_t type, int32_t number) const {
    auto it = buffers.find({type, number});
    return it == buffers.end() ? nullptr : it->second.data();
  }

  std::map<Key, std::vector<uint8_t>> buffers;
  std::map<Key, int32_t> numbers;
  std::vector<Key> bufferCalls;
  std::vector<Key> numberCalls;

 private:
  static ColourTestLibrary*& current() {
    static ColourTestLibrary* library = nullptr;
    return library;
  }
};
