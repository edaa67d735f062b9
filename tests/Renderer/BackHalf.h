// The back half of the engine for end-to-end tests: primitives through the
// display-list generator, rendered by the renderer through the real
// distributor into an Omba page file (the edge-sink manager's Omba formatter
// and encoder, writing to a file), and the file decoded back with the engine's
// Omba decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "PageManager/src/PM_Generator.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "RendererAreas.h"
#include "support/DLSamplePages.h"
#include "support/OutputServices.h"

struct ES_PageOutput;
struct ES_Distributor;

// One job of the back half over fresh areas, at DL_SAMPLE_WIDTH x
// DL_SAMPLE_HEIGHT, in the given pixel format and tag mode. Without a colour
// block the colour object asks for no set-up. The generator's pages take the
// output kind of pageFormat (by default the pixel format): types 2 and 3 give
// RGB pages (output kind 0), which the renderer converts for pixel types 0, 1,
// 3 and 4.
class BackHalf {
 public:
  static constexpr int32_t kWidth = DL_SAMPLE_WIDTH;
  static constexpr int32_t kHeight = DL_SAMPLE_HEIGHT;

  explicit BackHalf(const ES_PixelFormat& format = {2, 4, 2, 0}, int32_t tagMode = 255,
                    const std::vector<uint8_t>* colourBlock = nullptr,
                    const ES_PixelFormat* pageFormat = nullptr);
  ~BackHalf();
  BackHalf(const BackHalf&) = delete;
  BackHalf& operator=(const BackHalf&) = delete;

  bool ready() const;
  int32_t StartJob();
  int32_t EndJob();

  // One page: drawn by `draw` into the generator, rendered, released. The
  // renderer's result.
  int32_t Page(const std::function<void(PM_Generator*)>& draw);

  // The pages of the file, decoded with the engine's Omba decoder; each pixel
  // packed from its bytes by `pack` (by default 0x00RRGGBB from the first three
  // bytes of a 4-byte pixel in the order red, green, blue).
  std::vector<TestBitmap> Decode(
      const std::function<uint32_t(const uint8_t*)>& pack = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
      });

  ES_EdgeSink2Mgr* manager() const { return manager_; }
  RND_Renderer* renderer() const { return renderer_; }
  RND_CstParameter* colour() const { return colour_; }
  const ImagingAreas& imaging() const { return imaging_; }

 private:
  ES_PixelFormat format_;
  int32_t tagMode_;
  int32_t formatWords_[4];
  TestDirectory directory_;
  ImagingAreas imaging_;
  OutputServices output_;
  RND_CstParameter* colour_ = nullptr;
  RND_Renderer* renderer_ = nullptr;
  std::string path_;
  int32_t fd_ = -1;
  ES_PageOutput* pageOutput_ = nullptr;
  ES_EdgeSink2Mgr* manager_ = nullptr;
  ES_Distributor* distributor_ = nullptr;
  PM_Generator* generator_ = nullptr;
};
