// Test harness of the codec core: encodes lines held in memory into one or
// five streams and decodes streams back into lines, with the input handed
// over in chosen chunk sizes.
#pragma once

#include <cstdint>
#include <vector>

#include "omba/CoreDec.h"
#include "omba/CoreEnc.h"
#include "omba/Info.h"

namespace ombatest {

using Line = std::vector<uint8_t>;
using Image = std::vector<Line>;

struct Params {
  int width = 8;
  int bits = 8;
  int tag_bits = 0;
  int tag_first = 0;
  bool separated = false;
  int run_table = 1;
  int error_table = 1;
  int marker_table = 6;
  std::vector<int> referers{1, 129, 128, 130, 131};
  int differ = 0;
  int error_operator = 1;
  int tag_operator = 2;
  int max_run = 0;
  int initial_colour = 0;
  int initial_tag = 0;
  int h_sampling = 1;
  int v_sampling = 1;
  int chroma = 0;
  int transform = 0;
};

// An Info filled from the parameters (callbacks left to the caller).
omba::Info make_info(const Params& p, int height, omba::Status* status);

// One encoder step: a line type (-1 plain, 3 raw, 1, 4, 5, 7) with its FIL
// byte, or a text record inserted before the line.
struct Step {
  int type = -1;
  uint8_t fill = 0;
  std::vector<uint8_t> text;  // inserted before the line when not empty
};

struct Encoded {
  std::vector<uint8_t> streams[omba::STREAM_COUNT];
  int64_t terminate_result = 0;
  int status = -1;
};

// Encodes the lines (steps[i] for line i when given; a CPY or FIL step skips
// the lines it stands for) and terminates with EOI.
Encoded encode(const Params& p, const Image& lines, const std::vector<Step>& steps = {},
               int terminate_type = 2, bool raw_completion = false);

struct Decoded {
  Image lines;
  std::vector<int64_t> results;
  std::vector<std::vector<uint8_t>> texts;
  int64_t terminate_result = 0;
  int status = -1;
  int64_t delivered[omba::STREAM_COUNT] = {};
};

// Decodes count lines (then terminates when terminate is set); chunks are the
// sizes of successive deliveries (cycled; 0 = an empty delivery, which ends
// the input), or the whole request when empty.
Decoded decode(const Params& p, const Encoded& e, int count, const std::vector<int>& chunks = {},
               bool terminate = true);

// Random lines of raw pixels; tags stay inside the tag mask.
Image noise_image(const Params& p, int height, uint32_t seed, int levels = 256);
// Lines made of runs: flat areas, repeated lines, short patterns and noise.
Image office_image(const Params& p, int height, uint32_t seed);

int raw_line_bytes(const Params& p);

}  // namespace ombatest
