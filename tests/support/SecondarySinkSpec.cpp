/*
 * Zero-fills an ES_SinkSpec, then sets codec 1, formatter 0 and the header's two pixel formats and
 * tag modes.
 */
#include "support/SecondarySinkSpec.h"

ES_SinkSpec SecondarySinkSpec_Make() {
  ES_SinkSpec spec = {};
  spec.formatterId = 0;
  spec.option = 0;
  spec.codecId = 1;
  spec.codecParameter = 0;
  spec.descriptor1 = {8, SECONDARY_INK_TAG_MODE, SECONDARY_INK_FORMAT};
  spec.descriptor0 = {8, SECONDARY_RGB_TAG_MODE, SECONDARY_RGB_FORMAT};
  spec.jobContext = nullptr;
  spec.last = 0;
  return spec;
}
