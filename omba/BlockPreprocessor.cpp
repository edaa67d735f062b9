/*
 * Simplifies a page one row of three lines at a time so that it costs less to code losslessly.
 * analyse reads each 3x3 block and saves its mean and measure. It counts the measure in the
 * histogram, then rewrites the block flat or in two colours unless the coder already predicts it.
 * force only flattens blocks that lie within the level. ApplyLevel later flattens blocks from the
 * saved means and measures, using a level that RateControl picks from the histogram and bit-rate
 * samples. The ring functions run the same steps over five owned line slots, fed and drained by
 * callbacks, with lines_done, lines_read and lines_written tracking progress.
 */
#include "omba/BlockPreprocessor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Pieces of the work memory are rounded to this so that every record stays
// aligned when they are taken one after another from a single block.
constexpr size_t kPieceAlign = 8;

// Rounds up to a multiple of to, which must be nonzero; e.g. round_up(13, 8) = 16.
size_t round_up(size_t bytes, size_t to) { return (bytes + to - 1) / to * to; }

// One entry per 3-pixel block column plus one, rounded to 4; e.g. width 10 gives 10/3+1 = 4 and
// width 12 gives 5, rounded to 8.
size_t block_columns(int width) { return round_up(static_cast<size_t>(width) / 3 + 1, 4); }

// Builds the allocator from the record's callback fields each time, so take and give also work on
// a stack copy of the record.
void* take(const Omba_BlockPreprocessor* p, size_t bytes) {
  return omba::make_allocator(p->allocate, p->allocate_user, p->release, p->release_user)
      .allocate(bytes);
}

void give(const Omba_BlockPreprocessor* p, void* memory) {
  omba::make_allocator(p->allocate, p->allocate_user, p->release, p->release_user)
      .free(memory);
}

// Integer log2 of level, capped at 8 shifts; e.g. 1 gives 0, 5 gives 2, 1000 stops at 8. Levels
// below 2 give 0.
int floor_log2(int level) {
  int shift = 0;
  while (level >= 2 && shift < 8) {
    level >>= 1;
    ++shift;
  }
  return shift;
}

// Only exactly four components select 32-bit pixels; two or three components are handled as one
// byte per pixel.
bool wide(const Omba_BlockPreprocessor* p) { return p->components == 4; }
int channels(const Omba_BlockPreprocessor* p) { return wide(p) ? 4 : 1; }

// The four bytes are copied with memcpy, so lines need not be 4-aligned; column -1 reads the left
// margin.
uint32_t load(const Omba_BlockPreprocessor* p, const uint8_t* line, int column) {
  if (!wide(p)) return line[column];
  uint32_t v;
  std::memcpy(&v, line + static_cast<ptrdiff_t>(column) * 4, 4);
  return v;
}

void store(const Omba_BlockPreprocessor* p, uint8_t* line, int column, uint32_t v) {
  if (!wide(p)) {
    line[column] = static_cast<uint8_t>(v);
    return;
  }
  std::memcpy(line + static_cast<ptrdiff_t>(column) * 4, &v, 4);
}

// Byte c counted from the least significant end, c = 0..3.
int byte_of(uint32_t v, int c) { return static_cast<int>((v >> (8 * c)) & 0xFF); }

// The keep mask as the pixel form sees it.
uint32_t keep_mask(const Omba_BlockPreprocessor* p) {
  // With one byte per pixel only the low byte of the mask applies, so KeepLastByte keeps nothing
  // there.
  return wide(p) ? p->keep_mask : (p->keep_mask & 0xFF);
}

// Whether component c counts in ranges and means under the byte mode.
bool component_counts(const Omba_BlockPreprocessor* p, int c) {
  // byte_mode 1 drops component 0 and mode 2 drops component 3, the bytes that KeepFirstByte and
  // KeepLastByte protect; narrow pixels always count.
  if (!wide(p)) return true;
  if (p->byte_mode == 1 && c == 0) return false;
  if (p->byte_mode == 2 && c == 3) return false;
  return true;
}

