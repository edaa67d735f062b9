/*
 * Delivers a page's plane files by moving each active plane's file, located through its read
 * stream's path option, to a name built from the base name, that plane's suffix and extension. A
 * plain rename is tried first. Across file systems the file is copied to a temporary name beside
 * the target and then renamed over it. The base name is owned by the record, while the suffix and
 * extension tables are only referenced.
 */
#include "EdgeSink2/src/ES_PlaneRenameOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "EdgeSink2/src/ES_PlaneSet.h"
#include "platform/PK_File.h"
#include "services/SIF_Services.h"

namespace {

// Attempts at a free name for the copy made beside the target.
constexpr int32_t COPY_NAME_ATTEMPTS = 16;
constexpr int32_t COPY_NAME_LETTERS = 8;
constexpr size_t COPY_CHUNK = 8192;

ES_PlaneRenameOutput* self(ES_PageOutput* output) {
  return reinterpret_cast<ES_PlaneRenameOutput*>(output);
}

// Appends text at name + *length; false when it does not fit with its zero.
bool append(char* name, size_t* length, const char* text) {
  size_t n = text != nullptr ? strlen(text) : 0;
  // Room must remain for the text and its zero. With a length of 250, a 9-character text fits (new
  // length 259, zero at index 259), but a 10-character text is refused.
  if (n >= static_cast<size_t>(ES_PLANENAME_BYTES) - *length) return false;
  if (n > 0) memcpy(name + *length, text, n);
  *length += n;
  name[*length] = '\0';
  return true;
}

// Loops because write may store fewer bytes than asked. EINTR retries the call, while an error or
// a zero result gives false.
bool writeAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t put = write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Copies source into a new file beside target, then renames that over target,
// so that target is replaced whole or not at all; the source is removed after.
// For a rename across file systems. 0, or -1 (target untouched).
int32_t copyAcross(const char* source, const char* target) {
  int in;
  do {
    in = open(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return -1;
  }
  // The target comes from BuildName, so it has at most 259 characters. The target plus '.', 8
  // letters and the zero then needs at most 269 of these 270 bytes.
  char temp[ES_PLANENAME_BYTES + 2 + COPY_NAME_LETTERS];
  size_t length = strlen(target);
  int out = -1;
  // Only a name that already exists leads to another attempt, up to 16 in all. Any other creation
  // error stops the search at once.
  for (int32_t attempt = 0; attempt < COPY_NAME_ATTEMPTS && out < 0; ++attempt) {
    memcpy(temp, target, length);
    temp[length] = '.';
    PK_Random_Letters(temp + length + 1, COPY_NAME_LETTERS);
    temp[length + 1 + COPY_NAME_LETTERS] = '\0';
    out = PK_File_CreateExclusive(temp);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    close(in);
    return -1;
  }
  // The copy takes the source's permission bits, so the delivered file keeps the mode the plane
  // file was created with.
  bool ok = fchmod(out, st.st_mode & 0777) == 0;
  uint8_t chunk[COPY_CHUNK];
  while (ok) {
    ssize_t got = read(in, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = writeAll(out, chunk, static_cast<size_t>(got));
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok || rename(temp, target) != 0) {
    unlink(temp);
    return -1;
  }
  // The page is delivered; a source left behind is rewritten by the next page.
  unlink(source);
  return 0;
}

// Moves the plane file at source to target, replacing a file of that name at
// once (never removing it first); across file systems by a copy.
int32_t movePlane(const char* source, const char* target) {
  // A rename replaces an existing target in one step. Only EXDEV (the two paths are on different
  // file systems) falls back to a copy; every other error is -1.
  if (rename(source, target) == 0) return 0;
  if (errno == EXDEV) return copyAcross(source, target);
  return -1;
}

int32_t renameOutputPlanes(ES_PageOutput* base, ES_PlaneSet* readSet) {
  ES_PlaneRenameOutput* output = self(base);
  if (readSet == nullptr) return -1;
  int32_t planes = readSet->ops.Active(readSet);
  // Planes are moved in index order and the first failure returns -1. Planes already moved stay at
  // their final names.
  for (int32_t i = 0; i < planes; ++i) {
    ES_PlaneStream* stream = readSet->ops.Get(readSet, i);
    if (stream == nullptr) return -1;
    const char* path = nullptr;
    if (stream->ops.Option(stream, ES_PLANESTREAM_OPTION_PATH, &path) != 0 || path == nullptr)
      return -1;
    char name[ES_PLANENAME_BYTES];
    if (ES_PlaneRenameOutput_BuildName(output, i, name) != 0) return -1;
    if (movePlane(path, name) != 0) return -1;
  }
  return 0;
}

// Makes text the base name; -1 (base name none) when memory runs out.
int32_t setBaseName(ES_PlaneRenameOutput* output, const char* text) {
  SIF_Services_Free(output->head.services, output->baseName);
  output->baseName = nullptr;
  if (text == nullptr) return -1;
  size_t length = strlen(text);
  output->baseName = static_cast<char*>(SIF_Services_Alloc(output->head.services, length + 1));
  if (output->baseName == nullptr) return -1;
  memcpy(output->baseName, text, length + 1);
  return 0;
}

int32_t renameOption(ES_PageOutput* base, int32_t which, const ES_PageOutputArgs* args) {
  ES_PlaneRenameOutput* output = self(base);
  if (args == nullptr) return -1;
  switch (which) {
    case ES_PAGEOUTPUT_SET_HANDLE:
      return ES_PageOutputHead_SetHandle(&output->head, args);
    case ES_PAGEOUTPUT_WRITE:
      return ES_PageOutputHead_Write(&output->head, args);
    case ES_PAGEOUTPUT_SET_BASENAME:
      return setBaseName(output, static_cast<const char*>(args->word[0].pointer));
    case ES_PAGEOUTPUT_SET_NAMES:
      // The table pointers are stored as given, not copied. BuildName later reads entry i from
      // each, so the tables must stay valid and hold an entry for every plane index delivered.
      output->suffixes = static_cast<const char* const*>(args->word[0].pointer);
      output->extensions = static_cast<const char* const*>(args->word[1].pointer);
      return 0;
    default:
      return -1;
  }
}

// Frees only the base name copy and the record; plane files and the name tables are left alone.
int32_t renameDestroy(ES_PageOutput* base) {
  ES_PlaneRenameOutput* output = self(base);
  SIF_Services* services = output->head.services;
  SIF_Services_Free(services, output->baseName);
  SIF_Services_Free(services, output);
  return 0;
}

constexpr ES_PageOutputOps OPS = {
    ES_PageOutputHead_GetWriteCallback, ES_PageOutputHead_GetHandle, ES_PageOutputHead_Reserved,
    renameOutputPlanes,                 renameOption,                ES_PageOutputHead_NextPage,
    renameDestroy};

}  // namespace

int32_t ES_PlaneRenameOutput_BuildName(const ES_PlaneRenameOutput* output, int32_t i, char* name) {
  name[0] = '\0';
  if (output->baseName == nullptr || i < 0) return -1;
  size_t length = 0;
  // The && chain stops at the first piece that does not fit. A NULL table adds nothing, so with no
  // extension table the name ends in the dot. For example, base name "page1" with suffix "_c" and
  // extension "tif" gives "page1_c.tif".
  bool fits =
      append(name, &length, output->baseName) &&
      append(name, &length, output->suffixes != nullptr ? output->suffixes[i] : nullptr) &&
      append(name, &length, ".") &&
      append(name, &length, output->extensions != nullptr ? output->extensions[i] : nullptr);
  if (!fits) {
    name[0] = '\0';
    return -1;
  }
  return 0;
}

ES_PageOutput* ES_PlaneRenameOutput_Create(ES_WriteCallback callback, int32_t handle,
                                           int32_t /*planeCount*/, const char* baseName,
                                           SIF_Services* services) {
  if (services == nullptr) return nullptr;
  auto* output = static_cast<ES_PlaneRenameOutput*>(
      SIF_Services_Alloc(services, sizeof(ES_PlaneRenameOutput)));
  if (output == nullptr) return nullptr;
  ES_PageOutputHead_Init(&output->head, OPS, services, callback, handle);
  output->baseName = nullptr;
  output->suffixes = nullptr;
  output->extensions = nullptr;
  // A failed base name copy frees the record, so Create gives NULL and keeps nothing.
  if (baseName != nullptr && setBaseName(output, baseName) != 0) {
    SIF_Services_Free(services, output);
    return nullptr;
  }
  return &output->head.base;
}
