// A plain per-pixel model of the trapping rules for the tests, written from the
// rules' text: the whole page in memory, one pixel examined at a time (the
// passes over white runs and over image pixels with image pixels above are
// followed pixel by pixel), traps decided from the page as it arrived and
// written into a copy of it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace trapping_test {

struct Px {
  std::array<int, 3> c;  // colour components 0, 1, 2
  bool image;
  bool operator==(const Px& o) const { return c == o.c && image == o.image; }
};
using Page = std::vector<std::vector<Px>>;  // [y][x]

class Model {
 public:
  Model(const Page& in, int parameter) : in_(in), out_(in) {
    if (parameter == 4)
      t_ = {230, 235, 195};
    else
      t_ = {240, 240, 210};
  }

  Page run() {
    const int h = static_cast<int>(in_.size());
    // Every row but the last is decided on; the image-run flag lives on across rows.
    for (int y = 0; y + 1 < h; ++y) row(y);
    return out_;
  }

 private:
  using C = std::array<int, 3>;
  static bool white(const C& c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
  static bool black(const C& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
  static bool grey(const C& c) { return c[0] == c[1] && c[1] == c[2]; }
  const C& at(int x, int y) const { return in_[y][x].c; }
  bool img(int x, int y) const { return in_[y][x].image; }
  int width() const { return static_cast<int>(in_[0].size()); }

  void row(int y) {
    enum { LOOK, PAST_WHITE, PAST_IMAGE } mode = LOOK;
    for (int x = 0; x < width(); ++x) {
      if (mode == PAST_WHITE) {
        // The white run goes by; the first pixel that ends it goes by too.
        if (!white(at(x, y))) {
          mode = LOOK;
        } else if (img(x, y)) {
          imageRun_ = true;
          mode = LOOK;
        }
        continue;
      }
      if (mode == PAST_IMAGE) {
        if (img(x, y) && y > 0 && img(x, y - 1)) continue;
        mode = LOOK;  // this pixel is looked at
      }
      const C& c = at(x, y);
      if (img(x, y)) {
        bool horizontalMade = false;
        if (!imageRun_) {
          imageRun_ = true;
          if (x > 0 && c != at(x - 1, y) && !white(c) && !white(at(x - 1, y)))
            horizontalMade = horizontal(x, y);
        }
        if (y > 0 && img(x, y - 1)) {
          imageRun_ = false;
          mode = PAST_IMAGE;
          continue;
        }
        if (!horizontalMade && y > 0 && c != at(x, y - 1) && !white(c) && !white(at(x, y - 1)))
          vertical(x, y);
        continue;
      }
      imageRun_ = false;
      if (white(c)) {
        mode = PAST_WHITE;
        continue;
      }
      if (x == 0) {
        if (y > 0 && c != at(x, y - 1) && !white(at(x, y - 1))) vertical(x, y);
      } else if (y == 0) {
        if (c != at(x - 1, y) && !white(at(x - 1, y))) horizontal(x, y);
      } else {
        bool made = false;
        if (c != at(x - 1, y) && !white(at(x - 1, y))) made = horizontal(x, y);
        if (!made && c != at(x, y - 1) && !white(at(x, y - 1))) vertical(x, y);
      }
    }
  }

  // Trap colours: x for the side of the pixel looked at, y for the neighbour's.
  bool decide(const C& c, const C& n) {
    if (black(c)) return ruleK(n, &x_, &y_);
    if (black(n)) return ruleK(c, &y_, &x_);
    if (grey(c)) return ruleG(c[0], n, &x_, &y_);
    if (grey(n)) return ruleG(n[0], c, &y_, &x_);
    return ruleC(c, n);
  }
  bool ruleK(const C& o, C* blackSide, C* colouredSide) const {
    if (grey(o)) return false;
    if (o[0] > t_[0] || o[1] > t_[1] || o[2] > t_[2]) {
      for (int k = 0; k < 3; ++k) {
        (*blackSide)[k] = o[k] > t_[k] ? 13 : 0;
        (*colouredSide)[k] = o[k] < 13 ? o[k] : o[k] - 13;
      }
      return true;
    }
    if (o[0] <= 128 && o[1] <= 128 && o[2] <= 128) return false;
    for (int k = 0; k < 3; ++k) {
      (*blackSide)[k] = 0;
      (*colouredSide)[k] = o[k] < 26 ? o[k] : o[k] - 26;
    }
    return true;
  }
  static bool ruleG(int g, const C& o, C* greySide, C* colouredSide) {
    if (std::abs(o[0] - o[1]) < 16 && std::abs(o[1] - o[2]) < 16 && std::abs(o[0] - o[2]) < 16)
      return false;
    for (int k = 0; k < 3; ++k) {
      (*greySide)[k] = o[k] == 255 ? g : g * 95 / 100;
      (*colouredSide)[k] = o[k] < 13 ? 13 : o[k] - 13;
    }
    return true;
  }
  bool ruleC(const C& c, const C& n) {
    static const int P[16] = {88, 88, 88, 89, 89, 89, 90, 90, 91, 92, 93, 94, 95, 96, 97, 98};
    // The six ways of splitting the components into two non-empty groups.
    static const std::vector<std::vector<int>> groups = {{0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1}};
    bool found = false;
    for (const auto& g : groups) {
      bool inG[3] = {false, false, false};
      for (int k : g) inG[k] = true;
      bool ok = true;
      for (int k = 0; k < 3; ++k) ok = ok && (inG[k] ? c[k] > t_[k] : n[k] > t_[k]);
      found = found || ok;
    }
    if (!found) return false;
    for (int k = 0; k < 3; ++k) {
      x_[k] = c[k] > t_[k] && n[k] <= t_[k] ? c[k] * P[n[k] / 16] / 100 : c[k];
      y_[k] = n[k] > t_[k] && c[k] <= t_[k] ? n[k] * P[c[k] / 16] / 100 : n[k];
    }
    return true;
  }

  // Writes t at (x, y) when the pixel has colour want there; whether it did.
  bool put(int x, int y, const C& want, const C& t) {
    if (x < 0 || x >= width() || y < 0 || y >= static_cast<int>(in_.size())) return false;
    if (at(x, y) != want) return false;
    out_[y][x].c = t;
    return true;
  }

  bool horizontal(int x, int y) {
    const C c = at(x, y), l = at(x - 1, y);
    if (!decide(c, l)) return false;
    if (put(x, y, c, x_)) put(x + 1, y, c, x_);
    if (put(x - 1, y, l, y_)) put(x - 2, y, l, y_);
    if (!imageRun_) spread(x, y, c, l);
    return true;
  }

  void vertical(int x, int y) {
    const C c = at(x, y), u = at(x, y - 1);
    if (!decide(c, u)) return;
    if (put(x, y, c, x_)) put(x, y + 1, c, x_);
    if (put(x, y - 1, u, y_)) put(x, y - 2, u, y_);
  }

  void spread(int x, int y, const C& c, const C& l) {
    int cls;
    if (y == 0) {
      cls = at(x - 1, y + 1) != at(x, y + 1) ? 0 : (c == at(x - 1, y + 1) ? 4 : 2);
    } else {
      const bool ul = at(x - 1, y - 1) == l, bl = at(x - 1, y + 1) == l;
      const bool u = c == at(x, y - 1), b = c == at(x, y + 1);
      // The classification table, row by row.
      static const int table[2][2][2][2] = {
          // UL = l no
          {{{0, 4}, {3, 6}}, {{2, 0}, {8, 3}}},
          // UL = l yes
          {{{1, 7}, {0, 4}}, {{5, 1}, {2, 0}}},
      };
      cls = table[ul][bl][u][b];
    }
    const bool leftUp = cls == 1 || cls == 5 || cls == 7;
    const bool rightUp = cls == 3 || cls == 6 || cls == 8;
    const bool leftDown = cls == 2 || cls == 5 || cls == 8;
    const bool rightDown = cls == 4 || cls == 6 || cls == 7;
    const int w = width();
    if (leftUp && y >= 1) {
      if (put(x, y - 1, l, y_) && y >= 2) put(x, y - 2, l, y_);
      for (int r = y - 1; r >= y - 2 && r >= 0; --r)
        if (put(x - 1, r, l, y_) && x >= 2) put(x - 2, r, l, y_);
    }
    if (rightUp && y >= 1) {
      for (int r = y - 1; r >= y - 2 && r >= 0; --r)
        if (put(x, r, c, x_) && x + 2 <= w - 1) put(x + 1, r, c, x_);
    }
    if (leftDown && put(x - 1, y + 1, l, y_) && x >= 2) put(x - 2, y + 1, l, y_);
    if (rightDown && put(x, y + 1, c, x_) && x + 2 <= w - 1) put(x + 1, y + 1, c, x_);
  }

  const Page& in_;
  Page out_;
  C t_;
  C x_{}, y_{};
  bool imageRun_ = false;
};

}  // namespace trapping_test
