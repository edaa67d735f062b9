#include "devices/src/SIF_ES_Recompressor.h"

#include <cstdint>
#include <limits>

#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneStream.h"
#include "omba/Compressor.h"
#include "services/SIF_Services.h"

namespace {

// The levels the compressor's candidates code at, by level index.
constexpr int kLevels[SIF_RECOMPRESSOR_CANDIDATES] = {32, 58, 106, 182};
// The compressor sees the page as pixels of four 8-bit components.
constexpr int kComponents = 4;
constexpr int kVariant = 2;  // five code streams

int32_t nothing(SIF_ES_Recompressor*) { return 0; }

// Gives the work block back to the pool.
void dropWork(SIF_ES_Recompressor* r) {
  if (r->workBase != nullptr) SIF_Services_Free(r->services, r->workBase);
  r->workBase = nullptr;
  r->workNext = nullptr;
  r->workLeft = 0;
}

// The size of the work block for a page of the stored width.
size_t workBytes(int32_t width) {
  return Omba_Compressor_GetWorkSize(width, kComponents, kVariant) + SIF_RECOMPRESSOR_SPARE_BYTES;
}

// Makes the whole work block free again, from its first 8-byte boundary.
void rewindWork(SIF_ES_Recompressor* r) {
  if (r->workBase == nullptr) return;
  const size_t bytes = workBytes(r->width);
  const size_t skip = (8 - reinterpret_cast<uintptr_t>(r->workBase) % 8) % 8;
  r->workNext = r->workBase + skip;
  r->workLeft = bytes > skip ? bytes - skip : 0;
}

int32_t release(SIF_ES_Recompressor* r) {
  if (r == nullptr) return 0;
  dropWork(r);
  return 0;
}

int32_t destroy(SIF_ES_Recompressor* r) {
  if (r == nullptr) return 0;
  Omba_Compressor_Destroy(r->compressor);
  r->compressor = nullptr;
  dropWork(r);
  SIF_Services_Free(r->services, r);
  return 0;
}

int readPlane(uint8_t** destination, int count, void* context) {
  auto* handle = static_cast<SIF_ES_RecompressorHandle*>(context);
  if (handle == nullptr || handle->stream == nullptr || destination == nullptr) return -1;
  const int64_t moved = handle->stream->ops.Transfer(handle->stream, *destination, count);
  return moved < 0 || moved > count ? -1 : static_cast<int>(moved);
}

int writePlane(const uint8_t* data, int count, void* context) {
  auto* handle = static_cast<SIF_ES_RecompressorHandle*>(context);
  if (handle == nullptr || handle->stream == nullptr) return -1;
  // The write stream only reads the bytes.
  const int64_t moved =
      handle->stream->ops.Transfer(handle->stream, const_cast<uint8_t*>(data), count);
  return moved < 0 || moved > count ? -1 : static_cast<int>(moved);
}

// Points the handles at the streams of the current sets (NULL past the active
// ones).
void bindHandles(SIF_ES_Recompressor* r) {
  for (int32_t i = 0; i < SIF_RECOMPRESSOR_PLANES; ++i) {
    r->readHandles[i].stream = r->currentRead->ops.Get(r->currentRead, i);
    r->writeHandles[i].stream = r->currentWrite->ops.Get(r->currentWrite, i);
  }
}

// Closes every active stream of the set, whether or not it is open.
void closeSet(ES_PlaneSet* set) {
  const int32_t active = set->ops.Active(set);
  for (int32_t i = 0; i < active; ++i) {
    ES_PlaneStream* stream = set->ops.Get(set, i);
    if (stream != nullptr) stream->ops.Close(stream);
  }
}

// Gives the read set as many active streams as write set A and opens it: 0, or
// -1 (nothing left open).
int32_t openRead(SIF_ES_Recompressor* r, ES_PlaneSet* read) {
  if (read->ops.SetActive(read, r->writeA->ops.Active(r->writeA)) != 0) return -1;
  if (read->ops.OpenAll(read) != 0) {
    closeSet(read);
    return -1;
  }
  return 0;
}

// Gives the write set as many active streams as the read set and opens it
// (new, empty files): 0, or -1 (nothing left open).
int32_t openWrite(ES_PlaneSet* write, ES_PlaneSet* read) {
  if (write->ops.SetActive(write, read->ops.Active(read)) != 0) return -1;
  if (write->ops.OpenAll(write) != 0) {
    closeSet(write);
    return -1;
  }
  return 0;
}

// The sum of the current read set's plane sizes into r->total: 0, or -1 for
// more than five planes or a size that cannot be had.
int32_t measure(SIF_ES_Recompressor* r) {
  ES_PlaneSet* read = r->currentRead;
  const int32_t active = read->ops.Active(read);
  r->total = 0;
  if (active > SIF_RECOMPRESSOR_PLANES) return -1;
  int64_t sizes[SIF_RECOMPRESSOR_PLANES] = {};
  if (read->ops.Sizes(read, sizes) != 0) return -1;
  for (int32_t i = 0; i < active; ++i) r->total += sizes[i];
  return 0;
}

int32_t pass(SIF_ES_Recompressor* r) {
  return Omba_Compressor_EncodePass(r->compressor, readPlane, r->readTable, writePlane,
                                    r->writeTable, 0);
}

bool failed(int32_t status) { return status == -1 || status == -2; }

// Runs the compressor's passes over the opened sets (read A into write B,
// then, when still over the target, read B into write A). The result names
// the pair that holds a whole page: 0 sets A, 1 sets B; -1 when no compressor
// can be made. On return the current sets are those to close.
int32_t recompress(SIF_ES_Recompressor* r) {
  // The compressor of an earlier page is gone: its memory is taken again.
  rewindWork(r);
  r->compressor = Omba_Compressor_Create(r->width, r->height, kComponents, r->total, kVariant,
                                         SIF_ES_Recompressor_Allocate, r, SIF_ES_Recompressor_Free,
                                         r);
  if (r->compressor == nullptr) return -1;
  Omba_Compressor_SetDecodeLines(r->compressor, r->height);
  const double ratio = static_cast<double>(r->width) * static_cast<double>(r->height) *
                       kComponents / static_cast<double>(r->budget);
  Omba_Compressor_SetRatio(r->compressor, ratio, ratio);

  // First pass: four candidates side by side until one level is chosen; what
  // it wrote to B is of no use. A failed pass leaves A as stored.
  if (failed(pass(r))) return 0;
  const int32_t index = Omba_Compressor_GetLevelIndex(r->compressor);
  if (index < 0 || index >= SIF_RECOMPRESSOR_CANDIDATES) return 0;
  Omba_Compressor_SetLevel(r->compressor, kLevels[index]);

  // Second pass at the chosen level, from A into B again.
  closeSet(r->currentRead);
  closeSet(r->currentWrite);
  r->currentWrite->ops.OpenAll(r->currentWrite);
  r->currentRead->ops.OpenAll(r->currentRead);
  const int32_t second = pass(r);
  if (second != -4) return second == 0 ? 1 : 0;

  // Still over the target: B holds a whole, smaller page. The third pass
  // codes B into A at a raised level; until A is opened for writing the
  // stored page is still there. No level beyond the rate controller's range:
  // B is sent as it is.
  closeSet(r->currentRead);
  closeSet(r->currentWrite);
  if (Omba_Compressor_AdjustThreshold(r->compressor) != 0) return 1;
  r->currentRead = r->readB;
  r->currentWrite = r->writeA;
  if (openRead(r, r->currentRead) != 0) {
    r->currentRead = r->readA;
    r->currentWrite = r->writeB;
    return 0;
  }
  if (openWrite(r->currentWrite, r->currentRead) != 0) return 1;
  bindHandles(r);
  if (measure(r) != 0) return 1;
  return failed(pass(r)) ? 1 : 0;
}

}  // namespace

