/*
 * Drives the encoder and decoder cores for the tests through byte callbacks. make_info turns a
 * Params set into an Info block. encode serves image lines from one cursor that every input stream
 * shares, and gathers each stream's output in its own vector of the Encoded value. decode hands
 * each stream's bytes back, optionally in chunks, and stores every output call as one line. Marker
 * texts reach the Decoded value through a file-level pointer that is set only while decode runs,
 * and noise_image and office_image build raw-line test images.
 */
#include "OmbaHarness.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace ombatest {

namespace {

// Every input stream of the encoder points at this one cursor, so each call from any stream takes
// the next line.
struct LineFeed {
  const Image* lines = nullptr;
  size_t next = 0;
};

// Copies at most count bytes of the next line; the rest of a longer line is dropped and never
// sent. After the last line it returns 0.
int feed_line(uint8_t* buffer, int count, void* user) {
  auto* f = static_cast<LineFeed*>(user);
  if (f->next >= f->lines->size()) return 0;
  const Line& l = (*f->lines)[f->next++];
  const int n = std::min<int>(count, static_cast<int>(l.size()));
  std::memcpy(buffer, l.data(), static_cast<size_t>(n));
  return n;
}

// Appends whatever the core writes and always reports every byte as taken.
int take_bytes(const uint8_t* buffer, int count, void* user) {
  auto* v = static_cast<std::vector<uint8_t>*>(user);
  v->insert(v->end(), buffer, buffer + count);
  return count;
}

// One stream's input for the decoder. It keeps a read position, an optional list of chunk sizes
// that is cycled once per call, and a running count of bytes that decode copies into Decoded.
struct ByteFeed {
  const std::vector<uint8_t>* data = nullptr;
  size_t pos = 0;
  const std::vector<int>* chunks = nullptr;
  size_t chunk = 0;
  int64_t delivered = 0;
};

// With chunks {3, 1}, successive calls give at most 3, 1, 3, 1 bytes. An empty list gives count
// bytes. At the end of the data n becomes 0, so the call returns 0. Each stream has its own chunk
// counter.
int feed_bytes(uint8_t* buffer, int count, void* user) {
  auto* f = static_cast<ByteFeed*>(user);
  int n = count;
  if (!f->chunks->empty()) {
    n = std::min(n, (*f->chunks)[f->chunk % f->chunks->size()]);
    ++f->chunk;
  }
  n = std::min<int>(n, static_cast<int>(f->data->size() - f->pos));
  std::memcpy(buffer, f->data->data() + f->pos, static_cast<size_t>(n));
  f->pos += static_cast<size_t>(n);
  f->delivered += n;
  return n;
}

// The text callback gets no user pointer, so decode points this at its result for the length of
// the call. One decode at a time can collect texts.
Decoded* g_text_target = nullptr;
void collect_text(const uint8_t* text, int length) {
  if (g_text_target != nullptr) g_text_target->texts.emplace_back(text, text + length);
}

}  // namespace

// Only width, depth and tag feed this size; sampling, chroma and transform are left at the block's
// defaults.
int raw_line_bytes(const Params& p) {
  omba::Info info;
  info.set_image(p.width, 1, p.bits);
  info.set_tag(p.tag_bits, p.tag_first);
  return info.raw_line_bytes();
}

// The status is attached before the setters run, because setters can report numbers into it, such
// as 110 from set_differ in InfoTest.
omba::Info make_info(const Params& p, int height, omba::Status* status) {
  omba::Info info;
  info.set_status(status);
  info.set_image(p.width, height, p.bits);
  info.set_tag(p.tag_bits, p.tag_first);
  if (p.separated) info.set_separated();
  info.set_tables(p.run_table, p.error_table, p.marker_table);
  std::vector<int> refs = p.referers;
  // The list always ends with 255, so Params lists are written without it. A list of three gives
  // four entries, and the entries after 255 read as 255.
  refs.push_back(255);
  info.set_referers(refs.data());
  info.set_differ(p.differ);
  info.set_operators(p.error_operator, p.tag_operator);
  // A max_run of 0 leaves the block's own limit, which normalization sets.
  if (p.max_run != 0) info.set_max_run(p.max_run);
  info.set_initial_values(p.initial_colour, p.initial_tag);
  info.set_sampling(p.h_sampling, p.v_sampling);
  info.set_chroma(p.chroma);
  info.set_transform(p.transform);
  return info;
}

// Encodes lines.size() lines. Step i, if there is one, can insert a text marker (type 6) before
// line i and picks that line's type and fill; by default a line gets Step{}. The loop index is
// copied from the feed cursor, so steps are indexed by line number, not by call.
Encoded encode(const Params& p, const Image& lines, const std::vector<Step>& steps,
               int terminate_type, bool raw_completion) {
  Encoded e;
  omba::Status status;
  LineFeed feed{&lines, 0};
  omba::Info info = make_info(p, static_cast<int>(lines.size()), &status);
  void* in_users[omba::STREAM_COUNT];
  void* out_users[omba::STREAM_COUNT];
  for (int k = 0; k < omba::STREAM_COUNT; ++k) {
    in_users[k] = &feed;
    out_users[k] = &e.streams[k];
  }
  info.set_stream_callbacks(feed_line, in_users, take_bytes, out_users);
  omba::CoreEnc enc(info);
  // An encoder that is not ready gives only the status number and empty streams.
  if (!enc.ready()) {
    e.status = status.number();
    return e;
  }
  enc.reset();
  size_t i = 0;
  while (feed.next < lines.size() && i < lines.size()) {
    Step step = i < steps.size() ? steps[i] : Step{};
    if (!step.text.empty()) {
      enc.insert_marker(6, step.text.data(), static_cast<int>(step.text.size()));
    }
    const int64_t r = enc.encode_line(step.type, &step.fill);
    // A CPY or FIL stands for the next line group as well.
    if (r >= 0 && (step.type == 4 || step.type == 5)) {
      feed.next += static_cast<size_t>(p.v_sampling);
    }
    i = feed.next;
  }
  // terminate_type and raw_completion are passed on unchanged. The status is read after
  // termination, so a failure there is reported as well.
  e.terminate_result = enc.terminate(terminate_type, raw_completion);
  e.status = status.number();
  return e;
}

