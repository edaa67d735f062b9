// A reader of VOLMIRA line codes and jobs for the tests, written from the
// language's code table and delta rules, not from the encoder: each code skips
// pixels that keep the colour of the line above, then paints its own; a blank
// line is white and becomes the line above.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace volmira_test {

// A pixel's colour as bytes 0, 1, 2 of the 4-byte pixel in the low, middle and
// high byte.
using Row = std::vector<uint32_t>;
constexpr uint32_t WHITE = 0xFFFFFF;

// Applies one line's codes to a copy of the line above; nullopt when a code is
// malformed or paints past the width.
inline std::optional<Row> DecodeLine(const std::vector<uint8_t>& codes, const Row& above) {
  Row row = above;
  const size_t width = row.size();
  size_t x = 0;
  size_t i = 0;
  auto colourAt = [&](size_t at) {
    // Colour bytes are bytes 2, 1, 0 of the pixel.
    return static_cast<uint32_t>(codes[at]) << 16 | static_cast<uint32_t>(codes[at + 1]) << 8 |
           codes[at + 2];
  };
  while (i < codes.size()) {
    const uint8_t b0 = codes[i];
    if (b0 & 0x80) {
      if (i + 4 > codes.size()) return std::nullopt;
      const size_t skip = (b0 >> 3) & 15, count = b0 & 7;
      const uint32_t colour = colourAt(i + 1);
      i += 4;
      x += skip;
      if (x + count > width) return std::nullopt;
      for (size_t k = 0; k < count; ++k) row[x++] = colour;
      continue;
    }
    if (i + 4 > codes.size()) return std::nullopt;
    const size_t skip =
        static_cast<size_t>(b0 & 0x0F) << 10 | static_cast<size_t>(codes[i + 1]) << 2 | codes[i + 2] >> 6;
    const size_t count = static_cast<size_t>(codes[i + 2] & 0x3F) << 8 | codes[i + 3];
    i += 4;
    x += skip;
    if (x + count > width) return std::nullopt;
    if ((b0 & 0xF0) == 0x40) {  // long repeat
      if (count == 0) continue;
      if (i + 4 > codes.size() || codes[i] != 0) return std::nullopt;
      const uint32_t colour = colourAt(i + 1);
      i += 4;
      for (size_t k = 0; k < count; ++k) row[x++] = colour;
    } else if ((b0 & 0xF0) == 0x00) {  // long literal
      if (count == 0 || i + 3 * count + count % 4 > codes.size()) return std::nullopt;
      for (size_t k = 0; k < count; ++k, i += 3) row[x++] = colourAt(i);
      for (size_t k = 0; k < count % 4; ++k, ++i)
        if (codes[i] != 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (x > width) return std::nullopt;
  return row;
}

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) << 24 | static_cast<uint32_t>(b.at(at + 1)) << 16 |
         static_cast<uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

struct Page {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> items;  // the 57-byte page-begin record
  std::vector<Row> rows;
  size_t lineRecords = 0;
  bool trailingBlanks = false;  // the page ended with a blank-lines record
};
struct Job {
  std::string prologue;
  uint32_t resolution = 0;
  std::vector<Page> pages;
  bool jobEnd = false;
  std::string error;  // empty when the job read whole
};

// Reads a whole job: prologue, job begin, pages of line records, job end.
inline Job ReadJob(const std::vector<uint8_t>& b) {
  Job job;
  size_t at = 0;
  auto fail = [&](const std::string& why) {
    job.error = why + " at byte " + std::to_string(at);
    return job;
  };
  const std::string all(b.begin(), b.end());
  const size_t enter = all.find("@PJL ENTER LANGUAGE=VOLMIRA\nB");
  if (b.empty() || b[0] != 0x1B || enter == std::string::npos) return fail("no prologue");
  job.prologue = all.substr(0, enter + 29);
  at = job.prologue.size();
  if (at + 8 > b.size() || b[at] != 0x30 || b[at + 1] != 0x02 || b[at + 2] != 0x00 ||
      b[at + 5] != 0x01)
    return fail("no job begin");
  job.resolution = static_cast<uint32_t>(b[at + 3]) << 8 | b[at + 4];
  if ((static_cast<uint32_t>(b[at + 6]) << 8 | b[at + 7]) != job.resolution)
    return fail("job-begin resolutions differ");
  at += 8;
  while (at < b.size()) {
    if (b[at] == 0x31) {
      const std::string end = std::string("\x31\x00\x1b", 3) + "%-12345X";
      if (all.compare(at, std::string::npos, end) != 0) return fail("bad job end");
      job.jobEnd = true;
      return job;
    }
    if (at + 57 > b.size() || b[at] != 0x40 || b[at + 1] != 0x0F) return fail("no page begin");
    Page page;
    page.items.assign(b.begin() + static_cast<int64_t>(at), b.begin() + static_cast<int64_t>(at) + 57);
    page.width = Be32(b, at + 3);
    page.height = Be32(b, at + 8);
    at += 57;
    Row above(page.width, WHITE);
    for (;;) {
      if (at + 2 <= b.size() && b[at] == 0x41 && b[at + 1] == 0x00) {
        at += 2;
        break;
      }
      if (at + 7 > b.size() || b[at] != 0x50 || b[at + 2] != 0x00) return fail("no line record");
      const uint8_t items = b[at + 1];
      const uint32_t length = Be32(b, at + 3);
      at += 7;
      uint32_t blanks = 0;
      if (items == 2) {
        if (at + 5 > b.size() || b[at] != 0x80) return fail("no blank-lines item");
        blanks = Be32(b, at + 1);
        at += 5;
      } else if (items != 1) {
        return fail("bad item count");
      }
      for (uint32_t k = 0; k < blanks; ++k) {
        above.assign(page.width, WHITE);
        page.rows.push_back(above);
      }
      if (length == 0) {
        if (items != 2) return fail("empty line record");
        page.trailingBlanks = true;
        continue;
      }
      if (at + length > b.size()) return fail("codes past the end");
      const std::vector<uint8_t> codes(b.begin() + static_cast<int64_t>(at),
                                       b.begin() + static_cast<int64_t>(at + length));
      at += length;
      const std::optional<Row> row = DecodeLine(codes, above);
      if (!row) return fail("bad line codes");
      above = *row;
      page.rows.push_back(above);
      ++page.lineRecords;
    }
    job.pages.push_back(page);
  }
  return job;
}

}  // namespace volmira_test
