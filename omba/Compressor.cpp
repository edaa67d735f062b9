/*
 * Recompresses a page. A decoder reads the stored page one chunk at a time, every three decoded
 * lines form a row that the block preprocessor transforms, and four candidate encoders code each
 * row at the levels of Omba_LevelTable until enough input has been seen to pick one; from then on
 * only the chosen candidate codes. Bytes of ended bands are summed per candidate and stream.
 * EncodePass runs one pass over the next chunk, while SetLevel, ResetLevel and AdjustThreshold
 * reset the line state so the page can be coded again at another level.
 */
#include "omba/Compressor.h"

#include <cmath>
#include <cstring>

// Level of each candidate index; choose interpolates between neighbouring entries of this list.
const int Omba_LevelTable[4] = {32, 58, 106, 182};

namespace {

// Four candidate encoders each write five streams, so the write contexts of candidate i start at
// index 5 times i.
constexpr int kCandidates = 4;
constexpr int kStreams = 5;

// Clamps to plus or minus 9e18, which lies inside the int64 range, and maps NaN to 0 before
// truncating toward zero, so a double result never overflows the cast.
int64_t to_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.0e18) return static_cast<int64_t>(9.0e18);
  if (value <= -9.0e18) return static_cast<int64_t>(-9.0e18);
  return static_cast<int64_t>(value);
}

// Forms of the slots whose arguments the contexts do not need.
int encode_line_slot(Omba_EncoderContext* e, const uint8_t* line, const uint8_t*) {
  return Omba_EncoderContext_EncodeLine(e, line);
}
int decode_line_slot(Omba_DecoderContext* d, uint8_t* line, const uint8_t*) {
  return Omba_DecoderContext_DecodeLine(d, line);
}
// The one-stream form reports all of its bytes as stream 0 and zero for every other stream.
int64_t one_stream_bytes(const Omba_EncoderContext* e, int j) {
  return j == 0 ? Omba_EncoderContext_TotalBytes(e) : 0;
}
int64_t one_stream_consumed(const Omba_DecoderContext* d, int j) {
  return j == 0 ? Omba_DecoderContext_TotalConsumed(d) : 0;
}
// Likewise the pending bytes of all five streams are summed under stream 0.
int64_t one_stream_pending(const Omba_DecoderContext* d, int j) {
  if (j != 0) return 0;
  int64_t total = 0;
  for (int k = 0; k < kStreams; ++k) total += Omba_DecoderContext_Pending(d, k);
  return total;
}

void fill_ops(Omba_CompressorOps* ops, int variant) {
  const bool separated = variant == 2;
  ops->create_encoder =
      separated ? Omba_EncoderContext_CreateSeparated : Omba_EncoderContext_Create;
  ops->destroy_encoder = Omba_EncoderContext_Destroy;
  ops->check_encoder = Omba_EncoderContext_Check;
  ops->start_band = Omba_EncoderContext_Start;
  ops->encode_line = encode_line_slot;
  // Both line slots end in the same context call; the slot form only drops the line above.
  ops->encode_first_line = Omba_EncoderContext_EncodeLine;
  ops->terminate_band = Omba_EncoderContext_Terminate;
  ops->stream_bytes = separated ? Omba_EncoderContext_StreamBytes : one_stream_bytes;
  ops->total_bytes = Omba_EncoderContext_TotalBytes;
  ops->create_decoder =
      separated ? Omba_DecoderContext_CreateSeparated : Omba_DecoderContext_Create;
  ops->destroy_decoder = Omba_DecoderContext_Destroy;
  ops->check_decoder = Omba_DecoderContext_Check;
  ops->start_chunk = Omba_DecoderContext_Start;
  ops->decode_line = decode_line_slot;
  ops->decode_first_line = Omba_DecoderContext_DecodeLine;
  ops->terminate_decoder = Omba_DecoderContext_Terminate;
  ops->chunk_lines = Omba_DecoderContext_ChunkLines;
  ops->total_consumed = Omba_DecoderContext_TotalConsumed;
  ops->consumed = separated ? Omba_DecoderContext_Consumed : one_stream_consumed;
  ops->pending = separated ? Omba_DecoderContext_Pending : one_stream_pending;
}

