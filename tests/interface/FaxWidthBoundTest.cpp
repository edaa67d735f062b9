// The fax width choice reads table 108 only for paper codes the table has
// (0-255); a code past it is chosen from the page extent like the custom size.
#include <gtest/gtest.h>

#include <vector>

#include "interface/HB_JobContext.h"
#include "interface/HB_JobPage.h"

namespace {

// Exactly 256 entries, so that a read past the last one shows under the sanitizer.
std::vector<int32_t>* faxTable = nullptr;

void* table108(int32_t type, int32_t number) {
  return type == 108 && number == 0 ? faxTable->data() : nullptr;
}

TEST(FaxWidthBound, CodesPastTheTableAreChosenFromThePage) {
  std::vector<int32_t> table(256 * 3, 0);
  table[3 * 2 + 1] = 1728;
  table[3 * 5 + 1] = 2432;
  table[3 * 10 + 1] = 2048;
  table[3 * 200] = 4;  // a listed code
  table[3 * 200 + 1] = 1800;
  table[3 * 255] = 255;  // the custom size: automatic
  faxTable = &table;
  HB_JobContext context{};
  context.resourceGetBuffer = table108;
  context.outputResolutionX = context.outputResolutionY = 200;
  context.pageWidth = 2000;
  context.pageHeight = 3000;
  struct Case {
    uint16_t paper;
    int32_t code, width;
  };
  for (const Case c : {Case{200, 4, 1800}, Case{255, 10, 2048}, Case{256, 10, 2048},
                       Case{65535, 10, 2048}}) {
    context.paperCode = c.paper;
    const HB_FaxWidth w = HB_Job_SelectFaxWidth(&context);
    EXPECT_EQ(w.code, c.code) << c.paper;
    EXPECT_EQ(w.lineWidth, c.width) << c.paper;
  }
  faxTable = nullptr;
}

}  // namespace
