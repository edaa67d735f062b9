#include "interface/HB_JobImagerLinks.h"

// The Imager job's operations are not part of the engine yet.
const HB_JobImagerLinks HB_JOB_IMAGER_LINKS = {
    nullptr,  // StartJob
    nullptr,  // EndJob
    nullptr,  // StartPage
    nullptr,  // EndPage
    nullptr,  // ShowPage
    nullptr,  // SetAxis
    nullptr,  // SetColorParameter
    nullptr,  // SetDrawMode
    nullptr,  // SetRopMode
    nullptr,  // SetSolidColor
    nullptr,  // InitClip
    nullptr,  // DrawRectangle
};
