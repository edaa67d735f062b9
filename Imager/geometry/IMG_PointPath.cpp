#include "Imager/geometry/IMG_PointPath.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"

namespace {

IMG_PointBlock* IMG_PointBlock_Create(IMG_JobContext* context) {
  auto* block = static_cast<IMG_PointBlock*>(HB_Services_Alloc(context->services,
                                                                sizeof(IMG_PointBlock)));
  if (block == nullptr) return nullptr;
  block->next = nullptr;
  block->capacity = IMG_POINT_BLOCK_BYTES;
  block->used = 0;
  block->readOffset = 0;
  block->dataStart = block->data;
  block->writePointer = block->data;
  block->context = context;
  return block;
}

// The block after b, allocated and linked when there is none.
IMG_PointBlock* IMG_PointBlock_Next(IMG_PointBlock* block) {
  if (block->next == nullptr) block->next = IMG_PointBlock_Create(block->context);
  return block->next;
}

int32_t freeBytes(const IMG_PointBlock* block) { return block->capacity - block->used; }

// Writes the n bytes into the first block from the path's write block on that
// has room for them, and makes the block to write next the write block. A
// block filled exactly moves writing on to the next block; when that cannot be
// had the full block stays the write block (the next write moves on) and the
// write fails. NULL when the bytes were not written.
uint8_t* writeBytes(IMG_PointPath* path, int32_t n, const void* bytes, int32_t* result) {
  *result = -1;
  if (n > IMG_POINT_BLOCK_BYTES) return nullptr;
  IMG_PointBlock* block = path->writeBlock;
  while (freeBytes(block) < n) {
    IMG_PointBlock* next = IMG_PointBlock_Next(block);
    if (next == nullptr) return nullptr;
    block = next;
  }
  path->writeBlock = block;
  uint8_t* at = block->writePointer;
  std::memcpy(at, bytes, static_cast<size_t>(n));
  block->used += n;
  block->writePointer += n;
  if (freeBytes(block) == 0) {
    IMG_PointBlock* next = IMG_PointBlock_Next(block);
    if (next == nullptr) return at;
    path->writeBlock = next;
  }
  *result = 0;
  return at;
}

// One record of op with count points, written in one piece.
int32_t writeRecord(IMG_PointPath* path, uint16_t op, const IMG_FloatPoint* points, int32_t count) {
  uint8_t buffer[IMG_POINT_BLOCK_BYTES];
  const IMG_PointRecord header{op, static_cast<uint16_t>(count)};
  std::memcpy(buffer, &header, sizeof header);
  if (count > 0) std::memcpy(buffer + 4, points, static_cast<size_t>(count) * 8);
  int32_t result = -1;
  writeBytes(path, 4 + 8 * count, buffer, &result);
  return result;
}

// The points as records of op (the first record) and then op 1, each as long
// as the write block's room allows; a block with less than 12 bytes left gets
// nothing, its first point starts the next block.
int32_t appendPoints(IMG_PointPath* path, uint16_t op, const IMG_FloatPoint* points, int32_t n) {
  while (n > 0) {
    const int32_t room = freeBytes(path->writeBlock);
    int32_t k = n;
    if (room < 8 * n + 4) k = room >= 12 ? (room - 4) / 8 : 0;
    if (k == 0) k = 1;  // one point, written at the start of the next block
    if (writeRecord(path, op, points, k) != 0) return -1;
    points += k;
    n -= k;
    op = IMG_POINT_LINE;
  }
  return 0;
}

IMG_FloatPoint midpoint(IMG_FloatPoint a, IMG_FloatPoint b) {
  return IMG_FloatPoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

// Halves at parameter 1/2: the left and right halves in curve order.
void split(const IMG_Bezier& c, IMG_Bezier* left, IMG_Bezier* right) {
  const IMG_FloatPoint m01 = midpoint(c.start, c.control1);
  const IMG_FloatPoint m12 = midpoint(c.control1, c.control2);
  const IMG_FloatPoint m23 = midpoint(c.control2, c.end);
  const IMG_FloatPoint m012 = midpoint(m01, m12);
  const IMG_FloatPoint m123 = midpoint(m12, m23);
  const IMG_FloatPoint m = midpoint(m012, m123);
  *left = IMG_Bezier{c.start, m, m01, m012};
  *right = IMG_Bezier{m, c.end, m123, m23};
}

float IMG_Bezier_MidpointDeviation(const IMG_Bezier& c, IMG_FloatPoint m) {
  const IMG_FloatPoint chord = midpoint(c.start, c.end);
  const float dx = chord.x - m.x;
  const float dy = chord.y - m.y;
  const float square = dx * dx + dy * dy;
  return square == 0.0f ? 0.0f : std::sqrt(square);
}

// Whether the curve's four points lie wholly to one side of the box.
bool besideBox(const IMG_Bezier& h, const double* box) {
  const IMG_FloatPoint p[4] = {h.start, h.control1, h.control2, h.end};
  bool left = true, above = true, right = true, below = true;
  for (const IMG_FloatPoint& q : p) {
    left = left && q.x < box[0];
    above = above && q.y < box[1];
    right = right && q.x > box[2];
    below = below && q.y > box[3];
  }
  return left || above || right || below;
}

int32_t IMG_Bezier_FlattenHalf(const IMG_Bezier& h, float flatness, IMG_PointPath* path,
                               int32_t depth, const double* box = nullptr) {
  if (box != nullptr && besideBox(h, box)) return IMG_PointPath_AddPoint(path, &h.end);
  IMG_Bezier left;
  IMG_Bezier right;
  split(h, &left, &right);
  const float deviation = IMG_Bezier_MidpointDeviation(h, left.end);
  // A deviation that is not finite never shrinks; one that float rounding keeps
  // above the flatness stops at the depth bound. Either way the half ends here.
  if (deviation <= flatness || !std::isfinite(deviation) || depth >= IMG_BEZIER_MAX_DEPTH) {
    if (IMG_PointPath_AddPoint(path, &left.end) != 0) return -1;
    return IMG_PointPath_AddPoint(path, &h.end);
  }
  if (IMG_Bezier_FlattenHalf(left, flatness, path, depth + 1, box) != 0) return -1;
  return IMG_Bezier_FlattenHalf(right, flatness, path, depth + 1, box);
}

}  // namespace

IMG_PointPath* IMG_PointPath_Create(IMG_JobContext* context) {
  if (context == nullptr || context->services == nullptr) return nullptr;
  auto* path = static_cast<IMG_PointPath*>(HB_Services_Alloc(context->services,
                                                             sizeof(IMG_PointPath)));
  if (path == nullptr) return nullptr;
  IMG_PointBlock* block = IMG_PointBlock_Create(context);
  if (block == nullptr) {
    HB_Services_Free(context->services, path);
    return nullptr;
  }
  path->firstBlock = block;
  path->writeBlock = block;
  path->readBlock = block;
  path->openRun = nullptr;
  path->context = context;
  return path;
}

int32_t IMG_PointPath_Destroy(IMG_PointPath* path) {
  if (path == nullptr) return 0;
  IMG_PointBlock* block = path->firstBlock;
  while (block != nullptr) {
    IMG_PointBlock* next = block->next;
    HB_Services_Free(path->context->services, block);
    block = next;
  }
  HB_Services_Free(path->context->services, path);
  return 0;
}

int32_t IMG_PointPath_Reset(IMG_PointPath* path) {
  for (IMG_PointBlock* block = path->firstBlock; block != nullptr; block = block->next) {
    block->used = 0;
    block->readOffset = 0;
    block->writePointer = block->dataStart;
  }
  path->writeBlock = path->firstBlock;
  path->readBlock = path->firstBlock;
  return 0;
}

int32_t IMG_PointPath_MoveTo(IMG_PointPath* path, const IMG_FloatPoint* points, int32_t count) {
  if (count < 1) return -1;
  return appendPoints(path, IMG_POINT_MOVE, points, count);
}

int32_t IMG_PointPath_LineTo(IMG_PointPath* path, const IMG_FloatPoint* points, int32_t count) {
  return appendPoints(path, IMG_POINT_LINE, points, count);
}

int32_t IMG_PointPath_BezierTo(IMG_PointPath* path, const IMG_Bezier* curves, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (IMG_Bezier_Flatten(&curves[i], 1.0f, path, 5) != 0) return -1;
  return 0;
}

int32_t IMG_PointPath_CloseSubpath(IMG_PointPath* path) {
  return writeRecord(path, IMG_POINT_CLOSE, nullptr, 0);
}

int32_t IMG_PointPath_EndSubpath(IMG_PointPath* path) {
  return writeRecord(path, IMG_POINT_END, nullptr, 0);
}

int32_t IMG_PointPath_Rewind(IMG_PointPath* path) {
  path->readBlock = path->firstBlock;
  for (IMG_PointBlock* block = path->firstBlock; block != nullptr; block = block->next)
    block->readOffset = 0;
  return 0;
}

const IMG_PointRecord* IMG_PointPath_NextRecord(IMG_PointPath* path, const IMG_FloatPoint** points) {
  *points = nullptr;
  IMG_PointBlock* block = path->readBlock;
  while (block != nullptr && block->used != 0 && block->readOffset >= block->used)
    block = block->next;
  path->readBlock = block;
  if (block == nullptr || block->used == 0) return nullptr;
  const auto* record = reinterpret_cast<const IMG_PointRecord*>(block->dataStart + block->readOffset);
  *points = reinterpret_cast<const IMG_FloatPoint*>(block->dataStart + block->readOffset + 4);
  block->readOffset += 4 + 8 * record->count;
  if (block->readOffset >= block->used) path->readBlock = block->next;
  return record;
}

int32_t IMG_PointPath_StartRun(IMG_PointPath* path, const IMG_FloatPoint* point, uint16_t op) {
  const int32_t room = freeBytes(path->writeBlock);
  if (room < 12) {
    IMG_PointBlock* next = IMG_PointBlock_Next(path->writeBlock);
    if (next == nullptr) return -1;
    path->writeBlock = next;
  }
  IMG_PointRecord* header = reinterpret_cast<IMG_PointRecord*>(path->writeBlock->writePointer);
  // A record that fills the block cannot be extended.
  path->openRun = room == 12 ? nullptr : header;
  return writeRecord(path, op, point, point != nullptr ? 1 : 0);
}

int32_t IMG_PointPath_MovePoint(IMG_PointPath* path, const IMG_FloatPoint* point) {
  return IMG_PointPath_StartRun(path, point, IMG_POINT_MOVE);
}

int32_t IMG_PointPath_StartLineRun(IMG_PointPath* path, const IMG_FloatPoint* point) {
  return IMG_PointPath_StartRun(path, point, IMG_POINT_LINE);
}

int32_t IMG_PointPath_AddPoint(IMG_PointPath* path, const IMG_FloatPoint* point) {
  const int32_t room = freeBytes(path->writeBlock);
  if (path->openRun == nullptr || room < 8) return IMG_PointPath_StartLineRun(path, point);
  path->openRun->count = static_cast<uint16_t>(path->openRun->count + 1);
  if (room == 8) path->openRun = nullptr;
  int32_t result = -1;
  writeBytes(path, 8, point, &result);
  return result;
}

int32_t IMG_Bezier_Flatten(const IMG_Bezier* curve, float flatness, IMG_PointPath* path,
                           int32_t flags) {
  return IMG_Bezier_FlattenForBox(curve, flatness, path, flags, nullptr);
}

int32_t IMG_Bezier_FlattenForBox(const IMG_Bezier* curve, float flatness, IMG_PointPath* path,
                                 int32_t flags, const double box[4]) {
  IMG_Bezier left;
  IMG_Bezier right;
  split(*curve, &left, &right);
  const int32_t started = (flags & 1) == 0 ? IMG_PointPath_MovePoint(path, &curve->start)
                                           : IMG_PointPath_StartLineRun(path, nullptr);
  if (started != 0) return -1;
  if (IMG_Bezier_FlattenHalf(left, flatness, path, 1, box) != 0) return -1;
  if (IMG_Bezier_FlattenHalf(right, flatness, path, 1, box) != 0) return -1;
  switch (flags & 6) {
    case 0:
      return IMG_PointPath_EndSubpath(path);
    case 2:
      return IMG_PointPath_CloseSubpath(path);
    default:
      return 0;
  }
}
