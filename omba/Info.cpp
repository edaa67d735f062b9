/*
 * Implements the setters, validation and size helpers of the parameter block. Most setters store
 * their values and set or clear a bit in features[0], or in features[1] for the option setters.
 * set_aprm and set_bprm copy whole records and leave the feature words alone. The v1 helpers apply
 * fixed bundles of values and need bits to be set first. normalize_omba_info fills zero fields
 * with defaults and derives units and unit_line_bytes, then checks the IHDR, APRM and BPRM groups
 * in that order.
 */
#include "omba/Info.h"

#include "omba/Errors.h"

namespace omba {

namespace {

constexpr uint32_t F_TABLES = 0x20000000u;
constexpr uint32_t F_MARKER_TABLE_5 = 0x1u;
constexpr uint32_t F_REFERERS = 0x1000000u;
constexpr uint32_t F_LEFT_K = 0x4000000u;
constexpr uint32_t F_RUC = 0x800u;
constexpr uint32_t F_THIRD_LINE = 0x1000u;
constexpr uint32_t F_DIFFER = 0x10000000u;
constexpr uint32_t F_INITIAL = 0x40u;
constexpr uint32_t F_MAX_RUN = 0x2000000u;
constexpr uint32_t F_OPERATORS = 0x8000000u;
constexpr uint32_t F_H_SAMPLING = 0x80u;
constexpr uint32_t F_V_SAMPLING = 0x100u;
constexpr uint32_t F_CHROMA = 0x200u;
constexpr uint32_t F_TRANSFORM = 0x400u;
constexpr uint32_t F_ALL_MARKERS = 0x4000003Cu;

// Widths beyond this would overflow the buffer sizes.
constexpr int MAX_WIDTH = 1 << 24;

// Accepts referer codes 1 to 32, 128 to 131 and REF_RUC. normalize_omba_info stops at the first
// REF_EMPTY before calling this, so any other code there ends in ERR_APRM.
bool valid_referer(int code) {
  return (code >= 1 && code <= 32) || (code >= 128 && code <= 131) || code == REF_RUC;
}

// Clears the bit as well as setting it, so a later call can undo an earlier one, e.g. sampling set
// back to 1 drops F_H_SAMPLING.
void set_flag(uint32_t& word, uint32_t bit, bool on) {
  if (on) {
    word |= bit;
  } else {
    word &= ~bit;
  }
}

}  // namespace

// Defaults: referer order 1, 129, 128, 130, 131 with differ index 0, marker table 6 and 1x1
// sampling. The derived sizes stay 0 until normalize_omba_info or other code fills them.
Info::Info()
    : callback_in(nullptr),
      in_users{},
      callback_out(nullptr),
      out_users{},
      group_bytes(0),
      unit_bytes(0),
      units(0),
      unit_line_bytes(0),
      code_table_sizes{},
      buffer_sizes{},
      separated(0),
      features{0, 0},
      width(0),
      height(0),
      bits(0),
      tag_bits(0),
      tag_first(0),
      ihdr_extra(0),
      max_run(0),
      referers{1, 129, 128, 130, 131},
      differ(0),
      error_operator(1),
      tag_operator(2),
      run_table(1),
      error_table(1),
      marker_table(6),
      initial_tag(0),
      initial_colour(0),
      h_sampling(1),
      v_sampling(1),
      chroma(0),
      transform(0),
      allocator(nullptr),
      status(nullptr) {}

// Gives every one of the STREAM_COUNT streams the same user pointer.
void Info::set_callbacks(CallbackIn in, void* in_user, CallbackOut out, void* out_user) {
  callback_in = in;
  callback_out = out;
  for (int k = 0; k < STREAM_COUNT; ++k) {
    in_users[k] = in_user;
    out_users[k] = out_user;
  }
}

// Both lists must hold STREAM_COUNT entries; each one is read.
void Info::set_stream_callbacks(CallbackIn in, void* const in_list[STREAM_COUNT], CallbackOut out,
                                void* const out_list[STREAM_COUNT]) {
  callback_in = in;
  callback_out = out;
  for (int k = 0; k < STREAM_COUNT; ++k) {
    in_users[k] = in_list[k];
    out_users[k] = out_list[k];
  }
}

void Info::set_image(int w, int h, int b) {
  width = w;
  height = h;
  bits = b;
}

void Info::set_tag(int b, int first) {
  tag_bits = b;
  tag_first = first;
}

void Info::set_tables(int run, int error, int marker) {
  run_table = run;
  error_table = error;
  marker_table = marker;
  features[0] |= F_TABLES;
  // Only marker table 5 keeps F_MARKER_TABLE_5 set; any other value clears it again.
  set_flag(features[0], F_MARKER_TABLE_5, marker == 5);
  // Run table 2 with no run length chosen yet gets 1040, which is run_table_maximum for that
  // table.
  if (run == 2 && max_run == 0) set_max_run(1040);
}

// Copies codes until REF_EMPTY or five codes, then fills the rest with REF_EMPTY so later loops
// find a clean end. Example: {1, 240, 255} gives {1, 240, 255, 255, 255} and sets F_RUC but not
// F_LEFT_K, since 1 is below 2.
void Info::set_referers(const int* codes) {
  int k = 0;
  for (; k < REFERER_COUNT && codes[k] != REF_EMPTY; ++k) {
    referers[k] = codes[k];
    if (codes[k] >= 2 && codes[k] <= 32) features[0] |= F_LEFT_K;
    if (codes[k] == REF_RUC) features[0] |= F_RUC;
    if (codes[k] == REF_THIRD_LINE) features[0] |= F_THIRD_LINE;
  }
  for (; k < REFERER_COUNT; ++k) referers[k] = REF_EMPTY;
  features[0] |= F_REFERERS;
}

// Checked against the referers present now, so call it after set_referers. The index is stored
// even when the error is reported, and normalize_omba_info checks it again.
void Info::set_differ(int index) {
  differ = index;
  features[0] |= F_DIFFER;
  if (index < 0 || index >= REFERER_COUNT || referers[index] == REF_EMPTY) {
    report(status, ERR_DIFFER);
  }
}

void Info::set_initial_value(int byte) { set_initial_values(byte, byte); }

// Only the low byte of each argument is kept.
void Info::set_initial_values(int colour, int tag) {
  initial_colour = static_cast<uint8_t>(colour);
  initial_tag = static_cast<uint8_t>(tag);
  features[0] |= F_INITIAL;
}

void Info::set_max_run(int length) {
  max_run = length;
  features[0] |= F_MAX_RUN;
}

void Info::set_operators(int error, int tag) {
  error_operator = error;
  tag_operator = tag;
  features[0] |= F_OPERATORS;
}

void Info::set_sampling(int horizontal, int vertical) {
  h_sampling = horizontal;
  v_sampling = vertical;
  set_flag(features[0], F_H_SAMPLING, horizontal > 1);
  set_flag(features[0], F_V_SAMPLING, vertical > 1);
}

void Info::set_chroma(int arrangement) {
  chroma = arrangement;
  if (arrangement == 1) features[0] |= F_CHROMA;
}

void Info::set_transform(int t) {
  transform = t;
  if (t != 0) features[0] |= F_TRANSFORM;
}

// Copies every field of the record and sets no feature bits. Example: initial_values 0x12AB gives
// colour 0xAB and tag 0x12.
void Info::set_aprm(const AprmRecord& r) {
  max_run = r.max_run;
  for (int k = 0; k < REFERER_COUNT; ++k) referers[k] = r.referers[k];
  differ = r.differ;
  error_operator = r.error_operator;
  tag_operator = r.tag_operator;
  run_table = r.run_table;
  error_table = r.error_table;
  marker_table = r.marker_table;
  initial_colour = static_cast<uint8_t>(r.initial_values & 0xFF);
  initial_tag = static_cast<uint8_t>((r.initial_values >> 8) & 0xFF);
}

void Info::set_bprm(const BprmRecord& r) {
  h_sampling = r.h_sampling;
  v_sampling = r.v_sampling;
  chroma = r.chroma;
  transform = r.transform;
}

void Info::enable_markers() {
  features[0] |= F_ALL_MARKERS;
  marker_table = 6;
}

// Types outside 1 to 7 and type 2 are ignored. Every accepted type except 1 also forces marker
// table 6.
void Info::enable_marker(int type) {
  static const uint32_t BITS[8] = {0, 0x40000000u, 0, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u};
  if (type < 1 || type > 7 || type == 2) return;
  features[0] |= BITS[type];
  if (type != 1) marker_table = 6;
}

// Option numbers not listed leave the features unchanged.
void Info::enable_option(int option) {
  switch (option) {
    case 2: features[1] |= 0x1000000u; break;
    case 5: features[1] |= 0x1u; break;
    case 6: features[1] |= 0x2u; break;
    case 7: features[1] |= 0x4u; break;
    case 8: features[1] |= 0x8u; break;
    default: break;
  }
}

// Needs set_image first; with bits 0 it reports and changes nothing. Depths other than 1 and 8 get
// initial colour 0xFF.
void Info::set_v1_default() {
  if (bits == 0) {
    report(status, ERR_NO_IMAGE_BIT);
    return;
  }
  if (bits != 1 && bits != 8) initial_colour = 0xFF;
  marker_table = 5;
}

void Info::set_v1_profile(bool flag) {
  set_v1_default();
  if (!flag) return;
  // Depths other than 1 and 8 keep their referers.
  if (bits == 1) referers[4] = 5;
  if (bits == 8) referers[4] = 8;
}

// Presets 2 and above 6 apply only the defaults. value reaches the fifth referer only for presets
// 0 and 1.
void Info::set_v1_preset(int preset, int value) {
  set_v1_default();
  switch (preset) {
    case 0:
    case 1:
      error_operator = 2;
      differ = 3;
      error_table = 3;
      referers[4] = value;
      if (preset == 1) run_table = 2;
      break;
    case 3:
      run_table = 2;
      error_table = 2;
      break;
    case 4:
    case 5:
    case 6: referers[4] = 2; break;
    default: break;
  }
}

int Info::normalize_omba_info() {
  const int maximum = run_table_maximum();
  // A zero, negative or too long run becomes the table maximum. Example: run table 2 with max_run
  // 5000 gives 1040.
  if (max_run <= 0 || max_run > maximum) max_run = maximum;
  if (error_operator == 0) error_operator = 1;
  if (tag_operator == 0) tag_operator = 2;
  if (run_table == 0) run_table = 1;
  if (error_table == 0) error_table = 1;
  if (marker_table == 0) marker_table = 6;
  if (h_sampling == 0) h_sampling = 1;
  if (v_sampling == 0) v_sampling = 1;

  const bool bits_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                       bits == 24 || bits == 32;
  // Sub-byte pixels are packed into bytes and have no room for a tag byte per
  // pixel; negative or huge geometry would overflow the buffer sizes.
  const bool geometry_ok = width >= 0 && width <= MAX_WIDTH && height >= 0;
  // unit_line_bytes uses unit_bytes as it stands in the block, since this function does not set
  // it. On bad IHDR input, units and unit_line_bytes keep their earlier values.
  if (bits_ok && geometry_ok && !(bits < 8 && tag_bits != 0)) {
    units = units_per_line();
    unit_line_bytes = unit_bytes * units;
  }
  if (!bits_ok || tag_bits < 0 || tag_bits > 3 || (tag_first != 0 && tag_first != 1) ||
      ihdr_extra < 0 || ihdr_extra > 195 || !geometry_ok || (bits < 8 && tag_bits != 0)) {
    report(status, ERR_IHDR);
    return ERR_IHDR;
  }

  // Counts the referers before the first REF_EMPTY; differ must index one of them.
  int valid = 0;
  for (int k = 0; k < REFERER_COUNT; ++k) {
    if (referers[k] == REF_EMPTY) break;
    if (!valid_referer(referers[k])) {
      report(status, ERR_APRM);
      return ERR_APRM;
    }
    ++valid;
  }
  if (max_run < 1 || max_run > maximum || differ < 0 || differ >= valid || error_operator < 1 ||
      error_operator > 3 || tag_operator < 1 || tag_operator > 3 || run_table < 1 ||
      run_table > 2 || error_table < 1 || error_table > 4 || marker_table < 5 ||
      marker_table > 6) {
    report(status, ERR_APRM);
    return ERR_APRM;
  }

  // Chroma and transform must be both zero or both nonzero. Sub-byte depths allow no sampling, and
  // a transform needs 24 bits.
  if (h_sampling < 1 || h_sampling > 2 || v_sampling < 1 || v_sampling > 2 || chroma < 0 ||
      chroma > 2 || transform < 0 || transform > 2 || ((chroma == 0) != (transform == 0)) ||
      (bits < 8 && (h_sampling != 1 || v_sampling != 1)) || (transform != 0 && bits != 24)) {
    report(status, ERR_BPRM);
    return ERR_BPRM;
  }
  // Only the first failing group is reported, and it is returned at once.
  return 0;
}

// Without a transform, e.g. 12 bits with a tag gives 2 + 1 = 3. With a transform, 2x2 sampling and
// chroma 1 gives 6 bytes, plus 1 for a tag.
int Info::pixel_group_bytes() const {
  const int tag = tag_bits != 0 ? 1 : 0;
  if (transform == 0) return (bits + 7) / 8 + tag;
  const bool h2 = h_sampling == 2;
  const bool v2 = v_sampling == 2;
  int n;
  if (h2 && v2) {
    n = chroma == 1 ? 6 : 3;
  } else if (!h2 && !v2) {
    n = 3;
  } else {
    n = chroma == 1 ? 4 : 2;
  }
  return n + tag;
}

// Same as pixel_group_bytes when no transform is set.
int Info::raw_pixel_bytes() const { return (bits + 7) / 8 + (tag_bits != 0 ? 1 : 0); }

// The bits of the whole line are rounded up to bytes once, with the product taken in 64 bits; a
// tag adds one byte per pixel. Example: width 10, 1 bit, no tag gives 2 bytes.
int Info::raw_line_bytes() const {
  return static_cast<int>((static_cast<int64_t>(width) * bits + 7) / 8) +
         (tag_bits != 0 ? width : 0);
}

// Example: width 5, horizontal 2, chroma 2 gives (5 + 1) / 2 = 3, doubled to 6 units. Sub-byte
// depths then pack units into bytes, e.g. 10 one-bit units give 2.
int Info::units_per_line() const {
  int n = width;
  if (h_sampling != 1 || v_sampling != 1) {
    n = h_sampling == 2 ? (width + 1) / 2 : width;
    if (chroma == 2) n *= 2;
  }
  switch (bits) {
    case 1: return (n + 7) / 8;
    case 2: return (n + 3) / 4;
    case 4: return (n + 1) / 2;
    default: return n;
  }
}

}  // namespace omba
