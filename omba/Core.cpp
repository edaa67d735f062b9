/*
 * Makes the core's own copy of the parameter block with the caller's allocator, starts its unit
 * size equal to the pixel group size and normalizes it; after any failure the error is reported
 * and info_ stays null. Buffer sizes are counted in units.
 */
#include "omba/Core.h"

#include "omba/Errors.h"

namespace omba {

Core::Core(const Info& info) : info_(nullptr), line_(0), own_status_(), allocator_(info.allocator) {
  Info* copy = create_with<Info>(allocator_, info);
  if (copy == nullptr) {
    report(info.status, ERR_CORE_ALLOC);
    return;
  }
  if (copy->status == nullptr) copy->status = &own_status_;
  copy->group_bytes = copy->pixel_group_bytes();
  copy->unit_bytes = copy->group_bytes;
  if (copy->normalize_omba_info() != 0) {
    report(copy->status, ERR_CORE_ALLOC);
    free_with(allocator_, copy);
    return;
  }
  info_ = copy;
}

Core::~Core() {
  if (info_ != nullptr) free_with(allocator_, info_);
  info_ = nullptr;
}

void Core::buffer_sizes() {
  const int unit = info_->unit_bytes;
  info_->buffer_sizes[BUF_LEFT_MARGIN] = 32 * unit;
  info_->buffer_sizes[BUF_GAP] = 35 * unit;
  info_->buffer_sizes[BUF_RAW_PIXEL] = info_->raw_pixel_bytes();
  info_->buffer_sizes[BUF_RAW_LINE] = info_->raw_line_bytes();
  info_->buffer_sizes[BUF_CODE] = CODE_BUFFER_DEFAULT;
}

int64_t Core::granule(int64_t size, int granularity) {
  if (granularity <= 1) return size;
  // Rounds up to a multiple of the granularity: size 10 at granularity 8 gives (10 + 7) / 8 * 8 =
  // 16. A granularity of 0 or 1 returns the size unchanged.
  return (size + granularity - 1) / granularity * granularity;
}

}  // namespace omba