// Each slot is 64 pixels wider than the line: with width 100 and 4 components it holds 656 bytes
// against 400 bytes of line data.
size_t slot_bytes(const Omba_Compressor* c) {
  return static_cast<size_t>(c->width + 64) * static_cast<size_t>(c->components);
}
size_t line_bytes(const Omba_Compressor* c) {
  return static_cast<size_t>(c->width) * static_cast<size_t>(c->components);
}
size_t line_block_bytes(int width, int components) {
  // Nine slots, rounded up to a multiple of 4 bytes. Since the slots start 32 bytes in, the line
  // data of the last slot still ends inside the block, because 32 never exceeds 64 times the
  // component count.
  return (static_cast<size_t>(width + 64) * static_cast<size_t>(components) * 9 + 3) / 4 * 4;
}

void* take(const Omba_Compressor* c, size_t bytes) {
  // Builds an allocator from the stored functions on every call, so a stack shell holding only
  // those fields can allocate before the compressor exists.
  return omba::make_allocator(c->allocate, c->allocate_user, c->release, c->release_user)
      .allocate(bytes);
}

void give(const Omba_Compressor* c, void* memory) {
  omba::make_allocator(c->allocate, c->allocate_user, c->release, c->release_user).free(memory);
}

int64_t stored_bytes(const Omba_Compressor* c, int i) {
  int64_t sum = 0;
  for (int j = 0; j < kStreams; ++j) sum += c->stream_bytes[i][j];
  return sum;
}

int64_t candidate_size(const Omba_Compressor* c, int i) {
  // Bytes of the ended bands plus what the candidate's current band has written so far.
  return stored_bytes(c, i) + c->ops.total_bytes(c->encoders[i]);
}

void set_decoder_geometry(Omba_Compressor* c) {
  // Also restarts the decoder's chunk counting at the top of the page.
  Omba_DecoderContext_SetGeometry(c->decoder, c->width, c->height, c->components * 8);
}

void reset(Omba_Compressor* c, int flag) {
  c->status = 0;
  // Clears the start of the line block, then explicitly zeroes each previous line and lines[0], so
  // the decoder and every candidate begin from zero lines. consumed_bytes, pending_bytes and
  // input_consumed are kept.
  std::memset(c->line_block, 0, 8 * slot_bytes(c));
  c->coded_lines = c->read_lines = 0;
  std::memset(c->stream_bytes, 0, sizeof c->stream_bytes);
  Omba_BlockPreprocessor_SetLevel(c->preprocessor, c->level, flag);
  set_decoder_geometry(c);
  for (uint8_t* p : c->previous) std::memset(p, 0, line_bytes(c));
  std::memset(c->lines[0], 0, line_bytes(c));
}

// Picks the candidate whose size is first under the goal.
void choose(Omba_Compressor* c, int64_t consumed) {
  // The goal is the target times 0.85 times the consumed share of the input: a target of 100000
  // with 20000 of 200000 bytes consumed gives 8500. An input_total of 0 counts as 1.
  const double goal_d = static_cast<double>(c->byte_target) * 0.85 *
                        static_cast<double>(consumed) /
                        static_cast<double>(c->input_total > 0 ? c->input_total : 1);
  const int64_t goal = to_int64(goal_d);
  c->interpolated_level = 182;
  for (int i = 0; i < kCandidates; ++i) c->candidate_sizes[i] = candidate_size(c, i);
  c->level_index = 3;
  for (int i = 0; i < kCandidates; ++i) {
    if (c->candidate_sizes[i] >= goal) continue;
    c->level_index = i;
    if (i == 0) {
      c->interpolated_level = 32;
    } else {
      // With sizes 12000, 9000, 7000 and 5000 and a goal of 8500, index 2 is the first under it:
      // span is -2000, rise is 48 times -500, the quotient is 12, and the interpolated level is 58
      // plus 12, so 70. With no size under the goal, the last candidate and level 182 stand.
      const double span = static_cast<double>(c->candidate_sizes[i] - c->candidate_sizes[i - 1]);
      const double rise = static_cast<double>(Omba_LevelTable[i] - Omba_LevelTable[i - 1]) *
                          static_cast<double>(goal - c->candidate_sizes[i - 1]);
      c->interpolated_level =
          static_cast<int32_t>(to_int64(span != 0.0 ? rise / span : 0.0)) + Omba_LevelTable[i - 1];
    }
    break;
  }
}