void* SIF_ES_Recompressor_Allocate(size_t bytes, void* user) {
  auto* r = static_cast<SIF_ES_Recompressor*>(user);
  if (r == nullptr || r->workNext == nullptr) return nullptr;
  if (bytes > std::numeric_limits<size_t>::max() - 7) return nullptr;
  const size_t rounded = (bytes + 7) / 8 * 8;
  if (rounded > r->workLeft) return nullptr;
  void* memory = r->workNext;
  r->workNext += rounded;
  r->workLeft -= rounded;
  return memory;
}

void SIF_ES_Recompressor_Free(void*, void*) {}

void SIF_ES_Recompressor_Attach(SIF_ES_Recompressor* r) {
  if (r == nullptr) return;
  r->ops = {nothing, SIF_ES_Recompressor_Setup, nothing, SIF_ES_Recompressor_ProcessPage,
            release, destroy};
}

SIF_ES_Recompressor* SIF_ES_Recompressor_Create(SIF_Services* services, ES_PlaneSet* writeA,
                                                ES_PlaneSet* readA, ES_PlaneSet* writeB,
                                                ES_PlaneSet* readB) {
  if (services == nullptr || writeA == nullptr || readA == nullptr || writeB == nullptr ||
      readB == nullptr)
    return nullptr;
  auto* r = static_cast<SIF_ES_Recompressor*>(
      SIF_Services_Alloc(services, sizeof(SIF_ES_Recompressor)));
  if (r == nullptr) return nullptr;
  *r = SIF_ES_Recompressor{};
  r->services = services;
  r->writeA = writeA;
  r->readA = readA;
  r->writeB = writeB;
  r->readB = readB;
  r->currentRead = readA;
  r->currentWrite = writeB;
  for (int32_t i = 0; i < SIF_RECOMPRESSOR_PLANES; ++i) {
    r->readHandles[i] = {nullptr, i};
    r->writeHandles[i] = {nullptr, i};
    r->readTable[i] = &r->readHandles[i];
    for (int32_t c = 0; c < SIF_RECOMPRESSOR_CANDIDATES; ++c)
      r->writeTable[c * SIF_RECOMPRESSOR_PLANES + i] = &r->writeHandles[i];
  }
  SIF_ES_Recompressor_Attach(r);
  return r;
}