// Asks for count lines, records every result and stops at the first result of 0 or below.
// terminate runs only while the status is clear; otherwise terminate_result keeps its default.
Decoded decode(const Params& p, const Encoded& e, int count, const std::vector<int>& chunks,
               bool terminate) {
  Decoded d;
  omba::Status status;
  ByteFeed feeds[omba::STREAM_COUNT];
  void* in_users[omba::STREAM_COUNT];
  void* out_users[omba::STREAM_COUNT];
  for (int k = 0; k < omba::STREAM_COUNT; ++k) {
    feeds[k].data = &e.streams[k];
    feeds[k].chunks = &chunks;
    in_users[k] = &feeds[k];
    // Every output stream appends to the same image, and each output call becomes one decoded
    // line.
    out_users[k] = &d.lines;
  }
  omba::Info info = make_info(p, count, &status);
  info.set_stream_callbacks(
      feed_bytes, in_users,
      [](const uint8_t* buffer, int n, void* user) {
        static_cast<Image*>(user)->emplace_back(buffer, buffer + n);
        return n;
      },
      out_users);
  omba::CoreDec dec(info);
  if (!dec.ready()) {
    d.status = status.number();
    return d;
  }
  g_text_target = &d;
  dec.set_text_callback(collect_text);
  dec.reset();
  for (int i = 0; i < count; ++i) {
    const int64_t r = dec.decode_line();
    d.results.push_back(r);
    if (r <= 0) break;
  }
  if (terminate && status.is_clear()) d.terminate_result = dec.terminate();
  g_text_target = nullptr;
  d.status = status.number();
  for (int k = 0; k < omba::STREAM_COUNT; ++k) d.delivered[k] = feeds[k].delivered;
  return d;
}

// Each byte is drawn uniformly from 0 to levels - 1. Tag bytes are then masked to tag_bits, so
// tag_bits 3 gives a mask of 7. Below 8 bits there is no tag, so pixel is 1.
Image noise_image(const Params& p, int height, uint32_t seed, int levels) {
  std::mt19937 rng(seed);
  const int n = raw_line_bytes(p);
  const int pixel = (p.bits + 7) / 8 + (p.tag_bits != 0 ? 1 : 0);
  const int tag_at = p.tag_first ? 0 : pixel - 1;
  const int mask = (1 << p.tag_bits) - 1;
  Image img(static_cast<size_t>(height), Line(static_cast<size_t>(n)));
  for (Line& l : img) {
    for (int k = 0; k < n; ++k) {
      int v = static_cast<int>(rng() % static_cast<uint32_t>(levels));
      if (p.tag_bits != 0 && k % pixel == tag_at) v &= mask;
      l[static_cast<size_t>(k)] = static_cast<uint8_t>(v);
    }
  }
  return img;
}

Image office_image(const Params& p, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  const int n = raw_line_bytes(p);
  // Below 8 bits each packed byte counts as one pixel, so spans are measured in bytes.
  const int pixel = p.bits >= 8 ? (p.bits + 7) / 8 + (p.tag_bits != 0 ? 1 : 0) : 1;
  const int tag_at = p.tag_first ? 0 : pixel - 1;
  const int mask = (1 << p.tag_bits) - 1;
  const int pixels = n / pixel;
  Image img;
  Line background(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const bool tag = p.tag_bits != 0 && k % pixel == tag_at;
    background[static_cast<size_t>(k)] =
        static_cast<uint8_t>(tag ? (p.initial_tag & mask) : p.initial_colour);
  }
  for (int y = 0; y < height; ++y) {
    // The kind is drawn from 0 to 5: 0 gives the background, 1 repeats the previous line, 2 paints
    // spans over the previous line and 3 to 5 paint spans over the background. The first line is
    // always the background.
    const int kind = static_cast<int>(rng() % 6);
    if (kind == 0 || img.empty()) {
      img.push_back(background);
    } else if (kind == 1) {
      img.push_back(img.back());
    } else {
      Line l = kind == 2 ? img.back() : background;
      const int spans = 1 + static_cast<int>(rng() % 6);
      for (int s = 0; s < spans; ++s) {
        const int x0 = static_cast<int>(rng() % static_cast<uint32_t>(std::max(pixels, 1)));
        const int len = 1 + static_cast<int>(rng() % 40);
        uint8_t colour[8];
        // Each span byte is random one time in four and otherwise 0 or 255. One span in three
        // draws a fresh random value for every byte.
        for (uint8_t& c : colour) c = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : (rng() % 2) * 255);
        const bool noisy = rng() % 3 == 0;
        // x0 is below pixels, and spans are clipped at the right edge.
        for (int x = x0; x < std::min(pixels, x0 + len); ++x) {
          for (int b = 0; b < pixel; ++b) {
            uint8_t v = noisy ? static_cast<uint8_t>(rng()) : colour[b];
            if (p.tag_bits != 0 && b == tag_at) v = static_cast<uint8_t>(v & mask);
            l[static_cast<size_t>(x * pixel + b)] = v;
          }
        }
      }
      img.push_back(l);
    }
  }
  return img;
}

}  // namespace ombatest