// The nine pixels of the block at column x, in block order (column by column).
struct Block {
  uint32_t px[9];
};

Block load_block(const Omba_BlockPreprocessor* p, uint8_t* const lines[4], int x) {
  Block b;
  for (int i = 0; i < 9; ++i) b.px[i] = load(p, lines[1 + i % 3], x + i / 3);
  return b;
}

void store_block(const Omba_BlockPreprocessor* p, uint8_t* const lines[4], int x,
                 const Block& b) {
  for (int i = 0; i < 9; ++i) store(p, lines[1 + i % 3], x + i / 3, b.px[i]);
}

bool is_hit(const Omba_BlockPreprocessor* p, uint8_t* const lines[4], int r, int c) {
  const uint32_t care = ~keep_mask(p);
  const uint32_t v = load(p, lines[r], c) & care;
  if ((load(p, lines[r], c - 1) & care) == v) return true;
  for (int d = -1; d <= 2; ++d)
    if ((load(p, lines[r - 1], c + d) & care) == v) return true;
  return false;
}

// Scans all nine pixels and returns false at the first miss.
bool is_predicted(const Omba_BlockPreprocessor* p, uint8_t* const lines[4], int x) {
  for (int j = 0; j < 3; ++j)
    for (int r = 1; r <= 3; ++r)
      if (!is_hit(p, lines, r, x + j)) return false;
  return true;
}

// True when all nine pixels agree after dropping the low s bits of each component. The 32-bit mask
// removes bits shifted in from the byte above; e.g. s = 1 gives 0x7F7F7F7F and s = 0 gives a full
// compare. The narrow form with s = 0 returns false, leaving exact uniformity to a range of 0.
bool is_uniform_under_shift(const Omba_BlockPreprocessor* p, const Block& b, int s) {
  if (!wide(p)) {
    if (s == 0) return false;
    for (int i = 1; i < 9; ++i)
      if ((b.px[i] >> s) != (b.px[0] >> s)) return false;
    return true;
  }
  const uint32_t mask = (0xFF00FF00u >> s) ^ 0x00FF00FFu;
  for (int i = 1; i < 9; ++i)
    if (((b.px[i] >> s) & mask) != ((b.px[0] >> s) & mask)) return false;
  return true;
}

// Compares whole pixels, including kept bits.
bool is_exactly_uniform(const Block& b) {
  for (int i = 1; i < 9; ++i)
    if (b.px[i] != b.px[0]) return false;
  return true;
}

// Rounded mean per counted component, (sum + 4) / 9; e.g. bytes summing to 1004 give 111. Skipped
// components stay 0 in the result.
uint32_t block_mean(const Omba_BlockPreprocessor* p, const Block& b) {
  uint32_t mean = 0;
  for (int c = 0; c < channels(p); ++c) {
    if (!component_counts(p, c)) continue;
    int sum = 0;
    for (uint32_t v : b.px) sum += byte_of(v, c);
    mean |= static_cast<uint32_t>((sum + 4) / 9) << (8 * c);
  }
  return mean;
}

// Measure of a block: the largest per-component max-min range. With range_rule set on 32-bit
// pixels it is the rounded average range over counted components instead; e.g. ranges 10, 20, 30,
// 41 give (101 + 2) >> 2 = 25.
int block_range(const Omba_BlockPreprocessor* p, const Block& b) {
  int ranges[4] = {0, 0, 0, 0};
  int largest = 0;
  for (int c = 0; c < channels(p); ++c) {
    if (!component_counts(p, c)) continue;
    int lo = 255, hi = 0;
    for (uint32_t v : b.px) {
      const int k = byte_of(v, c);
      lo = k < lo ? k : lo;
      hi = k > hi ? k : hi;
    }
    ranges[c] = hi - lo;
    largest = ranges[c] > largest ? ranges[c] : largest;
  }
  if (!wide(p) || p->range_rule == 0) return largest;
  if (p->byte_mode == 1) return (ranges[1] + ranges[2] + ranges[3] + 1) / 3;
  if (p->byte_mode == 2) return (ranges[0] + ranges[1] + ranges[2] + 1) / 3;
  return (ranges[0] + ranges[1] + ranges[2] + ranges[3] + 2) >> 2;
}