int32_t SIF_ES_Recompressor_Setup(SIF_ES_Recompressor* r, int32_t width, int32_t height,
                                  int32_t bits, int32_t planes, const int64_t* budget) {
  if (r == nullptr) return -1;
  // A block still held (a page that ended without Release) goes back first.
  dropWork(r);
  if (budget == nullptr || width < 1 || height < 1 || width > (1 << 24)) return -1;
  r->width = width;
  r->height = height;
  r->bits = bits;
  r->planes = planes;
  r->budget = *budget;
  if (Omba_Compressor_GetWorkSize(width, kComponents, kVariant) == 0) return -1;
  r->workBase = static_cast<uint8_t*>(SIF_Services_Alloc(r->services, workBytes(width)));
  if (r->workBase == nullptr) return -1;
  rewindWork(r);
  return 0;
}

int32_t SIF_ES_Recompressor_ProcessPage(SIF_ES_Recompressor* r, ES_PlaneSet* read,
                                        ES_PlaneSet* write, int32_t) {
  if (r == nullptr || read == nullptr || write == nullptr) return -1;
  r->currentRead = read;
  r->currentWrite = write;
  r->total = 0;
  // The compressor codes five-plane pages of 8-bit components only; any other
  // page, and a page without a budget, is sent as stored.
  if (r->bits != 8 || r->planes != SIF_RECOMPRESSOR_PLANES || r->budget <= 0) return 0;

  if (openRead(r, read) != 0) return -1;
  if (openWrite(write, read) != 0) {
    closeSet(read);
    return -1;
  }
  bindHandles(r);
  int32_t result = measure(r);
  if (result == 0 && r->total >= r->budget &&
      read->ops.Active(read) == SIF_RECOMPRESSOR_PLANES) {
    result = recompress(r);
    Omba_Compressor_Destroy(r->compressor);
    r->compressor = nullptr;
  }
  closeSet(r->currentRead);
  closeSet(r->currentWrite);
  return result;
}