void decide_now(Omba_Compressor* c, int64_t consumed) {
  choose(c, consumed);
  // Commits the chosen level to the preprocessor with flag 1.
  c->level = Omba_LevelTable[c->level_index];
  Omba_BlockPreprocessor_SetLevel(c->preprocessor, c->level, 1);
  set_decoder_geometry(c);
}

// After a row of the first pass: decides when enough input was consumed.
void decide(Omba_Compressor* c) {
  // Bytes consumed so far: the decoder's current chunk plus every earlier pass.
  const int64_t consumed = c->ops.total_consumed(c->decoder) + c->input_consumed;
  if (consumed <= c->checkpoint) return;
  const double s3 = static_cast<double>(candidate_size(c, 3));
  // The decision is postponed while the last candidate still needs more than 0.4 bytes per
  // consumed byte and the checkpoint has not passed its limit. Each delay moves the checkpoint by
  // 5 percent of the input, so an input_total of 1000000 moves it by 50000.
  if (s3 / static_cast<double>(consumed) > 0.4 && c->checkpoint <= c->checkpoint_limit) {
    c->checkpoint += to_int64(static_cast<double>(c->input_total) * 0.05);
    return;
  }
  decide_now(c, consumed);
}

// Codes the rows L1-L3 with candidate i.
int code_row(Omba_Compressor* c, int i, bool* first_line) {
  // Fewer than three rows remain only at the page end: height 10 with 9 lines coded leaves one.
  const int rows = c->height - c->coded_lines < 3 ? c->height - c->coded_lines : 3;
  for (int r = 1; r <= rows; ++r) {
    int result;
    if (*first_line && r == 1) {
      result = c->ops.encode_first_line(c->encoders[i], c->lines[r]);
    } else {
      // The line above a row's first line is this candidate's own last line, because ApplyLevel
      // changes the lines differently for each candidate.
      const uint8_t* above = r == 1 ? c->previous[i] : c->lines[r - 1];
      result = c->ops.encode_line(c->encoders[i], c->lines[r], above);
    }
    if (result != 0) return -2;
  }
  // Saves the row's last line as the reference for the next row.
  std::memcpy(c->previous[i], c->lines[3], line_bytes(c));
  return 0;
}

int fail(Omba_Compressor* c, int status) {
  c->status = status;
  return status;
}