// On 32-bit pixels the kept byte is a component that the mean leaves at zero, so the add just
// joins the two. With with_mask false the kept bits are replaced as well.
void flatten(const Omba_BlockPreprocessor* p, Block& b, uint32_t mean, bool with_mask) {
  const uint32_t keep = with_mask ? keep_mask(p) : 0;
  for (uint32_t& v : b.px) v = (v & keep) + mean;
}

// Splits the block along `direction` through `mid` (32-bit pixels): group 1
// for a dot product of at least 1.
void split_along(const Block& b, const int mid[4], const int direction[4], int group[9],
                 int count[2]) {
  // Uses a long dot product; pixels lying exactly on the plane through mid (dot 0) fall in group
  // 0.
  count[0] = count[1] = 0;
  for (int i = 0; i < 9; ++i) {
    long dot = 0;
    for (int c = 0; c < 4; ++c) dot += static_cast<long>(byte_of(b.px[i], c) - mid[c]) * direction[c];
    group[i] = dot < 1 ? 0 : 1;
    ++count[group[i]];
  }
}

// Largest absolute byte difference over the first components bytes.
int largest_difference(uint32_t a, uint32_t b, int components) {
  int largest = 0;
  for (int c = 0; c < components; ++c) {
    const int d = std::abs(byte_of(a, c) - byte_of(b, c));
    largest = d > largest ? d : largest;
  }
  return largest;
}

// The two-colour rule (flattens instead when the two colours lie within the
// level once a forced pass was seen, or when an 8-bit split leaves a group
// empty).
void two_colour(Omba_BlockPreprocessor* p, Block& b, uint32_t mean, int level) {
  int group[9];
  int count[2] = {0, 0};
  const int nc = channels(p);
  // For 32-bit pixels, splits along each component's min-to-max axis through the box centre; e.g.
  // a component spanning 10..50 gives mid 30 and direction 40.
  if (wide(p)) {
    int mid[4], direction[4];
    for (int c = 0; c < 4; ++c) {
      int lo = 255, hi = 0;
      for (uint32_t v : b.px) {
        lo = byte_of(v, c) < lo ? byte_of(v, c) : lo;
        hi = byte_of(v, c) > hi ? byte_of(v, c) : hi;
      }
      mid[c] = (hi + lo + 1) / 2;
      direction[c] = hi - lo;
    }
    split_along(b, mid, direction, group, count);
    // When a group is empty, retries along the line through the two pixels farthest apart (largest
    // byte difference, with the first pair kept on ties). For identical pixels this can still
    // leave group 1 empty, which the colour loop skips.
    if (count[0] == 0 || count[1] == 0) {
      int bi = 0, bj = 1, best = -1;
      for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j) {
          const int d = largest_difference(b.px[i], b.px[j], 4);
          if (d > best) {
            best = d;
            bi = i;
            bj = j;
          }
        }
      for (int c = 0; c < 4; ++c) {
        mid[c] = (byte_of(b.px[bi], c) + byte_of(b.px[bj], c) + 1) / 2;
        direction[c] = byte_of(b.px[bi], c) - byte_of(b.px[bj], c);
      }
      split_along(b, mid, direction, group, count);
    }
  } else {
    // For 8-bit pixels, those strictly above the mean form group 1.
    const int m = static_cast<int>(mean & 0xFF);
    for (int i = 0; i < 9; ++i) {
      group[i] = static_cast<int>(b.px[i] & 0xFF) > m ? 1 : 0;
      ++count[group[i]];
    }
    // With an empty group there is no second colour: flatten.
    if (count[0] == 0 || count[1] == 0) {
      flatten(p, b, mean, true);
      return;
    }
  }
  // Each colour is its group's rounded mean per component, (sum + count/2) / count; e.g. three
  // bytes summing to 100 give 33.
  uint32_t colour[2] = {0, 0};
  for (int g = 0; g < 2; ++g) {
    if (count[g] == 0) continue;
    for (int c = 0; c < nc; ++c) {
      int sum = 0;
      for (int i = 0; i < 9; ++i)
        if (group[i] == g) sum += byte_of(b.px[i], c);
      colour[g] |= static_cast<uint32_t>((sum + count[g] / 2) / count[g]) << (8 * c);
    }
  }
  // Once any forced row has been processed, colours within the level of each other are flattened
  // instead.
  if (p->forced_seen && largest_difference(colour[0], colour[1], nc) <= level) {
    flatten(p, b, mean, true);
    return;
  }
  // Each pixel keeps its original kept byte; only the other bytes take the group colour. Narrow
  // pixels keep nothing.
  uint32_t kept = 0;
  if (wide(p) && p->byte_mode == 1) kept = 0x000000FFu;
  if (wide(p) && p->byte_mode == 2) kept = 0xFF000000u;
  for (int i = 0; i < 9; ++i) b.px[i] = (b.px[i] & kept) | (colour[group[i]] & ~kept);
}

