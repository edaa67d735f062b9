/*
 * Builds a job's fax line from the entry that HB_Job_SelectFaxWidth picks, swapping the output
 * resolutions when that entry asks for rotation.
 */
#include "devices/src/SIF_FaxLine.h"

#include "interface/HB_JobContext.h"
#include "interface/HB_JobPage.h"

SIF_FaxLine SIF_FaxLine_Select(HB_JobContext* job) {
  const HB_FaxWidth table = HB_Job_SelectFaxWidth(job);
  SIF_FaxLine fax{};
  fax.paperCode = table.code;
  fax.resolutionX = job->outputResolutionX;
  fax.resolutionY = job->outputResolutionY;
  // The swap comes first so that the width and the cut both use the rotated axes.
  if (table.rotate != 0) {
    fax.resolutionX = job->outputResolutionY;
    fax.resolutionY = job->outputResolutionX;
  }
  // For example, an X resolution of 400 and a table width of 1000 give 400 x 1000 / 200 = 2000
  // pixels.
  fax.width = fax.resolutionX * table.lineWidth / SIF_FAX_TABLE_RESOLUTION;
  // 8 x R2 / 25.4 = 80 x R2 / 254, truncated.
  fax.cut = 80 * fax.resolutionY / 254;
  return fax;
}
