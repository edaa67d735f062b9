/*
 * Parses the device command stream with a byte cursor, checking operator order and every length,
 * and collects job attributes, pages, records and the operators read into a DeviceJob.
 * ReadDeviceStream reads 'A' and its attributes, then one page per 'C' through readPage. A page
 * holds its attributes and 'Q', then raster 'R' and blank 'T' records (or fixed-size bare lines
 * when the options ask for them), then 'S', 'D' and an optional set-end flag. Every reader returns
 * false at the first problem, and Cursor::fail keeps only the first message, with its byte offset,
 * so the job comes back partly filled with ok false. Two free functions check and strip fixed
 * prefixes of little-endian 32-bit words from record data.
 */
#include "support/DeviceStreamReader.h"

#include <string>

namespace {

class Cursor {
 public:
  Cursor(const std::vector<uint8_t>& b, std::string* error) : b_(b), error_(error) {}
  bool atEnd() const { return at_ >= b_.size(); }
  size_t at() const { return at_; }
  // Returns -1 past the end, which matches no byte value, so attribute lists and page loops stop
  // cleanly at the end of the stream.
  int peek(size_t ahead = 0) const { return at_ + ahead < b_.size() ? b_[at_ + ahead] : -1; }
  bool fail(const std::string& why) {
    // Only the first failure is recorded; later failures while callers unwind do not overwrite it.
    if (error_->empty()) *error_ = "at byte " + std::to_string(at_) + ": " + why;
    return false;
  }
  bool u8(uint32_t* v) {
    if (at_ + 1 > b_.size()) return fail("stream ends inside a value");
    *v = b_[at_++];
    return true;
  }
  bool le(int width, uint32_t* v) {
    // The bounds are checked before reading. Bytes 0x34 0x12 with width 2 give 0x1234.
    if (at_ + static_cast<size_t>(width) > b_.size()) return fail("stream ends inside a value");
    uint32_t x = 0;
    for (int i = 0; i < width; ++i) x |= static_cast<uint32_t>(b_[at_ + i]) << (8 * i);
    at_ += static_cast<size_t>(width);
    *v = x;
    return true;
  }
  bool bytes(size_t n, std::vector<uint8_t>* out) {
    if (at_ + n > b_.size()) return fail("data block runs past the stream");
    out->assign(b_.begin() + static_cast<long>(at_), b_.begin() + static_cast<long>(at_ + n));
    at_ += n;
    return true;
  }

