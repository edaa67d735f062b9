// Opening and closing the planes of a second-generation codec's write set, so
// that no path leaves a plane open.
#pragma once

#include <cstdint>

struct ES_PlaneSet;

// Makes `active` planes active and opens them. 0, or -1 with every plane
// closed again.
int32_t ES_Codec2_OpenPlanes(ES_PlaneSet* planes, int32_t active);
// Closes every active plane, also after one close failed. 0, or -1.
int32_t ES_Codec2_ClosePlanes(ES_PlaneSet* planes);