// Width rounded up to a multiple of 3; e.g. 10 gives 12.
int padded_width(const Omba_BlockPreprocessor* p) {
  return p->width + (p->width_mod3 == 0 ? 0 : 3 - p->width_mod3);
}

// Copies each line's last pixel into the padding columns so that the last block has nine pixels;
// first is the lowest line index filled.
void fill_edge(const Omba_BlockPreprocessor* p, uint8_t* const lines[4], int first) {
  if (p->width_mod3 == 0 || p->width <= 0) return;
  for (int r = first; r < 4; ++r) {
    const uint32_t v = load(p, lines[r], p->width - 1);
    for (int c = p->width; c < padded_width(p); ++c) store(p, lines[r], c, v);
  }
}

// Writes zeros back over the padding columns once the blocks are stored.
void clear_edge(const Omba_BlockPreprocessor* p, uint8_t* const lines[4], int first) {
  if (p->width_mod3 == 0) return;
  for (int r = first; r < 4; ++r)
    for (int c = p->width; c < padded_width(p); ++c) store(p, lines[r], c, 0);
}

// Counts the row as three lines, clamped to height; e.g. height 10 goes 3, 6, 9, 10.
void advance_lines(Omba_BlockPreprocessor* p) {
  p->lines_done = p->lines_done + 3 < p->height ? p->lines_done + 3 : p->height;
}

void analyse(Omba_BlockPreprocessor* p, uint8_t* const lines[4]) {
  // Levels below 1 act as 1, so blocks with measure 0 or 1 are always flattened here.
  const int a = p->level < 1 ? 1 : p->level;
  const int width = p->width;
  fill_edge(p, lines, 0);
  // Prediction runs one block ahead: the next block is tested before store_block rewrites this
  // one, so its left-neighbour tests read column x+2 unchanged.
  bool predicted_next = p->reference_check && width > 0 && is_predicted(p, lines, 0);
  for (int x = 0; x < width; x += 3) {
    Block b = load_block(p, lines, x);
    const uint32_t mean = block_mean(p, b);
    // Saves the mean before any change so that ApplyLevel can flatten the block later; each column
    // entry is components bytes wide.
    std::memcpy(p->block_means + static_cast<size_t>(x / 3) * p->components, &mean,
                wide(p) ? 4 : 1);
    const bool predicted = predicted_next;
    if (p->reference_check) predicted_next = x + 3 < width && is_predicted(p, lines, x + 3);
    // Blocks left of start_column stay untouched, record measure 0 so that ApplyLevel skips them,
    // and are not counted in the histogram.
    if (x < p->start_column) {
      p->block_measures[x / 3] = 0;
      continue;
    }
    int measure;
    if (predicted) {
      // Predicted blocks stay as they are and land in the top bin, since no range exceeds 255.
      measure = 255;
    } else {
      // A block that is uniform under the level's shift counts as measure 0.
      measure = is_uniform_under_shift(p, b, p->shift) ? 0 : block_range(p, b);
      if (measure <= a)
        flatten(p, b, mean, true);
      else
        two_colour(p, b, mean, a);
      store_block(p, lines, x, b);
    }
    p->block_measures[x / 3] = static_cast<uint8_t>(measure);
    // Each analysed block from start_column onward adds one to the bin of its measure.
    ++p->histogram->bins[measure];
  }
  clear_edge(p, lines, 0);
  advance_lines(p);
}

