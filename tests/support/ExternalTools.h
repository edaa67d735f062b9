// Outside programs the tests use as oracles (qpdf, poppler, netpbm,
// Ghostscript), run through the shell, and the pictures they write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Runs a command; its standard output, and its exit status in status.
std::string RunCommand(const std::string& command, int* status);

// Whether every program named is on the path.
bool HaveCommands(const std::vector<std::string>& names);

// The raster bytes of a binary netpbm file of the given kind (4: PBM, rows of
// packed bits, 1 black; 6: PPM, maxval 255); empty when it is not one.
std::vector<uint8_t> NetpbmRaster(const std::vector<uint8_t>& file, int kind, int* width,
                                  int* height);
// The pixel bytes of a binary PPM (P6, maxval 255); empty when it is not one.
std::vector<uint8_t> PpmPixels(const std::vector<uint8_t>& file, int* width, int* height);

// One image of `pdfimages -list`: its page, number, type, size, colour space,
// components and bits per component, and the pixels per inch it shows across
// and down its page (0 when the list has no such columns).
struct PdfImageEntry {
  int page = 0, number = 0, width = 0, height = 0, components = 0, bits = 0;
  int xPpi = 0, yPpi = 0;
  std::string type, colour;
};
// The images pdfimages lists in a PDF; its exit status in status and what it
// printed in listing.
std::vector<PdfImageEntry> PdfImageList(const std::string& pdf, int* status, std::string* listing);

// The size in points of each of the first `pages` pages of a PDF, as
// `pdfinfo -f 1 -l pages` prints it: {width, height}, page 1 first; its exit
// status in status and what it printed in listing.
std::vector<std::pair<double, double>> PdfPageSizes(const std::string& pdf, int pages, int* status,
                                                    std::string* listing);
