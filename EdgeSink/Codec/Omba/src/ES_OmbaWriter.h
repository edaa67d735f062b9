// The output side of the Omba encoder: turns commands (literals, runs, table
// switches, end of page) into codes of the line code. Two writers share this
// nine-operation interface: ES_OmbaStreamWriter (one bit stream) and
// ES_OmbaPlaneWriter (one bit stream per colour plane).
#pragma once

#include <cstdint>

struct ES_Stream;
struct ES_OmbaWriter;

// The values of one literal pixel: component residuals in coding order and the
// tag value (used when the writer was initialised with a tag).
struct ES_OmbaLiteral {
  uint8_t components[4];
  uint8_t tag;
};

struct ES_OmbaWriterOps {
  // stream: the output stream (or, for the plane writer, an ES_SubStreamSet with
  // at least `components` planes); components 1, 3 or 4; tagFlag non-zero when
  // literals carry a tag, placed before the components when tagFirst is non-zero.
  // Row 0, nothing written. 0, or 1 when the writer cannot code that shape.
  int32_t (*Init)(ES_OmbaWriter* writer, ES_Stream* stream, int32_t components, int32_t tagFlag,
                  int32_t tagFirst);
  // Stores a partial byte; the bytes written since Init (all planes), or -1 when
  // a byte could not be stored.
  int64_t (*Finish)(ES_OmbaWriter* writer);
  int32_t (*Literal)(ES_OmbaWriter* writer, const ES_OmbaLiteral* literal);
  // Nothing for length 0; else chunks of at most 17057, the first with `symbol`,
  // every further one with symbol 1.
  int32_t (*Run)(ES_OmbaWriter* writer, int32_t symbol, int64_t length);
  // Writes the switch and flips the row.
  int32_t (*TableSwitch)(ES_OmbaWriter* writer);
  int32_t (*EndOfPage)(ES_OmbaWriter* writer);
  // 1-bits to the byte boundary; the plane writer then pads the current plane
  // with 0xFF bytes until its size is a multiple of `multiple`.
  int32_t (*Align)(ES_OmbaWriter* writer, int32_t multiple);
  int32_t (*Unsupported)(ES_OmbaWriter* writer);  // -1
  int32_t (*Destroy)(ES_OmbaWriter* writer);
};

// The head of both writers. Operations return 0, or -1 once a byte could not be
// stored (the stream could not make room); `failed` then stays set until Init.
struct ES_OmbaWriter {
  ES_OmbaWriterOps ops;
  int32_t row;  // order row in force
  int32_t failed;
};

// Forms of the encoder, by the codec parameter word.
constexpr int32_t ES_OMBA_SINGLE_STREAM = 0;