int pass_body(Omba_Compressor* c, Omba_Read read, void* const* read_contexts, Omba_Write write,
              void* const* write_contexts, int flag) {
  // The read count at entry shows how many lines this pass read; a -4 result stores that number as
  // the lines to skip.
  const int read_at_entry = c->read_lines;
  if (c->ops.check_decoder(c->decoder) != 0) return fail(c, -1);
  // A skipping pass never starts the encoders, so their checks are left out.
  if (c->skip_lines == 0)
    for (Omba_EncoderContext* e : c->encoders)
      if (c->ops.check_encoder(e) != 0) return fail(c, -2);
  if (c->ops.start_chunk(c->decoder, read, read_contexts) != 0) return fail(c, -1);
  int n = c->ops.chunk_lines(c->decoder);
  // band counts the lines this pass will code, rounded down to whole rows unless the chunk reaches
  // the page end. With 50-line chunks the first pass codes 48 of 50, and the second gets 50 plus
  // 50 minus 48, so 52, of which it codes 51.
  int band = n + c->read_lines - c->coded_lines;
  if (n + c->read_lines < c->height) band = band / 3 * 3;
  bool first_decode = true;
  if (c->skip_lines == 0) {
    for (int i = 0; i < kCandidates; ++i)
      if (c->ops.start_band(c->encoders[i], write, write_contexts + kStreams * i, band, flag) != 0)
        return fail(c, -2);
  } else {
    // Swaps lines[2] and lines[3] for each line so every decoded line references the one before
    // it; the last decoded line ends up in lines[3].
    for (int k = 0; k < c->skip_lines; ++k) {
      uint8_t* const t = c->lines[2];
      c->lines[2] = c->lines[3];
      c->lines[3] = t;
      const int r = first_decode ? c->ops.decode_first_line(c->decoder, c->lines[3])
                                 : c->ops.decode_line(c->decoder, c->lines[3], c->lines[2]);
      if (r != 0) return fail(c, -1);
      first_decode = false;
      ++c->read_lines;
    }
    c->skip_lines = 0;
    // The encoders were neither started nor fed: a pass that skips lines
    // codes nothing, so no line reaches a band that was never begun.
    return c->status;
  }
  bool first_line = true;
  bool decided = false;
  // Past the page end the loop keeps going without input and copies the line above to fill the
  // last row. With height 100 the lines after the hundredth are copies, and code_row codes only
  // one line of that row.
  while (c->coded_lines < c->height && (n > 0 || c->read_lines >= c->height)) {
    // lines[1] to lines[3] receive a row's lines in turn, each decoded against the one before it,
    // while lines[0] holds the previous row's last line.
    const int k = c->read_lines % 3;
    if (c->read_lines < c->height) {
      const int r = first_decode ? c->ops.decode_first_line(c->decoder, c->lines[k + 1])
                                 : c->ops.decode_line(c->decoder, c->lines[k + 1], c->lines[k]);
      if (r != 0) return fail(c, -1);
      first_decode = false;
    } else {
      std::memcpy(c->lines[k + 1], c->lines[k], line_bytes(c));
    }
    ++c->read_lines;
    --n;
    if (k < 2) continue;
    // The unprocessed last line is saved before Process changes the row and is then swapped into
    // lines[0], so the decoder's next line references what was decoded rather than what was
    // preprocessed.
    std::memcpy(c->spare, c->lines[3], line_bytes(c));
    Omba_BlockPreprocessor_Process(c->preprocessor, c->lines, c->pass_state == 2 ? 1 : 0);
    uint8_t* const t = c->lines[0];
    c->lines[0] = c->spare;
    c->spare = t;
    // While undecided, candidate 0 codes the row as processed and each other candidate codes it
    // after ApplyLevel at its table level. decide runs after every row, and breaking out leaves
    // the decoder chunk unterminated.
    if (c->level_index == -1) {
      if (code_row(c, 0, &first_line) != 0) return fail(c, -2);
      for (int i = 1; i < kCandidates; ++i) {
        Omba_BlockPreprocessor_ApplyLevel(c->preprocessor, c->lines, Omba_LevelTable[i]);
        if (code_row(c, i, &first_line) != 0) return fail(c, -2);
      }
      first_line = false;
      c->coded_lines += 3;
      decide(c);
      if (c->level_index != -1) {
        decided = true;
        break;
      }
      continue;
    }
    // Once decided, only the chosen candidate codes.
    if (code_row(c, c->level_index, &first_line) != 0) return fail(c, -2);
    first_line = false;
    c->coded_lines += 3;
  }
  if (!decided) {
    // Only a pass that used up its chunk, rather than breaking on a decision, ends the decoder's
    // chunk.
    if (c->ops.terminate_decoder(c->decoder) != 0) return fail(c, -1);
    // A first pass that saw the whole page without deciding decides now.
    if (c->level_index == -1)
      decide_now(c, c->ops.total_consumed(c->decoder) + c->input_consumed);
  }
  // Padding can carry read_lines past the height, so the count is clamped before it gives the skip
  // count.
  const int lines_read = c->read_lines < c->height ? c->read_lines : c->height;
  const double size = static_cast<double>(candidate_size(c, c->level_index));
  // The -4 status stays in place until reset clears it, because every later pass returns the
  // stored status.
  if (size > static_cast<double>(c->byte_target) * c->ratio_factor && c->level < 256) {
    c->skip_lines = lines_read - read_at_entry;
    c->status = -4;
  }
  for (int i = 0; i < kCandidates; ++i) {
    // A band that cannot be ended leaves its planes incomplete: the pass fails.
    if (c->ops.terminate_band(c->encoders[i]) != 0) return fail(c, -2);
    // stream_overhead is added to stream 0 only, once per band. Consumed bytes accumulate across
    // passes, while pending bytes are replaced by the latest chunk's values.
    c->stream_bytes[i][0] += c->ops.stream_bytes(c->encoders[i], 0) + c->stream_overhead;
    for (int j = 1; j < kStreams; ++j) c->stream_bytes[i][j] += c->ops.stream_bytes(c->encoders[i], j);
  }
  c->consumed_bytes[0] += c->ops.consumed(c->decoder, 0) + c->stream_overhead;
  c->pending_bytes[0] = c->ops.pending(c->decoder, 0);
  for (int j = 1; j < kStreams; ++j) {
    c->consumed_bytes[j] += c->ops.consumed(c->decoder, j);
    c->pending_bytes[j] = c->ops.pending(c->decoder, j);
  }
  c->input_consumed += c->ops.total_consumed(c->decoder);
  return c->status;
}

}  // namespace

