/*
 * Opens a plane set's planes and closes them again on every failure path. When the bulk close
 * fails, each active stream is closed one by one and the result is still -1.
 */
#include "EdgeSink2/Codec2/src/ES_Codec2Planes.h"

#include "EdgeSink2/src/ES_PlaneSet.h"

int32_t ES_Codec2_OpenPlanes(ES_PlaneSet* planes, int32_t active) {
  if (planes->ops.SetActive(planes, active) != 0) return -1;
  if (planes->ops.OpenAll(planes) != 0) {
    ES_Codec2_ClosePlanes(planes);
    return -1;
  }
  return 0;
}

int32_t ES_Codec2_ClosePlanes(ES_PlaneSet* planes) {
  if (planes->ops.CloseAll(planes) == 0) return 0;
  const int32_t active = planes->ops.Active(planes);
  for (int32_t i = 0; i < active; ++i) {
    ES_PlaneStream* stream = planes->ops.Get(planes, i);
    if (stream != nullptr) stream->ops.Close(stream);
  }
  return -1;
}
