// References: pixels at fixed positions relative to the pixel being coded (to
// the left, on the previous line, or a remembered colour). Predictor (encoder)
// measures runs and errors; Distributor (decoder) writes runs and rebuilds
// pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "omba/ImageBuffer.h"
#include "omba/Info.h"

namespace omba {

enum RefererKind { KIND_EMPTY = 0, KIND_COMPARE = 1, KIND_REPEAT = 2, KIND_RUC = 3 };

class Referer {
 public:
  explicit Referer(const Info& info);
  virtual ~Referer() = default;
  Referer(const Referer&) = delete;
  Referer& operator=(const Referer&) = delete;

  // Pointers for the current line of the image buffer; error 120 for a code
  // that reads nowhere (the pointer is then the left unit).
  void init_pref(const ImageBuffer& image, int unit);
  void clear_pointers() {
    pos_ = nullptr;
    line_ = nullptr;
  }
  void set_code(int code, int kind) {
    code_ = code;
    kind_ = kind;
  }
  int code() const { return code_; }
  int kind() const { return kind_; }
  const uint8_t* pos() const { return pos_; }
  // The remembered colours of the RUC kind (one unit each).
  uint8_t* colour_a() { return colour_a_; }
  uint8_t* colour_b() { return colour_b_; }

 protected:
  uint8_t* pos_;
  uint8_t* line_;
  Info info_;
  int code_;
  int kind_;
  int tag_mask_;
  uint8_t colour_a_[8];
  uint8_t colour_b_[8];
};

template <class U>
inline U load_unit(const uint8_t* p) {
  U v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Predictor : public Referer {
 public:
  explicit Predictor(const Info& info) : Referer(info) {}
  ~Predictor() override = default;

  // Whole units of unit type U from position p of the current line that the
  // reference predicts; no bounds test (the sentinel stops every reference).
  template <class U>
  int run_length(const uint8_t* line, int p) const {
    constexpr int N = sizeof(U);
    const uint8_t* cur = line + int64_t{p} * N;
    switch (kind_) {
      case KIND_COMPARE: {
        const uint8_t* ref = pos_ + int64_t{p} * N;
        int n = 0;
        while (load_unit<U>(ref + int64_t{n} * N) == load_unit<U>(cur + int64_t{n} * N)) ++n;
        return n;
      }
      case KIND_REPEAT: return repeat_length<U>(cur, load_unit<U>(pos_ + int64_t{p} * N));
      case KIND_RUC: {
        const U a = load_unit<U>(colour_a_);
        const U left = load_unit<U>(pos_ + int64_t{p} * N);
        return repeat_length<U>(cur, a == left ? load_unit<U>(colour_b_) : a);
      }
      default: return 0;
    }
  }

  // The error bytes of the pixel group at p against this reference's unit.
  void error_bytes(const uint8_t* line, int p, int unit, uint8_t* out) const;

 private:
  template <class U>
  static int repeat_length(const uint8_t* cur, U colour) {
    constexpr int N = sizeof(U);
    int n = 0;
    while (load_unit<U>(cur + int64_t{n} * N) == colour) ++n;
    return n;
  }
};

class Distributor : public Referer {
 public:
  explicit Distributor(const Info& info) : Referer(info) {}
  ~Distributor() override = default;

  // Writes n units from position p of the current line; error 200 (and
  // false) for a reference not in use.
  bool distribute_run(uint8_t* line, int p, int n, int unit);
  // Rebuilds the pixel at p from this reference's unit and the error bytes.
  void rebuild(uint8_t* line, int p, int unit, const uint8_t* errors) const;
};

}  // namespace omba