Omba_Compressor* Omba_Compressor_Create(int width, int height, int components, int64_t input_total,
                                        int variant, omba::AllocateFunction allocate,
                                        void* allocate_user, omba::FreeFunction release,
                                        void* release_user) {
  // Only the one-stream and five-stream forms have operations.
  if (variant != 1 && variant != 2) return nullptr;
  if (width < 1 || height < 1 || components < 1 || components > 4 || width > (1 << 24) ||
      input_total < 0)
    return nullptr;
  // A zeroed shell carries only the allocation functions so that take can allocate the compressor.
  // Copying it in leaves the encoders and decoder null, which Destroy checks when an early step
  // fails.
  Omba_Compressor shell{};
  shell.allocate = allocate;
  shell.allocate_user = allocate_user;
  shell.release = release;
  shell.release_user = release_user;
  auto* c = static_cast<Omba_Compressor*>(take(&shell, sizeof(Omba_Compressor)));
  if (c == nullptr) return nullptr;
  *c = shell;
  c->width = width;
  c->height = height;
  c->components = components;
  c->input_total = input_total;
  c->variant = variant;
  // The first decision point is 5 percent of input_total. It must be set before SetRatio, which
  // derives the checkpoint limit from it.
  c->checkpoint = to_int64(static_cast<double>(input_total) * 0.05);
  fill_ops(&c->ops, variant);
  // -1 marks the first pass, in which all four candidates code.
  c->level_index = -1;
  for (auto& e : c->encoders) {
    e = c->ops.create_encoder(width, height, components * 8, 1, 0, 0, allocate, allocate_user,
                              release, release_user);
    if (e == nullptr) {
      Omba_Compressor_Destroy(c);
      return nullptr;
    }
  }
  c->decoder = c->ops.create_decoder(0, allocate, allocate_user, release, release_user);
  if (c->decoder == nullptr) {
    Omba_Compressor_Destroy(c);
    return nullptr;
  }
  c->preprocessor = Omba_BlockPreprocessor_Create(width, height, components, 32, 1, 0, 1,
                                                  variant != 0, 0, allocate, allocate_user,
                                                  release, release_user);
  if (c->preprocessor == nullptr) {
    Omba_Compressor_Destroy(c);
    return nullptr;
  }
  // The decoder reads 60 lines per chunk unless Omba_Compressor_SetDecodeLines changes it.
  Omba_DecoderContext_SetChunkLines(c->decoder, 60);
  set_decoder_geometry(c);
  const size_t block = line_block_bytes(width, components);
  c->line_block = static_cast<uint8_t*>(take(c, block));
  if (c->line_block == nullptr) {
    Omba_Compressor_Destroy(c);
    return nullptr;
  }
  std::memset(c->line_block, 0, block);
  uint8_t* slots[9];
  // Nine slots: lines[0] to lines[3] for the decoded row, previous[0] to previous[3] for each
  // candidate's last coded line, and spare for the swap in pass_body.
  for (int k = 0; k < 9; ++k) slots[k] = c->line_block + 32 + k * slot_bytes(c);
  for (int k = 0; k < 4; ++k) {
    c->lines[k] = slots[k];
    c->previous[k] = slots[4 + k];
  }
  c->spare = slots[8];
  return Omba_Compressor_SetRatio(c, 5.7, 5.7);
}

Omba_Compressor* Omba_Compressor_CreateDefault(int width, int height, int components,
                                               int64_t input_total, int variant) {
  return Omba_Compressor_Create(width, height, components, input_total, variant, nullptr, nullptr,
                                nullptr, nullptr);
}

