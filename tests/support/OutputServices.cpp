/*
 * Builds an output-layer service context over one heap area and a private temporary directory, and
 * hooks a collector into the message sink for as long as a capture lives. The area is freed on a
 * failed construction and after the services are destroyed.
 */
#include "support/OutputServices.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/PK_MessageSink.h"
#include "services/SIF_MemPool.h"

OutputServices::OutputServices(size_t areaBytes) {
  // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up to
  // eight; the services are still given the unrounded size.
  area_ = std::aligned_alloc(8, (areaBytes + 7) / 8 * 8);
  if (area_ == nullptr) throw std::runtime_error("no memory for the output area");
  void* areas[1] = {area_};
  size_t sizes[1] = {areaBytes};
  services_ = SIF_Services_Create(areas, sizes, 1, directory_.path().c_str());
  if (services_ == nullptr) {
    std::free(area_);
    throw std::runtime_error("SIF_Services_Create failed");
  }
}

OutputServices::~OutputServices() {
  SIF_Services_Destroy(services_);
  std::free(area_);
}

int64_t OutputServices::bytesInUse() const {
  SIF_MemPoolStatistics record;
  SIF_MemPool_GetStatistics(services_->pool, &record);
  // Bytes taken minus the ring's free bytes are the bytes in use.
  return record.takenBytes - record.ring.freeBytes;
}

MessageCapture::MessageCapture() { PK_MessageSink_Attach(&MessageCapture::collect, this); }

// Detaching on destruction keeps the sink from calling collect on a capture that no longer exists.
MessageCapture::~MessageCapture() { PK_MessageSink_Attach(nullptr, nullptr); }

void MessageCapture::collect(void* argument, int, const char* text) {
  static_cast<MessageCapture*>(argument)->lines_.emplace_back(text);
}
