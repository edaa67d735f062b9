/*
 * Runs outside programs through the shell and reads back what they print. RunCommand gathers a
 * command's whole standard output and its exit status. HaveCommands, PdfImageList and PdfPageSizes
 * are built on RunCommand, and the last two scan each printed line with sscanf. NetpbmRaster works
 * on file bytes already in memory: it walks the netpbm header field by field and returns the
 * raster bytes that follow it.
 */
#include "support/ExternalTools.h"

#include <cctype>
#include <cstdio>

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // When popen itself fails, the caller gets status -1 and empty output, and pclose is never
  // called.
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

bool HaveCommands(const std::vector<std::string>& names) {
  // Starting from true lets an empty list succeed and lets every name be joined with &&. The first
  // missing program stops the chain with a non-zero status.
  std::string command = "true";
  for (const std::string& name : names) command += " && command -v " + name;
  int status = 0;
  RunCommand(command + " >/dev/null 2>&1", &status);
  return status == 0;
}

std::vector<uint8_t> NetpbmRaster(const std::vector<uint8_t>& file, int kind, int* width,
                                  int* height) {
  const std::string text(file.begin(), file.end());
  const std::string magic = "P" + std::to_string(kind);
  // The fields are the kind, then width, height and (except for PBM) maxval. For example, "P6\n#
  // c\n3 2\n255\n" gives {6, 3, 2, 255}, and at stops on the newline after 255.
  const size_t count = kind == 4 ? 3 : 4;  // a PBM has no maxval
  size_t at = 0;
  std::vector<long> fields;
  while (fields.size() < count && at < text.size()) {
    while (at < text.size() && (isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
      // A comment runs from # to the end of its line; the newline is then skipped as white space
      // on the next pass.
      if (text[at] == '#')
        while (at < text.size() && text[at] != '\n') ++at;
      else
        ++at;
    }
    if (fields.empty()) {
      if (text.compare(at, 2, magic) != 0) return {};
      fields.push_back(kind);
      at += 2;
      continue;
    }
    size_t end = at;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at) return {};
    fields.push_back(std::stol(text.substr(at, end - at)));
    at = end;
  }
  if (fields.size() < count || at >= text.size()) return {};
  *width = static_cast<int>(fields[1]);
  *height = static_cast<int>(fields[2]);
  ++at;  // the one white-space byte after the header's last number
  return std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.end());
}

std::vector<uint8_t> PpmPixels(const std::vector<uint8_t>& file, int* width, int* height) {
  return NetpbmRaster(file, 6, width, height);
}

std::vector<PdfImageEntry> PdfImageList(const std::string& pdf, int* status, std::string* listing) {
  *listing = RunCommand("pdfimages -list " + pdf + " 2>&1", status);
  std::vector<PdfImageEntry> images;
  const std::string& list = *listing;
  size_t start = 0;
  for (size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
    PdfImageEntry e;
    char type[32], colour[32], encoding[32], interpolate[32];
    int object = 0, generation = 0;
    const int read =
        std::sscanf(list.c_str() + start, "%d %d %31s %d %d %31s %d %d %31s %31s %d %d %d %d",
                    &e.page, &e.number, type, &e.width, &e.height, colour, &e.components, &e.bits,
                    encoding, interpolate, &object, &generation, &e.xPpi, &e.yPpi);
    // Lines with fewer than eight numbers are skipped, such as the column titles and the dashed
    // rule, where the first %d already fails.
    if (read < 8) continue;
    // With fewer than 14 fields the list has no ppi columns, so both values are set to 0, even
    // when sscanf filled xPpi.
    if (read < 14) e.xPpi = e.yPpi = 0;
    e.type = type;
    e.colour = colour;
    images.push_back(e);
  }
  return images;
}

std::vector<std::pair<double, double>> PdfPageSizes(const std::string& pdf, int pages, int* status,
                                                    std::string* listing) {
  *listing = RunCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " " + pdf + " 2>&1", status);
  std::vector<std::pair<double, double>> sizes;
  const std::string& info = *listing;
  for (size_t start = 0, end; (end = info.find('\n', start)) != std::string::npos;
       start = end + 1) {
    int page = 0;
    double width = 0, height = 0;
    // A line is kept only when it gives the page that comes next, so sizes hold an unbroken run
    // from page 1.
    if (std::sscanf(info.c_str() + start, "Page %d size: %lf x %lf pts", &page, &width, &height) ==
            3 &&
        page == static_cast<int>(sizes.size()) + 1)
      sizes.emplace_back(width, height);
  }
  return sizes;
}
