// The encoder's stream against a symbol-level model of the run coder: a
// plain reader (its own copy of the code tables, bounds-checked) parses the
// stream into symbols, and a model of the references, move-to-front order,
// exclusion, pending runs, RUC colours and order adaptation (bounds checks in
// place of the sentinel) predicts them from the image.
#include <gtest/gtest.h>

#include <string>

#include "OmbaHarness.h"

using namespace ombatest;

namespace {

// One symbol of the run coder's stream, parsed or predicted; equality compares all four fields, so
// a difference in type, symbol, length or any error byte fails compare.
struct Sym {
  char type;  // 'R' run, 'E' error pixel, 'M' marker
  int a = 0;  // run symbol, marker
  int b = 0;  // run length
  std::vector<uint8_t> errors;
  bool operator==(const Sym& o) const {
    return type == o.type && a == o.a && b == o.b && errors == o.errors;
  }
};

// Renders a symbol as its type letter, then a and b in parentheses, then any error bytes: a run of
// symbol 1 and length 12 shows as R(1,12), and the tests match these strings.
std::string show(const Sym& s) {
  std::string r(1, s.type);
  r += "(" + std::to_string(s.a) + "," + std::to_string(s.b);
  for (uint8_t e : s.errors) r += " " + std::to_string(e);
  return r + ")";
}

// One row of a prefix code: the bit prefix, then a sign bit when sign is set, then extra bits read
// as a number x that is added to base.
struct Row {
  const char* prefix;
  int base;
  int sign;
  int extra;
  int negative;  // value = -x - base
};

// Symbol tables for the two orders: values 0 to 4 are run symbols, 5 an error pixel, 6 a marker.
// The two tables only swap the codes of 0 and 5, and parse moves between them on marker 0.
const Row ORDER1[] = {{"10", 5, 0, 0, 0},    {"0", 0, 0, 0, 0},     {"110", 1, 0, 0, 0},
                      {"11100", 2, 0, 0, 0}, {"11101", 3, 0, 0, 0}, {"11110", 4, 0, 0, 0},
                      {"11111", 6, 0, 0, 0}};
const Row ORDER2[] = {{"0", 5, 0, 0, 0},     {"10", 0, 0, 0, 0},    {"110", 1, 0, 0, 0},
                      {"11100", 2, 0, 0, 0}, {"11101", 3, 0, 0, 0}, {"11110", 4, 0, 0, 0},
                      {"11111", 6, 0, 0, 0}};
// Run lengths cover 1 upwards without a gap: prefix 100 with 1 extra bit gives 4 or 5, and 101
// with 2 gives 6 to 9. The last row reaches 674 + 16383 = 17057, the model's default maximum run.
const Row RUN1[] = {{"00", 1, 0, 0, 0},      {"010", 2, 0, 0, 0},     {"011", 3, 0, 0, 0},
                    {"100", 4, 0, 1, 0},     {"101", 6, 0, 2, 0},     {"110", 10, 0, 4, 0},
                    {"111000", 26, 0, 3, 0}, {"111001", 34, 0, 3, 0}, {"111010", 42, 0, 3, 0},
                    {"111011", 50, 0, 4, 0}, {"111100", 66, 0, 5, 0}, {"111101", 98, 0, 6, 0},
                    {"111110", 162, 0, 9, 0}, {"111111", 674, 0, 14, 0}};
// Signed rows read the sign bit before the magnitude, so 011 then sign 1 then extra bit x gives
// -(x + 2). Row 010 gives -1. parse casts every value to uint8_t, so -1 becomes 255, the same wrap
// the model's byte differences get.
const Row ERROR1[] = {{"000", 0, 0, 0, 0}, {"001", 1, 0, 0, 0},  {"010", 1, 0, 0, 1},
                      {"011", 2, 1, 1, 0}, {"100", 4, 1, 2, 0},  {"101", 8, 1, 3, 0},
                      {"110", 16, 1, 5, 0}, {"1110", 48, 1, 5, 0}, {"1111", 80, 1, 6, 0}};
// Marker values follow the marker symbol as 4 extra bits; parse only acts on 0 (switch order) and
// 2 (end).
const Row MARKER6[] = {{"100", 0, 0, 4, 0}, {"101", 3, 0, 4, 0}};
// Tag values 0 to 3, one row each, used when tags are 2 bits.
const Row TAG2[] = {{"0", 0, 0, 0, 0}, {"10", 1, 0, 0, 0}, {"110", 2, 0, 0, 0}, {"111", 3, 0, 0, 0}};

// Reads the stream most significant bit first. It never throws: past the end it sets failed_ and
// returns 1 bits, so prefix matching still terminates and parse's loop stops.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int bit() {
    if (pos_ / 8 >= bytes_.size()) {
      failed_ = true;
      return 1;
    }
    const int b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  int bits(int n) {
    int v = 0;
    for (int k = 0; k < n; ++k) v = v * 2 + bit();
    return v;
  }
  // Every row is tried from the same start position, rewinding after each failed prefix, and the
  // first full match wins. When no row matches, failed_ is set and 0 is returned.
  template <size_t N>
  int value(const Row (&rows)[N]) {
    const size_t start = pos_;
    for (const Row& r : rows) {
      pos_ = start;
      bool match = true;
      for (const char* c = r.prefix; *c != 0 && match; ++c) match = bit() == *c - '0';
      if (!match) continue;
      const int sign = r.sign ? bit() : 0;
      const int x = bits(r.extra);
      // A sign bit of 1 negates (x + base); a sign bit of 0 leaves it positive.
      if (r.sign) return (x + r.base) * (1 - 2 * sign);
      if (r.negative) return -x - r.base;
      return x + r.base;
    }
    failed_ = true;
    return 0;
  }
  bool failed() const { return failed_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Parses a one-stream encoding (run table 1, error table 1, marker table 6,
// tags of 2 bits when present) up to EOI.
std::vector<Sym> parse(const std::vector<uint8_t>& bytes, int group, int tag_bits, int tag_first) {
  // Reader keeps a reference to bytes, so it must not outlive the caller's vector.
  Reader r(bytes);
  std::vector<Sym> out;
  // The order starts at 1, as the model's table_ does, and marker 0 toggles it between 1 and 2.
  int order = 1;
  while (!r.failed()) {
    const int s = order == 1 ? r.value(ORDER1) : r.value(ORDER2);
    if (s < 5) {
      out.push_back({'R', s, r.value(RUN1), {}});
    } else if (s == 5) {
      Sym e{'E', 0, 0, {}};
      // group counts the bytes of a pixel including its tag byte; only the colour bytes are read
      // with the error table.
      const int n = group - (tag_bits != 0 ? 1 : 0);
      std::vector<uint8_t> colours;
      int tag = -1;
      // The tag is read before or after the colours according to tag_first. errors is then
      // arranged in pixel byte order, the layout Model::errors produces.
      if (tag_bits != 0 && tag_first) tag = r.value(TAG2);
      for (int k = 0; k < n; ++k) colours.push_back(static_cast<uint8_t>(r.value(ERROR1)));
      if (tag_bits != 0 && !tag_first) tag = r.value(TAG2);
      if (tag >= 0 && tag_first) e.errors.push_back(static_cast<uint8_t>(tag));
      e.errors.insert(e.errors.end(), colours.begin(), colours.end());
      if (tag >= 0 && !tag_first) e.errors.push_back(static_cast<uint8_t>(tag));
      out.push_back(e);
    } else {
      const int m = r.value(MARKER6);
      out.push_back({'M', m, 0, {}});
      if (m == 0) order = 3 - order;
      // Marker 2 ends the parse, so any bytes after it are never read.
      if (m == 2) break;
    }
  }
  return out;
}

// The run coder's rules over plain pixel groups, with bounds checks.
class Model {
 public:
  explicit Model(const Params& p) : p_(p) {
    // Bytes per pixel: 24 bits with a tag give 3 + 1 = 4.
    group_ = p.bits / 8 + (p.tag_bits != 0 ? 1 : 0);
    const uint8_t first =
        static_cast<uint8_t>(p.tag_bits != 0 && p.tag_first ? p.initial_tag : p.initial_colour);
    // Every byte of the margin pixel takes the one initial value; cur_at and prev_at return it for
    // positions outside the line.
    margin_.assign(static_cast<size_t>(group_), first);
    // order_ is the move-to-front order of reference slots and code_ maps a slot to its referer
    // code. Slots beyond the given referers get 255, which run_length never matches.
    for (int k = 0; k < 5; ++k) {
      order_[k] = k;
      code_[k] = k < static_cast<int>(p.referers.size()) ? p.referers[static_cast<size_t>(k)] : 255;
    }
    // 17057 is the longest run RUN1 can write.
    max_run_ = p.max_run != 0 ? p.max_run : 17057;
    ruc_a_.assign(static_cast<size_t>(group_), 0);
    ruc_b_ = ruc_a_;
    // The line above the first line is all margin pixels.
    prev_.assign(static_cast<size_t>(p.width), margin_);
  }

  void line(const Line& raw) {
    cur_.clear();
    for (int x = 0; x < p_.width; ++x) {
      // Splits the raw line into units of group_ bytes each; raw must hold at least width times
      // group_ bytes.
      cur_.emplace_back(raw.begin() + x * group_, raw.begin() + (x + 1) * group_);
    }
    int p = 0;
    const int w = p_.width;
    if (pending_) {
      const int grown = std::min(length_ + run_length(order_[0], 0), max_run_);
      const int growth = grown - length_;
      length_ = grown;
      if (growth == w) {
        finish_line();
        return;
      }
      // The pending run ends inside this line, so it is written here, and exclusion is set as
      // after any finished run.
      set_exclusion();
      p = growth;
      put_run(symbol_, length_);
      pending_ = false;
    }
    while (p < w) {
      // The front slot is tried first, and a later slot replaces it only when strictly longer, so
      // ties keep the earlier slot in the order. The search stops once a run reaches the maximum.
      int best = run_length(order_[0], p);
      int choice = best > 0 ? 0 : -1;
      for (int k = 1; k < 5 && best < max_run_; ++k) {
        const int n = run_length(order_[k], p);
        if (n > best) {
          best = n;
          choice = k;
        }
      }
      // No slot predicts even one pixel. The pixel becomes an error symbol and counts against the
      // balance, it shifts into the RUC colour pair, and the exclusion is cleared.
      if (choice < 0) {
        Sym e{'E', 0, 0, errors(p)};
        syms.push_back(e);
        --balance_;
        if (has_ruc()) {
          ruc_a_ = ruc_b_;
          ruc_b_ = cur_[static_cast<size_t>(p)];
        }
        exclusion_ = 0;
        ++p;
        continue;
      }
      const int r = order_[choice];
      // Move to front: the chosen slot goes to position 0 and the slots ahead of it shift back by
      // one.
      for (int k = choice; k > 0; --k) order_[k] = order_[k - 1];
      order_[0] = r;
      // After a run that ended on a mismatch, the front slot cannot match the next pixel, so
      // exclusion_ of -1 drops it from the numbering: choice 2 is written as symbol 1.
      symbol_ = choice + exclusion_;
      length_ = std::min(best, max_run_);
      p += length_;
      // A run that reaches the end of the line is not written yet. The next line may extend it, or
      // end() flushes it.
      if (p >= w) {
        pending_ = true;
        break;
      }
      put_run(symbol_, length_);
      set_exclusion();
    }
    finish_line();
  }

  // Flushes any pending run, then writes the end marker 2 that parse stops on.
  void end() {
    if (pending_) put_run(symbol_, length_);
    syms.push_back({'M', 2, 0, {}});
  }

  std::vector<Sym> syms;

 private:
  using Unit = std::vector<uint8_t>;
  // True when any referer slot uses code 240, the RUC colour rule; only then do error pixels
  // update the RUC pair.
  bool has_ruc() const {
    for (int c : code_) {
      if (c == 240) return true;
    }
    return false;
  }
  const Unit& cur_at(int x) const { return x < 0 ? margin_ : cur_[static_cast<size_t>(x)]; }
  const Unit& prev_at(int x) const {
    return x < 0 || x >= p_.width ? margin_ : prev_[static_cast<size_t>(x)];
  }
  // The unit a reference reads at position x.
  const Unit& ref_at(int ref, int x) const {
    const int c = code_[ref];
    if (c >= 2 && c <= 32) return cur_at(x - c);
    if (c >= 128 && c <= 131) return prev_at(x + c - 129);
    return cur_at(x - 1);
  }
  // Counts matching pixels from p to the line end; code 255 never matches. Codes 1 and 240 compare
  // against one fixed colour: 1 uses the left neighbour of p. 240 uses whichever of the last two
  // error colours is not the left neighbour, ruc_b_ when ruc_a_ equals it.
  int run_length(int ref, int p) const {
    const int c = code_[ref];
    if (c == 255) return 0;
    int n = 0;
    if (c == 1 || c == 240) {
      Unit colour = cur_at(p - 1);
      if (c == 240) colour = ruc_a_ == cur_at(p - 1) ? ruc_b_ : ruc_a_;
      while (p + n < p_.width && cur_at(p + n) == colour) ++n;
      return n;
    }
    while (p + n < p_.width && cur_at(p + n) == ref_at(ref, p + n)) ++n;
    return n;
  }
  std::vector<uint8_t> errors(int p) const {
    // The reference is the slot numbered differ in code_, not the front of the move-to-front
    // order.
    const Unit& ref = ref_at(p_.differ, p);
    const Unit& cur = cur_at(p);
    const int tag_at = p_.tag_bits == 0 ? -1 : (p_.tag_first ? 0 : group_ - 1);
    std::vector<uint8_t> e;
    for (int k = 0; k < group_; ++k) {
      const int op = k == tag_at ? p_.tag_operator : p_.error_operator;
      // Operator 1 is the byte difference wrapped to 0 to 255, operator 2 is exclusive or, and any
      // other value sends the raw byte. The tag byte is then masked to tag_bits.
      int v = op == 1 ? cur[static_cast<size_t>(k)] - ref[static_cast<size_t>(k)]
                      : (op == 2 ? cur[static_cast<size_t>(k)] ^ ref[static_cast<size_t>(k)]
                                 : cur[static_cast<size_t>(k)]);
      if (k == tag_at) v &= (1 << p_.tag_bits) - 1;
      e.push_back(static_cast<uint8_t>(v));
    }
    return e;
  }
  void put_run(int symbol, int length) {
    // Only symbol 0 runs raise the balance, and only error pixels lower it.
    if (symbol == 0) ++balance_;
    syms.push_back({'R', symbol, length, {}});
  }
  // A run cut at the maximum, or a front slot with the RUC rule, can match again at the next
  // pixel, so neither excludes it.
  void set_exclusion() { exclusion_ = length_ >= max_run_ || code_[order_[0]] == 240 ? 0 : -1; }
  void finish_line() {
    // More than 8 net symbol 0 runs in order 2, or more than 8 net error pixels in order 1, emits
    // marker 0 and switches the order for the lines that follow. The balance restarts on every
    // line.
    if ((balance_ > 8 && table_ == 2) || (balance_ < -8 && table_ == 1)) {
      syms.push_back({'M', 0, 0, {}});
      table_ = 3 - table_;
    }
    balance_ = 0;
    prev_ = cur_;
  }

  Params p_;
  int group_;
  Unit margin_;
  int order_[5];
  int code_[5];
  int max_run_;
  Unit ruc_a_, ruc_b_;
  std::vector<Unit> prev_, cur_;
  bool pending_ = false;
  int symbol_ = 0;
  int length_ = 0;
  int exclusion_ = 0;
  int balance_ = 0;
  int table_ = 1;
};

std::vector<Sym> model_of(const Params& p, const Image& img) {
  Model m(p);
  for (const Line& l : img) m.line(l);
  m.end();
  return m.syms;
}

// Encodes the image with the harness, parses stream 0 and compares it with the model, reporting
// the first differing symbol in both forms.
void compare(const Params& p, const Image& img, const std::string& what) {
  const Encoded e = encode(p, img);
  ASSERT_EQ(e.status, -1) << what;
  const std::vector<Sym> got =
      parse(e.streams[0], p.bits / 8 + (p.tag_bits != 0 ? 1 : 0), p.tag_bits, p.tag_first);
  const std::vector<Sym> want = model_of(p, img);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k], want[k]) << what << " symbol " << k << ": " << show(got[k]) << " vs "
                               << show(want[k]);
  }
}