void force(Omba_BlockPreprocessor* p, uint8_t* const lines[4]) {
  // Flattens only unpredicted blocks whose range is 1..level, or that are uniform under the shift
  // but not exactly uniform. It records no measure, mean or histogram count.
  const int a = p->level < 1 ? 1 : p->level;
  fill_edge(p, lines, 0);
  for (int x = 0; x < p->width; x += 3) {
    if (x < p->start_column) continue;
    if (p->reference_check && is_predicted(p, lines, x)) continue;
    Block b = load_block(p, lines, x);
    bool flat;
    if (is_uniform_under_shift(p, b, p->shift)) {
      // Exactly uniform blocks would not change, so they are skipped.
      flat = !is_exactly_uniform(b);
    } else {
      const int measure = block_range(p, b);
      flat = measure != 0 && measure <= a;
    }
    if (!flat) continue;
    flatten(p, b, block_mean(p, b), true);
    store_block(p, lines, x, b);
  }
  clear_edge(p, lines, 0);
  advance_lines(p);
}

// Remaining blocks at level v: all blocks but those whose measure is below v.
long remaining(const Omba_LevelHistogram* h, int v, long total) {
  // Bin indices stop at 255; e.g. v = 0 returns total.
  long below = 0;
  for (int m = 0; m < v && m < 256; ++m) below += h->bins[m];
  return total - below;
}

long saturate(double value) {
  // NaN becomes 0, and values beyond ±9e18 are clamped so that the cast stays inside a 64-bit
  // long.
  if (std::isnan(value)) return 0;
  if (value >= 9.0e18) return static_cast<long>(9.0e18);
  if (value <= -9.0e18) return static_cast<long>(-9.0e18);
  return static_cast<long>(value);
}

}  // namespace

