/*
 * Fills the engine's table in HB_JobImagerLinks field order, so each IMG_Job_ operation must stay
 * at its field's position.
 */
#include "interface/HB_JobImagerLinks.h"

#include "Imager/src/IMG_Job.h"

const HB_JobImagerLinks HB_JOB_IMAGER_LINKS = {
    IMG_Job_StartJob,      IMG_Job_EndJob,   IMG_Job_StartPage,         IMG_Job_EndPage,
    IMG_Job_ShowPage,      IMG_Job_SetAxis,  IMG_Job_SetColorParameter, IMG_Job_SetDrawMode,
    IMG_Job_SetRopMode,    IMG_Job_SetSolidColor, IMG_Job_InitClip,     IMG_Job_DrawRectangle,
};