// Builds lines from literal byte values, each value truncated to 8 bits.
Image lines_of(std::initializer_list<std::initializer_list<int>> rows) {
  Image img;
  for (const auto& r : rows) {
    Line l;
    for (int v : r) l.push_back(static_cast<uint8_t>(v));
    img.push_back(l);
  }
  return img;
}

}  // namespace

TEST(OmbaSymbolModel, RunCoderLines) {
  Params p;
  p.width = 6;
  // A non-uniform line repeated: one run of reference 129 written as symbol 1,
  // pending until the end.
  {
    const Image img = lines_of({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
    const std::vector<Sym> s = model_of(p, img);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(show(s[s.size() - 2]), "R(1,12)");
    compare(p, img, "pending 129");
  }
  // Tie: 129 and 128 predict the same length; the earlier in the order wins.
  compare(p, lines_of({{5, 5, 5, 5, 5, 5}, {7, 5, 5, 5, 5, 9}}), "tie");
  // Cut at M: a run of 10 with M = 4 is written as 4, 4 (symbol 0 again), 2.
  {
    Params q = p;
    q.max_run = 4;
    q.width = 10;
    const Image img = lines_of({{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
    const std::vector<Sym> s = model_of(q, img);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(show(s[1]), "R(0,4)");
    EXPECT_EQ(show(s[2]), "R(0,4)");
    compare(q, img, "cut at M");
  }
  // Exclusion: after a run of reference X ending on a mismatch, the reference
  // now at position 2 is written as symbol 1.
  compare(p, lines_of({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 9, 9, 9}, {1, 2, 3, 9, 9, 9}}), "exclusion");
  // Every line the initial pixel: one run of reference 1 (symbol 0) carried
  // from line to line, a piece at each maximum run, the last one at the end.
  {
    Params q = p;
    q.width = 3;
    q.max_run = 7;
    // Ten lines of three margin-coloured pixels form one run of slot 0 over 30 pixels. It is cut
    // into 7 + 7 + 7 + 7 + 2. Each piece at the cap keeps exclusion at 0, so every piece is symbol
    // 0, and the end marker makes six symbols.
    const std::vector<Sym> s = model_of(q, Image(10, Line(3, 0)));
    ASSERT_EQ(s.size(), 6u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(show(s[k]), "R(0,7)");
    EXPECT_EQ(show(s[4]), "R(0,2)");
    EXPECT_EQ(show(s[5]), "M(2,0)");
    compare(q, Image(10, Line(3, 0)), "flat");
  }
  // RUC colours after error pixels c1, c2.
  {
    Params q = p;
    // Only two referers, so the other three slots get 255 and never match.
    q.referers = {240, 129};
    q.width = 8;
    compare(q, lines_of({{10, 20, 10, 10, 20, 20, 10, 20}}), "ruc");
  }
}

TEST(OmbaSymbolModel, EncoderStreamMatchesTheModel) {
  struct Variant {
    const char* name;
    Params p;
  };
  std::vector<Variant> variants;
  {
    Params p;
    variants.push_back({"default 8", p});
    p.bits = 32;
    variants.push_back({"default 32", p});
    p.bits = 24;
    p.tag_bits = 2;
    p.tag_first = 1;
    p.initial_tag = 2;
    p.initial_colour = 0xFF;
    variants.push_back({"24 tag first", p});
    p.tag_first = 0;
    p.referers = {2, 240, 129, 131, 128};
    p.differ = 2;
    p.error_operator = 2;
    p.tag_operator = 1;
    variants.push_back({"refs and xor", p});
    Params q;
    q.bits = 16;
    q.max_run = 7;
    q.referers = {1, 240, 17, 130};
    q.differ = 3;
    q.error_operator = 3;
    variants.push_back({"short runs", q});
  }
  for (const Variant& v : variants) {
    // Widths of 1, 9 and 120 pixels run every variant on narrow and wide lines; the width also
    // seeds the office image.
    for (int width : {1, 9, 120}) {
      Params p = v.p;
      p.width = width;
      compare(p, office_image(p, 30, static_cast<uint32_t>(width)), std::string(v.name) + " office");
      compare(p, noise_image(p, 8, 3, 3), std::string(v.name) + " noise");
      // Many error pixels then long runs: both order switches.
      Image img = noise_image(p, 4, 5);
      // Appends six all-zero lines of the same byte length between two noise images.
      for (int k = 0; k < 6; ++k) img.push_back(Line(img[0].size(), 0));
      for (const Line& l : noise_image(p, 3, 8)) img.push_back(l);
      compare(p, img, std::string(v.name) + " switches");
    }
  }
}