 private:
  const std::vector<uint8_t>& b_;
  std::string* error_;
  size_t at_ = 0;
};

// Bytes 0x80 and above start an attribute, which is how attribute lists end at the next operator
// letter.
bool isAttributeId(int byte) { return byte >= 0x80; }

// A length element in its shortest form.
bool readLength(Cursor& c, uint32_t* length) {
  uint32_t type = 0;
  if (!c.u8(&type)) return false;
  // The shortest-form rule: 0xA1 for 0 to 255, 0xA2 only for 256 to 32766, and 0xA4 only from
  // 32767. So 300 must use 0xA2, and 40000 must use 0xA4 even though it would fit in two bytes.
  switch (type) {
    case 0xA1:
      return c.u8(length);
    case 0xA2:
      if (!c.le(2, length)) return false;
      if (*length < 256 || *length > 32766) return c.fail("0xA2 length outside 256-32766");
      return true;
    case 0xA4:
      if (!c.le(4, length)) return false;
      if (*length < 32767) return c.fail("0xA4 length below 32767");
      return true;
    default:
      return c.fail("bad length type");
  }
}

bool readAttribute(Cursor& c, DeviceAttribute* a) {
  uint32_t id = 0, type = 0;
  if (!c.u8(&id) || !c.u8(&type)) return false;
  a->id = static_cast<uint8_t>(id);
  a->type = static_cast<uint8_t>(type);
  // Types 0xC2 and 0xC3 carry a pair of 16-bit values and 0xC4 a pair of 32-bit values. For single
  // values, second stays 0.
  switch (type) {
    case 0xA1:
      return c.u8(&a->first);
    case 0xA2:
      return c.le(2, &a->first);
    case 0xA4:
      return c.le(4, &a->first);
    case 0xC2:
    case 0xC3:
      return c.le(2, &a->first) && c.le(2, &a->second);
    case 0xC4:
      return c.le(4, &a->first) && c.le(4, &a->second);
    default:
      return c.fail("bad attribute type");
  }
}

bool readAttributes(Cursor& c, std::vector<DeviceAttribute>* out) {
  while (isAttributeId(c.peek())) {
    DeviceAttribute a;
    if (!readAttribute(c, &a)) return false;
    out->push_back(a);
  }
  return true;
}

bool expectOp(Cursor& c, char op, std::string* ops) {
  uint32_t v = 0;
  if (!c.u8(&v)) return false;
  // The operator is appended to ops only after it matches.
  if (v != static_cast<uint8_t>(op)) return c.fail(std::string("expected '") + op + "'");
  ops->push_back(op);
  return true;
}

bool readRaster(Cursor& c, DeviceRecord* r) {
  uint32_t v = 0;
  r->op = 'R';
  // The plane attribute is optional and recognised by peeking id 0xA3; when it is absent, r->plane
  // stays -1.
  if (c.peek() == 0xA3) {
    DeviceAttribute plane;
    if (!readAttribute(c, &plane)) return false;
    if (plane.type != 0xA1) return c.fail("plane attribute not 0xA1");
    r->plane = static_cast<int32_t>(plane.first);
  }
  if (!c.u8(&v)) return false;
  if (v != 0xA4) return c.fail("raster data attribute not 0xA4");
  if (!c.u8(&v)) return false;
  if (v != 0xB1) return c.fail("raster data type not 0xB1");
  uint32_t length = 0;
  // The raster data is id 0xA4 with type 0xB1, then a length element, then exactly that many
  // bytes.
  return readLength(c, &length) && c.bytes(length, &r->data);
}

bool readBlank(Cursor& c, DeviceRecord* r) {
  uint32_t v = 0, w = 0;
  r->op = 'T';
  if (!c.u8(&v) || !c.u8(&w)) return false;
  if (v != 0xB1 || w != 0xA2) return c.fail("blank-line record not 0xB1 0xA2");
  return c.le(2, &r->count);
}

bool readPage(Cursor& c, const DeviceReadOptions& options, size_t index, DeviceJob* job) {
  DevicePage page;
  if (!expectOp(c, 'C', &job->operators) || !readAttributes(c, &page.attributes) ||
      !expectOp(c, 'Q', &job->operators))
    return false;
  // In bare mode, each page needs a line count at its index in bareLines, or reading fails.
  const bool bare = options.bareLineBytes > 0;
  int32_t lines = 0;
  const int32_t height =
      bare ? (index < options.bareLines.size() ? options.bareLines[index] : -1) : 0;
  if (bare && height < 0) return c.fail("no line count for this page");
  for (;;) {
    const int op = c.peek();
    if (op < 0) return c.fail("page without 'S'");
    // A blank run is recognised by the three bytes 'T', 0xB1, 0xA2. Until the line count is
    // reached, any other byte starts a raw line, so a line beginning with 'S' or 'R' is not taken
    // for an operator. With height 3 and a blank run of 2 lines, exactly one more bare line is
    // read.
    const bool blank = op == 'T' && c.peek(1) == 0xB1 && c.peek(2) == 0xA2;
    if (bare && !blank && lines < height) {
      DeviceRecord r;
      r.op = 'L';
      if (!c.bytes(static_cast<size_t>(options.bareLineBytes), &r.data)) return false;
      ++lines;
      page.records.push_back(r);
      continue;
    }
    if (op == 'S') break;
    uint32_t consumed = 0;
    // Consumes the operator byte already seen by peek, which is known to exist, so the result is
    // not checked.
    c.u8(&consumed);
    job->operators.push_back(static_cast<char>(op));
    DeviceRecord r;
    if (op == 'R') {
      if (!readRaster(c, &r)) return false;
    } else if (op == 'T') {
      if (!readBlank(c, &r)) return false;
      // Blank runs count toward the page's line count in bare mode.
      lines += static_cast<int32_t>(r.count);
    } else {
      return c.fail(std::string("unexpected operator inside a page: ") + std::to_string(op));
    }
    page.records.push_back(r);
  }
  if (!expectOp(c, 'S', &job->operators) || !expectOp(c, 'D', &job->operators)) return false;
  // The set-end flag has id 0xC1, a one-byte type and a value of 0 or 1; without it, setEnd stays
  // -1.
  if (c.peek() == 0xC1) {
    DeviceAttribute flag;
    if (!readAttribute(c, &flag)) return false;
    if (flag.type != 0xA1 || flag.first > 1) return c.fail("bad set-end flag");
    page.setEnd = static_cast<int32_t>(flag.first);
  }
  job->pages.push_back(page);
  return true;
}

}  // namespace

