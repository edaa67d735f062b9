// The codec core's parameter block. A caller fills it through the setters and
// hands it to a core constructor; from then on every object of the core works
// from its own copy. Three named groups of parameters: IHDR (geometry and tag
// plane), APRM (run coding) and BPRM (sampling, chroma, colour transform).
#pragma once

#include <cstdint>

#include "omba/Allocator.h"
#include "omba/Status.h"

namespace omba {

// callback_in delivers raw image lines (encoder) or code bytes (decoder) and
// returns the bytes delivered; callback_out takes code bytes (encoder) or raw
// image lines (decoder) and returns the bytes taken.
using CallbackIn = int (*)(uint8_t* buffer, int count, void* user);
using CallbackOut = int (*)(const uint8_t* buffer, int count, void* user);

constexpr int REFERER_COUNT = 5;
constexpr int STREAM_COUNT = 5;
constexpr int REF_EMPTY = 255;
constexpr int REF_RUC = 240;
constexpr int REF_THIRD_LINE = 241;
constexpr int CODE_BUFFER_DEFAULT = 1024;

// Indices of the derived code table sizes and buffer sizes.
enum { TABLE_ORDER = 0, TABLE_RUN, TABLE_ERROR, TABLE_MARKER, TABLE_TAG };
enum { BUF_LEFT_MARGIN = 0, BUF_GAP, BUF_RAW_PIXEL, BUF_RAW_LINE, BUF_CODE };

// The run-coding record of Info::set_aprm, 13 words.
struct AprmRecord {
  int32_t max_run;
  int32_t referers[REFERER_COUNT];
  int32_t differ;
  int32_t error_operator;
  int32_t tag_operator;
  int32_t run_table;
  int32_t error_table;
  int32_t marker_table;
  // Bits 0-7 the initial colour byte, bits 8-15 the initial tag byte.
  int32_t initial_values;
};

// The sampling record of Info::set_bprm, 4 words.
struct BprmRecord {
  int32_t h_sampling;
  int32_t v_sampling;
  int32_t chroma;
  int32_t transform;
};

class Info {
 public:
  Info();

  void set_callbacks(CallbackIn in, void* in_user, CallbackOut out, void* out_user);
  void set_stream_callbacks(CallbackIn in, void* const in_users[STREAM_COUNT], CallbackOut out,
                            void* const out_users[STREAM_COUNT]);
  void set_separated() { separated = 1; }
  void set_allocator(Allocator* a) { allocator = a; }
  void set_status(Status* s) { status = s; }
  void set_image(int w, int h, int b);
  void set_tag(int bits, int first);
  void set_ihdr_extra(int number) { ihdr_extra = number; }
  void set_tables(int run, int error, int marker);
  // Up to five codes ended by 255.
  void set_referers(const int* codes);
  void set_differ(int index);
  void set_initial_value(int byte);
  void set_initial_values(int colour, int tag);
  void set_max_run(int length);
  void set_operators(int error, int tag);
  void set_sampling(int horizontal, int vertical);
  void set_chroma(int arrangement);
  void set_transform(int t);
  void set_aprm(const AprmRecord& record);
  void set_bprm(const BprmRecord& record);
  void set_code_buffer_default() { buffer_sizes[BUF_CODE] = CODE_BUFFER_DEFAULT; }
  void enable_markers();
  void enable_marker(int type);
  void enable_option(int option);
  void enable_extension() { features[1] |= 0x2000000u; }
  void set_v1_default();
  void set_v1_profile(bool flag);
  void set_v1_preset(int preset, int value);

  // Validates and completes the block; 0, or the number of the error reported.
  int normalize_omba_info();

  int pixel_group_bytes() const;
  int raw_pixel_bytes() const;
  int raw_line_bytes() const;
  int units_per_line() const;
  static const char* version() { return "2.4.2"; }
  // Longest run of the chosen run table.
  int run_table_maximum() const { return run_table == 1 ? 17057 : 1040; }
  // The sample pattern: chroma arrangement x 256 + horizontal x 16 + vertical.
  int sample_pattern() const { return chroma * 256 + h_sampling * 16 + v_sampling; }

  CallbackIn callback_in;
  void* in_users[STREAM_COUNT];
  CallbackOut callback_out;
  void* out_users[STREAM_COUNT];
  // Derived sizes.
  int group_bytes;
  int unit_bytes;
  int units;
  int unit_line_bytes;
  int code_table_sizes[5];
  int buffer_sizes[5];
  uint8_t separated;
  uint32_t features[2];
  int width;
  int height;
  int bits;
  int tag_bits;
  int tag_first;
  int ihdr_extra;
  int max_run;
  int referers[REFERER_COUNT];
  int differ;
  int error_operator;
  int tag_operator;
  int run_table;
  int error_table;
  int marker_table;
  uint8_t initial_tag;
  uint8_t initial_colour;
  int h_sampling;
  int v_sampling;
  int chroma;
  int transform;
  Allocator* allocator;
  Status* status;
};

}  // namespace omba
