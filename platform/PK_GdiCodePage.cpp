// Byte codes of a font's character set into UTF-16 units, through iconv.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/PK_Gdi.h"

namespace {

struct CodePageOf {
  uint8_t charSet;
  int32_t codePage;
};

constexpr CodePageOf kCodePages[] = {
    {PK_ANSI_CHARSET, 1252},        {PK_DEFAULT_CHARSET, 1252},    {PK_SHIFTJIS_CHARSET, 932},
    {PK_HANGUL_CHARSET, 949},       {PK_GB2312_CHARSET, 936},      {PK_CHINESEBIG5_CHARSET, 950},
    {161, 1253} /* Greek */,        {162, 1254} /* Turkish */,     {163, 1258} /* Vietnamese */,
    {177, 1255} /* Hebrew */,       {178, 1256} /* Arabic */,      {186, 1257} /* Baltic */,
    {204, 1251} /* Russian */,      {222, 874} /* Thai */,         {238, 1250} /* East Europe */,
};

bool isDoubleByte(int32_t codePage) {
  return codePage == 932 || codePage == 949 || codePage == 936 || codePage == 950;
}

constexpr uint16_t kReplacement = 0xFFFD;

// One character (one or two bytes) through the open converter; kReplacement
// when the bytes make no character.
uint16_t convertOne(iconv_t cd, const uint8_t* bytes, size_t count) {
  char in[2] = {static_cast<char>(bytes[0]), count > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = count;
  size_t outLeft = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  size_t written = sizeof(out) - outLeft;
  // Exactly one UTF-16 unit (characters outside the basic plane do not occur in
  // these code pages) from all of the bytes.
  if (r == static_cast<size_t>(-1) || inLeft != 0 || written != 2) return kReplacement;
  return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) |
                               static_cast<uint8_t>(out[1]) << 8);
}

// The converters from the code pages into UTF-16LE, each opened the first
// time it is needed and kept until the library is unloaded (opening one
// loads and parses the code page's tables). A converter keeps state while it
// converts: one decode at a time uses them.
class Converters {
 public:
  Converters() {
    for (iconv_t& cd : open_) cd = kNone;
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (iconv_t cd : open_)
      if (cd != kNone && cd != kFailed) iconv_close(cd);
  }
  // The converter of a code page, or kFailed when iconv has none.
  iconv_t of(int32_t codePage) {
    size_t slot = 0;
    while (slot < kSlots && codePages_[slot] != codePage && codePages_[slot] != 0) ++slot;
    if (slot == kSlots) return kFailed;  // more code pages than the table holds
    if (codePages_[slot] == 0) {
      char name[16];
      std::snprintf(name, sizeof(name), "CP%d", static_cast<int>(codePage));
      codePages_[slot] = codePage;
      open_[slot] = iconv_open("UTF-16LE", name);
    }
    return open_[slot];
  }
  static inline const iconv_t kNone = nullptr;
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

 private:
  static constexpr size_t kSlots = sizeof(kCodePages) / sizeof(kCodePages[0]);
  int32_t codePages_[kSlots] = {};
  iconv_t open_[kSlots];
};

}  // namespace

int32_t PK_Gdi_CodePage(uint8_t charSet) {
  if (charSet == PK_SYMBOL_CHARSET) return 0;
  for (const CodePageOf& c : kCodePages)
    if (c.charSet == charSet) return c.codePage;
  return 1252;
}

int32_t PK_Gdi_IsLeadByte(uint8_t charSet, uint8_t byte) {
  switch (PK_Gdi_CodePage(charSet)) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 949:
    case 936:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return 0;
  }
}

int32_t PK_Gdi_Decode(uint8_t charSet, const uint8_t* bytes, int32_t count, uint16_t* units,
                      int32_t capacity) {
  if (bytes == nullptr || units == nullptr || count <= 0 || capacity <= 0) return 0;
  int32_t codePage = PK_Gdi_CodePage(charSet);
  int32_t written = 0;
  if (codePage == 0) {
    for (int32_t i = 0; i < count && written < capacity; ++i)
      units[written++] = static_cast<uint16_t>(0xF000 | bytes[i]);
    return written;
  }
  static Converters converters;
  static std::mutex lock;
  std::unique_lock<std::mutex> held(lock, std::defer_lock);
  iconv_t cd = Converters::kNone;  // opened at the first byte outside ASCII
  bool wide = isDoubleByte(codePage);
  for (int32_t i = 0; i < count && written < capacity;) {
    size_t n = wide && i + 1 < count && PK_Gdi_IsLeadByte(charSet, bytes[i]) ? 2 : 1;
    if (bytes[i] < 0x80 && n == 1) {
      units[written++] = bytes[i];  // every one of these code pages keeps ASCII
    } else {
      if (cd == Converters::kNone) {
        held.lock();
        cd = converters.of(codePage);
      }
      units[written++] = cd != Converters::kFailed ? convertOne(cd, bytes + i, n) : kReplacement;
    }
    i += static_cast<int32_t>(n);
  }
  return written;
}