int Omba_Compressor_Destroy(Omba_Compressor* c) {
  if (c == nullptr) return 0;
  for (Omba_EncoderContext* e : c->encoders)
    if (e != nullptr) c->ops.destroy_encoder(e);
  Omba_BlockPreprocessor_Destroy(c->preprocessor);
  if (c->decoder != nullptr) c->ops.destroy_decoder(c->decoder);
  give(c, c->line_block);
  // The allocation functions are copied out because give reads them from the very block it frees.
  const Omba_Compressor shell = *c;
  give(&shell, c);
  return 0;
}

Omba_Compressor* Omba_Compressor_SetRatio(Omba_Compressor* c, double a, double b) {
  // A ratio that is not a positive finite number leaves the targets as they were.
  if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return c;
  // r is the larger ratio and sets the byte target, while ratio_factor, r over b, is at least 1.
  // The -4 limit of target times factor is therefore about the pixel bytes over b: 1000 by 1000 by
  // 3 at 5.7 gives a target of 526315.
  const double r = b > a ? b : a;
  c->ratio = b;
  c->ratio_factor = r / b;
  const double pixels_bytes =
      static_cast<double>(c->width) * static_cast<double>(c->height) * c->components;
  c->byte_target = to_int64(pixels_bytes / r);
  if (c->checkpoint <= 0) {
    c->checkpoint_limit = 0;
    return c;
  }
  // k is the scaled target over the checkpoint minus one, capped at 4: a checkpoint of 100000 and
  // a target of 526315 give k = 4 and a limit of 400000. A negative k gives a negative limit,
  // which never postpones.
  const int64_t k = to_int64(static_cast<double>(c->byte_target) * c->ratio_factor /
                                 static_cast<double>(c->checkpoint) -
                             1.0);
  c->checkpoint_limit = (k < 4 ? k : 4) * c->checkpoint;
  return c;
}

void Omba_Compressor_SetDecodeLines(Omba_Compressor* c, int lines) {
  Omba_DecoderContext_SetChunkLines(c->decoder, lines);
}

int Omba_Compressor_EncodePass(Omba_Compressor* c, Omba_Read read, void* const* read_contexts,
                               Omba_Write write, void* const* write_contexts, int flag) {
  if (c->pass_state != 2) {
    // Outside a repeat pass, the coded count at the start is kept as the mark that a later repeat
    // pass has to reach.
    c->resume_mark = c->coded_lines;
    return pass_body(c, read, read_contexts, write, write_contexts, flag);
  }
  c->skip_lines = 0;
  const int result = pass_body(c, read, read_contexts, write, write_contexts, flag);
  const int read_lines = c->read_lines < c->height ? c->read_lines : c->height;
  // A repeat pass whose lines read reach that mark moves to state 3, where the next pass records a
  // new mark.
  if (read_lines == c->resume_mark) c->pass_state = 3;
  return result;
}

int Omba_Compressor_GetLevelIndex(const Omba_Compressor* c) { return c->level_index; }

int Omba_Compressor_SetLevel(Omba_Compressor* c, int level) {
  // Fixes candidate 0 at the given level. State 0 becomes 1 and any other state becomes 2, the
  // repeat state in which Process receives 1.
  c->level_index = 0;
  c->level = level;
  c->pass_state = c->pass_state != 0 ? 2 : 1;
  c->skip_lines = 0;
  reset(c, 1);
  return c->status;
}

int Omba_Compressor_ResetLevel(Omba_Compressor* c, int flag) {
  c->level_index = 0;
  // Works like SetLevel at level 255, passing flag on to the preprocessor.
  c->level = 255;
  c->pass_state = c->pass_state != 0 ? 2 : 1;
  c->skip_lines = 0;
  reset(c, flag);
  return c->status;
}

int Omba_Compressor_AdjustThreshold(Omba_Compressor* c) {
  // Without a coded line there is no rate to work from.
  if (c->coded_lines <= 0 || c->level_index < 0) return fail(c, -5);
  // Bits per pixel of the chosen candidate's ended bands, measured against the target bits per
  // pixel: 3 components at ratio 5.7 aim at about 4.2.
  const double bits = static_cast<double>(stored_bytes(c, c->level_index)) / c->coded_lines /
                      c->width * 8.0;
  const double target = c->components * 8.0 / c->ratio;
  const int level = Omba_BlockPreprocessor_RateControl(c->preprocessor, c->level, bits, target);
  // A level the preprocessor cannot reach fails with -5 and leaves the level and the line state
  // unchanged.
  if (Omba_BlockPreprocessor_GetStatus(c->preprocessor) == kOmbaPreprocessLevelBeyond)
    return fail(c, -5);
  c->level = level;
  c->skip_lines = 0;
  reset(c, 1);
  c->pass_state = 2;
  return c->status;
}