DeviceAttribute DevicePage::attribute(uint8_t id) const {
  for (const DeviceAttribute& a : attributes)
    if (a.id == id) return a;
  // The first matching id wins; when none matches, the result is a default attribute with id 0.
  return DeviceAttribute{};
}

DeviceJob ReadDeviceStream(const std::vector<uint8_t>& bytes, const DeviceReadOptions& options) {
  DeviceJob job;
  Cursor c(bytes, &job.error);
  // Empty input counts as a valid job with begun false.
  if (c.atEnd()) {
    job.ok = true;
    return job;
  }
  if (!expectOp(c, 'A', &job.operators)) return job;
  job.begun = true;
  if (!readAttributes(c, &job.jobAttributes)) return job;
  // The number of pages read so far is the index into bareLines.
  while (c.peek() == 'C')
    if (!readPage(c, options, job.pages.size(), &job)) return job;
  if (c.peek() == 'B') {
    expectOp(c, 'B', &job.operators);
    job.ended = true;
  }
  // Trailing bytes fail the job even after 'B'.
  if (!c.atEnd()) {
    c.fail("bytes after the job");
    return job;
  }
  job.ok = true;
  return job;
}

namespace {

// Word i is bytes 4i to 4i+3, little-endian; callers check the size first.
uint32_t word(const std::vector<uint8_t>& d, size_t i) {
  return static_cast<uint32_t>(d[4 * i]) | static_cast<uint32_t>(d[4 * i + 1]) << 8 |
         static_cast<uint32_t>(d[4 * i + 2]) << 16 | static_cast<uint32_t>(d[4 * i + 3]) << 24;
}

}  // namespace

std::vector<std::vector<uint8_t>> SplitOmba2Record(const std::vector<uint8_t>& data, int32_t planes,
                                                   uint32_t* planeWord, std::string* error) {
  // The prefix is 32 bytes plus one size word for each plane but the last, so 3 planes need 40
  // bytes. The size words start at word 8.
  const size_t head = 32 + 4 * static_cast<size_t>(planes > 0 ? planes - 1 : 0);
  if (planes < 1 || data.size() < head) {
    *error = "record shorter than its prefix";
    return {};
  }
  const uint32_t expected[8] = {32, 0, 0x43210, 17057, 0xFF0000, 0, 0, 0};
  // Word 1 is not checked; it is handed back through planeWord.
  for (size_t i = 0; i < 8; ++i)
    if (i != 1 && word(data, i) != expected[i]) {
      *error = "prefix word " + std::to_string(i) + " is " + std::to_string(word(data, i));
      return {};
    }
  *planeWord = word(data, 1);
  std::vector<std::vector<uint8_t>> out;
  size_t at = head;
  for (int32_t p = 0; p < planes; ++p) {
    // The last plane takes whatever remains. With 2 planes, 100 bytes and word 8 = 40, plane 0 is
    // bytes 36 to 75 and plane 1 is bytes 76 to 99.
    const size_t size = p + 1 < planes ? word(data, 8 + static_cast<size_t>(p)) : data.size() - at;
    if (at + size > data.size()) {
      *error = "plane " + std::to_string(p) + " runs past the record";
      return {};
    }
    out.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + size));
    at += size;
  }
  return out;
}

std::vector<uint8_t> StripFirstPrefix(const std::vector<uint8_t>& data, uint32_t* planeWord,
                                      std::string* error) {
  const uint32_t expected[6] = {24, 0, 0x43210, 17057, 0xFF0000, 0};
  if (data.size() < 24) {
    *error = "record shorter than its prefix";
    return {};
  }
  for (size_t i = 0; i < 6; ++i)
    if (i != 1 && word(data, i) != expected[i]) {
      *error = "prefix word " + std::to_string(i) + " is " + std::to_string(word(data, i));
      return {};
    }
  *planeWord = word(data, 1);
  // Only six words are checked here, and the data after the 24-byte prefix is returned whole.
  return std::vector<uint8_t>(data.begin() + 24, data.end());
}