Omba_BlockPreprocessor* Omba_BlockPreprocessor_Create(
    int width, int height, int components, int level, int /*ignored*/, int range_rule,
    int reference_check, int variant_flag, int line_ring, omba::AllocateFunction allocate,
    void* allocate_user, omba::FreeFunction release, void* release_user) {
  // Returns null for negative sizes, for components outside 1..4 or for a width above 2^24.
  if (width < 0 || height < 0 || components < 1 || components > 4 || width > (1 << 24))
    return nullptr;
  // The callbacks go into a zeroed stack record first, because take needs them before the real
  // record exists; that record is then copied in.
  Omba_BlockPreprocessor shell{};
  shell.allocate = allocate;
  shell.allocate_user = allocate_user;
  shell.release = release;
  shell.release_user = release_user;
  auto* p = static_cast<Omba_BlockPreprocessor*>(take(&shell, sizeof(Omba_BlockPreprocessor)));
  if (p == nullptr) return nullptr;
  *p = shell;
  p->width = width;
  p->line_bytes = width * components;
  p->height = height;
  p->slot_bytes = (width + 64) * components;
  p->components = components;
  p->range_rule = range_rule;
  p->reference_check = reference_check;
  p->shift = floor_log2(level);
  p->level = level;
  p->width_mod3 = width % 3;
  p->histogram = static_cast<Omba_LevelHistogram*>(take(p, sizeof(Omba_LevelHistogram)));
  // On a later failure Destroy releases what was taken and returns null; pieces not yet taken are
  // still null from the zeroed shell.
  if (p->histogram == nullptr) return Omba_BlockPreprocessor_Destroy(p);
  *p->histogram = Omba_LevelHistogram{};
  // Bits per pixel gained per flattened share of blocks, used by the first RateControl estimate.
  p->histogram->slope = variant_flag ? 6.0 : 9.0;
  if (line_ring) {
    // Five slots of width+64 pixels; each line starts 32 pixels into its slot, leaving margin on
    // both sides for neighbour reads and padding.
    const size_t ring_bytes = round_up(5 * static_cast<size_t>(p->slot_bytes), kPieceAlign);
    p->ring = static_cast<uint8_t*>(take(p, ring_bytes));
    if (p->ring == nullptr) return Omba_BlockPreprocessor_Destroy(p);
    std::memset(p->ring, 0, ring_bytes);
    for (int k = 0; k < 5; ++k)
      p->ring_lines[k] = p->ring + static_cast<size_t>(k) * p->slot_bytes + 32 * components;
  }
  const size_t columns = block_columns(width);
  p->block_measures = static_cast<uint8_t*>(take(p, round_up(columns, kPieceAlign)));
  if (p->block_measures == nullptr) return Omba_BlockPreprocessor_Destroy(p);
  p->block_means = static_cast<uint8_t*>(take(p, round_up(columns * components, kPieceAlign)));
  if (p->block_means == nullptr) return Omba_BlockPreprocessor_Destroy(p);
  std::memset(p->block_measures, 0, columns);
  std::memset(p->block_means, 0, columns * components);
  return p;
}

// Create with null callbacks, leaving the choice of allocator to make_allocator.
Omba_BlockPreprocessor* Omba_BlockPreprocessor_CreateDefault(int width, int height,
                                                             int components, int level,
                                                             int ignored, int range_rule,
                                                             int reference_check,
                                                             int variant_flag, int line_ring) {
  return Omba_BlockPreprocessor_Create(width, height, components, level, ignored, range_rule,
                                       reference_check, variant_flag, line_ring, nullptr,
                                       nullptr, nullptr, nullptr);
}

Omba_BlockPreprocessor* Omba_BlockPreprocessor_Destroy(Omba_BlockPreprocessor* p) {
  // Frees the record through a copy so that its callbacks stay readable while the record itself is
  // released. Always returns null, so callers can write p = Destroy(p).
  if (p == nullptr) return nullptr;
  give(p, p->ring);
  give(p, p->block_measures);
  give(p, p->block_means);
  give(p, p->histogram);
  const Omba_BlockPreprocessor shell = *p;
  give(&shell, p);
  return nullptr;
}

void Omba_BlockPreprocessor_SetLevel(Omba_BlockPreprocessor* p, int level, int reference_check) {
  // Starts a page again: counters, ring contents and histogram bins are cleared, while samples, n,
  // status, forced_seen and block measures stay.
  p->shift = floor_log2(p->level);
  p->level = level;
  p->lines_done = p->lines_read = p->lines_written = 0;
  p->reference_check = reference_check;
  if (p->ring != nullptr)
    std::memset(p->ring, 0, round_up(5 * static_cast<size_t>(p->slot_bytes), kPieceAlign));
  std::memset(p->histogram->bins, 0, sizeof p->histogram->bins);
}

void Omba_BlockPreprocessor_Process(Omba_BlockPreprocessor* p, uint8_t* const lines[4],
                                    int forced) {
  if (forced) {
    // forced_seen stays set from then on, which changes two_colour for all later rows.
    p->forced_seen = 1;
    force(p, lines);
  } else {
    analyse(p, lines);
  }
}