size_t Omba_Compressor_GetWorkSize(int width, int components, int variant) {
  if (variant != 1 && variant != 2) return 0;
  const int bits = components * 8;
  const bool separated = variant == 2;
  const auto round8 = [](size_t n) { return (n + 7) / 8 * 8; };
  const size_t enc = static_cast<size_t>(omba::CoreEnc::work_size(width, bits, 0, true, false,
                                                                  separated, 8)) +
                     round8(sizeof(Omba_EncoderContext));
  const size_t dec = static_cast<size_t>(omba::CoreDec::work_size(width, bits, 0, true, false,
                                                                  separated, 8)) +
                     round8(sizeof(Omba_DecoderContext));
  // Four encoders and one decoder, each with its context rounded to 8 bytes, plus the line block,
  // the preprocessor and the compressor itself.
  return 4 * enc + dec + round8(line_block_bytes(width, components)) +
         Omba_BlockPreprocessor_GetWorkSize(width, components, 0) +
         round8(sizeof(Omba_Compressor));
}

int Omba_Compressor_GetCodedLines(const Omba_Compressor* c) { return c->coded_lines; }
int64_t Omba_Compressor_GetStreamBytes(const Omba_Compressor* c, int j) {
  // Zero until a candidate is chosen, and for a stream index outside 0 to 4.
  if (c->level_index < 0 || j < 0 || j >= kStreams) return 0;
  return c->stream_bytes[c->level_index][j];
}
int64_t Omba_Compressor_GetStreamBytes0(const Omba_Compressor* c) {
  return Omba_Compressor_GetStreamBytes(c, 0);
}
int64_t Omba_Compressor_GetStreamBytes1(const Omba_Compressor* c) {
  return Omba_Compressor_GetStreamBytes(c, 1);
}
int64_t Omba_Compressor_GetConsumedBytes(const Omba_Compressor* c, int j) {
  return j < 0 || j >= kStreams ? 0 : c->consumed_bytes[j];
}
int64_t Omba_Compressor_GetConsumedBytes0(const Omba_Compressor* c) {
  return Omba_Compressor_GetConsumedBytes(c, 0);
}
int64_t Omba_Compressor_GetConsumedBytes1(const Omba_Compressor* c) {
  return Omba_Compressor_GetConsumedBytes(c, 1);
}
int64_t Omba_Compressor_GetPendingBytes(const Omba_Compressor* c, int j) {
  return j < 0 || j >= kStreams ? 0 : c->pending_bytes[j];
}
int64_t Omba_Compressor_GetPendingBytes0(const Omba_Compressor* c) {
  return Omba_Compressor_GetPendingBytes(c, 0);
}
int64_t Omba_Compressor_GetPendingBytes1(const Omba_Compressor* c) {
  return Omba_Compressor_GetPendingBytes(c, 1);
}
// Set only by choose, so it reads zero before the first decision.
int Omba_Compressor_GetInterpolatedLevel(const Omba_Compressor* c) {
  return c->interpolated_level;
}
int Omba_Compressor_GetStatus(const Omba_Compressor* c) { return c->status; }
int64_t Omba_Compressor_GetTarget(const Omba_Compressor* c) { return c->byte_target; }
int64_t Omba_Compressor_GetInputTotal(const Omba_Compressor* c) { return c->input_total; }
int64_t Omba_Compressor_GetCandidateBytes(const Omba_Compressor* c, int i) {
  // Sizes as last measured by choose.
  return i < 0 || i >= kCandidates ? 0 : c->candidate_sizes[i];
}
int Omba_Compressor_GetLevel(const Omba_Compressor* c) { return c->level; }
void Omba_Compressor_SetStartColumn(Omba_Compressor* c, int x) {
  Omba_BlockPreprocessor_SetStartColumn(c->preprocessor, x);
}
void Omba_Compressor_KeepFirstByte(Omba_Compressor* c) {
  Omba_BlockPreprocessor_KeepFirstByte(c->preprocessor);
}