void Omba_BlockPreprocessor_ApplyLevel(Omba_BlockPreprocessor* p, uint8_t* const lines[4],
                                       int level) {
  // Steps lines_done back to the start of the last row (e.g. 10 gives 9, 9 gives 6), so that
  // advance_lines below counts the same row again.
  if (p->lines_done > 0) p->lines_done -= (p->lines_done - 1) % 3 + 1;
  for (int x = 0; x < p->width; x += 3) {
    const int measure = p->block_measures[x / 3];
    // Only measures 1..level are flattened. A measure of 0 marks an untouched or finished block,
    // and entries are cleared after use, so each block is flattened at most once.
    if (measure < 1 || measure > level) continue;
    uint32_t mean = 0;
    std::memcpy(&mean, p->block_means + static_cast<size_t>(x / 3) * p->components,
                wide(p) ? 4 : 1);
    Block b = load_block(p, lines, x);
    // The mask applies only on 32-bit pixels; narrow pixels take the saved mean outright.
    flatten(p, b, mean, wide(p));
    store_block(p, lines, x, b);
    p->block_measures[x / 3] = 0;
  }
  clear_edge(p, lines, 1);
  advance_lines(p);
}

int Omba_BlockPreprocessor_RateControl(Omba_BlockPreprocessor* p, int level,
                                       double bits_per_pixel, double target_bits_per_pixel) {
  // Levels outside 0..256 set LevelBeyond and return without a sample; negative levels return 257.
  if (level < 0 || level > 256) {
    p->status = kOmbaPreprocessLevelBeyond;
    return level < 0 ? 257 : level;
  }
  Omba_LevelHistogram* h = p->histogram;
  // Samples go into a four-entry ring indexed by n.
  h->samples[h->n % 4] = Omba_LevelSample{level, bits_per_pixel};
  ++h->n;
  long total = 0;
  for (int32_t count : h->bins) total += count;
  long x;
  if (h->n == 1) {
    // First call: a linear guess from slope; e.g. target 1.0, measured 1.6, slope 6 and 1200
    // blocks give -120 added to the blocks remaining at the level.
    x = saturate((target_bits_per_pixel - bits_per_pixel) / h->slope *
                 static_cast<double>(total)) +
        remaining(h, level, total);
  } else {
    const Omba_LevelSample c = h->samples[(h->n - 1) % 4];
    const Omba_LevelSample prev = h->samples[(h->n - 2) % 4];
    if (prev.bits_per_pixel == c.bits_per_pixel) {
      x = total;  // no secant: the level only advances by one
    } else {
      // Otherwise the line through the last two (bits per pixel, remaining blocks) samples is
      // extended to the target.
      const double rise =
          static_cast<double>(remaining(h, prev.level, total) - remaining(h, c.level, total));
      x = saturate(rise / (prev.bits_per_pixel - c.bits_per_pixel) *
                   (target_bits_per_pixel - c.bits_per_pixel)) +
          remaining(h, c.level, total);
    }
  }
  // Blocks to flatten; next becomes the first bin at which the running count exceeds that number,
  // or 256 if none does.
  const long flatten_count = total - x;
  int next = 256;
  long upto = 0;
  for (int v = 0; v < 256; ++v) {
    upto += h->bins[v];
    if (upto > flatten_count) {
      next = v;
      break;
    }
  }
  // The level rises by at least one; a result above 256 sets LevelBeyond.
  const int result = next > level ? next : level + 1;
  if (result > 256) p->status = kOmbaPreprocessLevelBeyond;
  return result;
}

int Omba_BlockPreprocessor_GetStatus(const Omba_BlockPreprocessor* p) { return p->status; }
int Omba_BlockPreprocessor_GetLinesDone(const Omba_BlockPreprocessor* p) {
  return p->lines_done;
}

void Omba_BlockPreprocessor_SetStartColumn(Omba_BlockPreprocessor* p, int x) {
  // Turns a byte offset into pixels, rounding up; e.g. 9 with 4 components gives 3.
  p->start_column = (x + p->components - 1) / p->components;
}

void Omba_BlockPreprocessor_KeepFirstByte(Omba_BlockPreprocessor* p) {
  p->byte_mode = 1;
  // On 32-bit pixels byte 0 stays untouched and is left out of ranges and means.
  p->keep_mask = 0x000000FFu;
}

void Omba_BlockPreprocessor_KeepLastByte(Omba_BlockPreprocessor* p) {
  p->byte_mode = 2;
  p->keep_mask = 0xFF000000u;
}

void Omba_BlockPreprocessor_SetReader(Omba_BlockPreprocessor* p, Omba_LineRead read,
                                      void* context) {
  p->read = read;
  p->read_context = context;
}

void Omba_BlockPreprocessor_SetWriter(Omba_BlockPreprocessor* p, Omba_LineWrite write,
                                      void* context) {
  p->write = write;
  p->write_context = context;
}

namespace {

int write_ring_row(Omba_BlockPreprocessor* p) {
  for (int k = 1; k <= 3 && p->lines_written < p->height; ++k) {
    if (p->write(p->ring_lines[k], p->line_bytes, p->write_context) != p->line_bytes) {
      p->status = kOmbaPreprocessShortWrite;
      return p->status;
    }
    ++p->lines_written;
  }
  return p->status;
}

}  // namespace

int Omba_BlockPreprocessor_ProcessRing(Omba_BlockPreprocessor* p) {
  // Without a ring, a reader and a writer it reports ShortRead.
  if (p->ring == nullptr || p->read == nullptr || p->write == nullptr) {
    p->status = kOmbaPreprocessShortRead;
    return p->status;
  }
  // Past the last line the row is filled with copies of the line above. For k = 1 that line is
  // slot 4, which holds the previous row's last line.
  for (int k = 1; k <= 3; ++k) {
    if (p->lines_read >= p->height) {
      const uint8_t* previous = k == 1 ? p->ring_lines[4] : p->ring_lines[k - 1];
      std::memcpy(p->ring_lines[k], previous, static_cast<size_t>(p->line_bytes));
      continue;
    }
    if (p->read(p->ring_lines[k], p->line_bytes, p->read_context) != p->line_bytes) {
      p->status = kOmbaPreprocessShortRead;
      return p->status;
    }
    ++p->lines_read;
  }
  uint8_t* const swap = p->ring_lines[0];
  p->ring_lines[0] = p->ring_lines[4];
  p->ring_lines[4] = swap;
  std::memcpy(p->ring_lines[4], p->ring_lines[3], static_cast<size_t>(p->line_bytes));
  analyse(p, p->ring_lines);
  return write_ring_row(p);
}

int Omba_BlockPreprocessor_ApplyRing(Omba_BlockPreprocessor* p, int level) {
  // Does nothing until a row has been analysed. Afterwards lines_written is rewound by the row's
  // line count (e.g. 10 gives 9, 9 gives 6), so the rewritten row is written again.
  if (p->ring == nullptr || p->write == nullptr || p->lines_done == 0) return p->status;
  Omba_BlockPreprocessor_ApplyLevel(p, p->ring_lines, level);
  const int row_lines = (p->lines_written - 1) % 3 + 1;
  p->lines_written -= row_lines;
  return write_ring_row(p);
}

void Omba_BlockPreprocessor_DumpHistogram(const Omba_BlockPreprocessor* p, FILE* file) {
  // Prints the highest bin first, one "level,count" line per bin.
  for (int v = 255; v >= 0; --v) std::fprintf(file, "%d,%d\n", v, p->histogram->bins[v]);
}

size_t Omba_BlockPreprocessor_GetWorkSize(int width, int components, int line_ring) {
  // Adds up the same pieces that Create takes, each rounded to kPieceAlign.
  const size_t slot = static_cast<size_t>(width + 64) * static_cast<size_t>(components);
  const size_t columns = block_columns(width);
  return (line_ring ? round_up(5 * slot, kPieceAlign) : 0) + round_up(columns, kPieceAlign) +
         round_up(columns * static_cast<size_t>(components), kPieceAlign) +
         round_up(sizeof(Omba_BlockPreprocessor), kPieceAlign) +
         round_up(sizeof(Omba_LevelHistogram), kPieceAlign);
}
