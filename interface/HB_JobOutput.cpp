/*
 * Binds a job's output: a spool plug-in loaded by path, an output file opened by path, or nothing,
 * in which case each page binds its own file. It also builds the edge-sink specs and render
 * parameters from the job parameters and creates and destroys the page output and plane-file
 * streams. HB_Job_Create calls BuildSinkSpec, BindOutput, GetCodecParameter and
 * CreateOutputStreams in that order, and teardown runs CloseOutputStreams before UnbindOutput. The
 * streams live in context->planeStreams and the four set pointers, both NULL where nothing was
 * made, so the close step works on a partly built context.
 */
#include "interface/HB_JobOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneRenameOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "interface/HB_JobContext.h"
#include "platform/PK_DynamicLibrary.h"
#include "platform/PK_Spooler.h"
#include "services/SIF_Services.h"

namespace {

// Codec ids from this value up are second-generation codecs with several plane files per round.
constexpr int32_t FIRST_SECOND_GENERATION_CODEC = 0x2001;
// Both ids share the single codec record below.
constexpr int32_t CODEC_PARAMETER_IDS[2] = {0x2001, 0x2002};

// Default plane count, then four groups read by the second-generation encoders.
constexpr int32_t CODEC_PARAMETER_RECORD[HB_CODEC_PARAMETER_WORDS] = {
    1,                                                      //
    8, 31, 31, 3, 31, static_cast<int32_t>(0x80000000), 1,  //
    1, 31, 31, 3, 31, static_cast<int32_t>(0x80000000), 1,  //
    5, 31, 31, 3, 31, static_cast<int32_t>(0x80000000), 1,  //
    5, 31, 31, 3, 31, static_cast<int32_t>(0x80000000), 0,
};

// Plane files per round: 1 below the second-generation codecs; else the codec
// parameter, or the record's default when that is 0 (0 without a record).
int32_t planeCount(const ES_SinkSpec* spec, const int32_t* codecRecord) {
  // For example, codec 1 gives 1 plane. Codec 0x2001 with parameter 0 takes the record's default
  // of 1, and with parameter 3 gives 3.
  if (spec->codecId < FIRST_SECOND_GENERATION_CODEC) return 1;
  if (spec->codecParameter != 0) return spec->codecParameter;
  return codecRecord != nullptr ? codecRecord[0] : 0;
}

ES_PixelFormat pixelFormat(const int32_t words[4]) {
  return ES_PixelFormat{words[0], words[1], words[2], words[3]};
}

// Lays out the nine words of a render parameter: four renderer pixel-format words, four
// page-descriptor words, and the tag mode at word 8.
void fillRenderParameter(int32_t* out, const int32_t render[4], const int32_t descriptor[4],
                         int32_t tagMode) {
  std::memcpy(out, render, 4 * sizeof(int32_t));
  std::memcpy(out + 4, descriptor, 4 * sizeof(int32_t));
  out[8] = tagMode;
}

// A result of -1 for an unknown origin tells the binding to skip the seek.
int seekWhence(uint16_t origin) {
  switch (origin) {
    case 0:
      return SEEK_SET;
    case 1:
      return SEEK_CUR;
    case 2:
      return SEEK_END;
    default:
      return -1;
  }
}

// One round of plane files: a reserved temporary name per plane, a write
// stream over each, their write set, a read stream over each, their read set.
bool createRound(HB_JobContext* context, int32_t round, int32_t count, const char* directory,
                 ES_PlaneSet** writeSet, ES_PlaneSet** readSet) {
  SIF_Services* services = context->services;
  ES_PlaneStream** writers = context->planeStreams[round][0];
  ES_PlaneStream** readers = context->planeStreams[round][1];
  // The full paths are kept so that the read streams open the same files the write streams
  // created.
  char paths[HB_MAX_PLANES][HB_PATH_BYTES];
  const size_t directoryLength = std::strlen(directory);
  for (int32_t i = 0; i < count; ++i) {
    char name[HB_PATH_BYTES];
    if (SIF_Services_MakeTempName(services, name) != 0) return false;
    const size_t nameLength = std::strlen(name);
    // One byte is reserved for the terminator. For example, a 10-byte directory and a 5-byte name
    // need 16 bytes.
    if (directoryLength + nameLength + 1 > HB_PATH_BYTES) {
      // The reserved name has no stream yet, so it is removed here.
      SIF_Services_RemoveFile(services, name);
      return false;
    }
    std::memcpy(paths[i], directory, directoryLength);
    std::memcpy(paths[i] + directoryLength, name, nameLength + 1);
    writers[i] = ES_PlaneWriteStream_Create(services, paths[i]);
    if (writers[i] == nullptr) {
      SIF_Services_RemoveFile(services, name);  // the reservation has no stream to remove it
      return false;
    }
  }
  *writeSet = ES_PlaneWriteSet_Create(services, count, writers);
  // On any failure, the streams already made stay in context->planeStreams for
  // HB_Job_CloseOutputStreams to destroy.
  if (*writeSet == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) {
    readers[i] = ES_PlaneReadStream_Create(services, paths[i]);
    if (readers[i] == nullptr) return false;
  }
  *readSet = ES_PlaneReadSet_Create(services, count, readers);
  return *readSet != nullptr;
}

template <typename Object>
int32_t destroyObject(Object** object) {
  // A NULL object counts as success. Otherwise the pointer is cleared even when Destroy fails, and
  // Destroy's result is returned.
  if (*object == nullptr) return 0;
  int32_t result = (*object)->ops.Destroy(*object);
  *object = nullptr;
  return result;
}

}  // namespace

bool HB_Job_PathGiven(const char field[HB_PATH_BYTES]) {
  // The whole field is scanned, so a nonzero byte after a leading terminator still counts as a
  // given path.
  for (size_t i = 0; i < HB_PATH_BYTES; ++i)
    if (field[i] != '\0') return true;
  return false;
}

bool HB_Job_PathTerminated(const char field[HB_PATH_BYTES]) {
  return std::memchr(field, '\0', HB_PATH_BYTES) != nullptr;
}

ES_WriteCallback HB_Job_BindOutput(HB_JobContext* context, HB_OutputRecord* record,
                                   int32_t* spoolBound, int32_t* fileBound) {
  *spoolBound = 0;
  *fileBound = 0;
  context->spoolModule = nullptr;
  // A spool path takes precedence over a file path. Each flag is set as soon as its path is given,
  // even if the binding then fails.
  if (HB_Job_PathGiven(record->spoolPath)) {
    *spoolBound = 1;
    if (!HB_Job_PathTerminated(record->spoolPath)) return nullptr;
    PK_LibraryHandle library = PK_Library_Load(record->spoolPath);
    if (library == nullptr) return nullptr;
    // The plug-in's SO_WriteSpool entry becomes the write callback. The library is freed if the
    // entry is missing.
    void* entry = PK_Library_Resolve(library, "SO_WriteSpool");
    if (entry == nullptr) {
      PK_Library_Free(library);
      return nullptr;
    }
    context->spoolModule = library;
    return reinterpret_cast<ES_WriteCallback>(entry);
  }
  if (HB_Job_PathGiven(record->filePath)) {
    *fileBound = 1;
    if (!HB_Job_PathTerminated(record->filePath)) return nullptr;
    // The file is truncated unless keepExisting is set.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (record->keepExisting == 0) flags |= O_TRUNC;
    int fd = open(record->filePath, flags, 0664);
    if (fd < 0) return nullptr;
    record->handle = fd;
    int whence = seekWhence(record->seekOrigin);
    // The seek's result is not checked, and an unknown origin skips the seek.
    if (whence >= 0) (void)lseek(fd, record->seekOffset, whence);
    return HB_Job_WriteFile;
  }
  // With no path given, the record's handle is left as the caller set it.
  return HB_Job_WriteFile;
}

void HB_Job_UnbindOutput(HB_JobContext* context, HB_OutputRecord* record, int32_t fileFlag) {
  // The flag chooses between closing the file handle and freeing the job's spool plug-in. A spool
  // module is freed only when the job bound one.
  if (fileFlag != 0) {
    if (record->handle >= 0) close(record->handle);
    record->handle = -1;
  } else if (context->spoolBound != 0 && context->spoolModule != nullptr) {
    PK_Library_Free(context->spoolModule);
    context->spoolModule = nullptr;
  }
}

int32_t HB_Job_WriteFile(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
  // The platform's writer of every byte serves files as well as printers.
  return PK_Spooler_WritePrinter(handle, data, count, written);
}

int32_t HB_Job_BindPageOutput(HB_JobContext* context, const void* record) {
  if (record == nullptr) return -1;
  // The previous page file is closed while context->output still holds its handle, before the
  // record is overwritten.
  HB_Job_ClosePageOutput(context);
  std::memcpy(&context->output, record, sizeof(HB_OutputRecord));
  HB_OutputRecord* output = &context->output;
  if (!HB_Job_PathGiven(output->filePath) || !HB_Job_PathTerminated(output->filePath)) return -1;
  // Plane formatters only take the path as their base name. No file is opened, so pageFileOpen
  // stays 0.
  if (context->formatterId >= HB_FIRST_PLANE_FORMATTER) {
    ES_PageOutputArgs args = {};
    args.word[0].pointer = output->filePath;
    return context->pageOutput->ops.Option(context->pageOutput, ES_PAGEOUTPUT_SET_BASENAME, &args);
  }
  // A plug-in named per page is refused before it is loaded.
  if (HB_Job_PathGiven(output->spoolPath)) return -1;
  int32_t spool = 0;
  int32_t file = 0;
  // The local flags keep the job's spoolBound and fileBound unchanged.
  if (HB_Job_BindOutput(context, output, &spool, &file) == nullptr) return -1;
  context->location[0] = output->handle;
  context->pageFileOpen = 1;
  return 0;
}

void HB_Job_ClosePageOutput(HB_JobContext* context) {
  // Only a file opened by this page is closed; a job-level file is left bound.
  if (context->pageFileOpen == 0) return;
  HB_Job_UnbindOutput(context, &context->output, 1);
  context->location[0] = -1;
  context->pageFileOpen = 0;
}

void HB_Job_InitSecondarySinkSpec(ES_SinkSpec* spec) {
  *spec = ES_SinkSpec{};
  spec->formatterId = 0;
  spec->option = 0;
  spec->codecId = 1;
  spec->codecParameter = 0;
  spec->descriptor0 = ES_PageDescriptor{8, 255, ES_PixelFormat{2, 4, 2, 1}};
  spec->descriptor1 = ES_PageDescriptor{8, 8, ES_PixelFormat{4, 4, 2, 3}};
  spec->jobContext = nullptr;
  spec->last = 0;
}

// The first descriptor set fills descriptor1 and the second fills descriptor0. The secondary spec
// always gets fixed values.
int32_t HB_Job_BuildSinkSpec(const HB_JobParameters* job, ES_SinkSpec* spec,
                             ES_SinkSpec* secondarySpec, HB_JobContext* context) {
  *spec = ES_SinkSpec{};
  spec->formatterId = job->formatterId;
  spec->option = job->option;
  std::memcpy(spec->filterIds, job->filterIds, sizeof(spec->filterIds));
  std::memcpy(spec->filterParameters, job->filterParameters, sizeof(spec->filterParameters));
  spec->codecId = job->codecId;
  spec->codecParameter = job->codecParameter;
  spec->descriptor1 =
      ES_PageDescriptor{job->bitsPerComponent1, job->tagMode1, pixelFormat(job->descriptorFormat1)};
  spec->descriptor0 =
      ES_PageDescriptor{job->bitsPerComponent2, job->tagMode2, pixelFormat(job->descriptorFormat2)};
  spec->jobContext = context;
  spec->last = job->last;
  HB_Job_InitSecondarySinkSpec(secondarySpec);

  context->formatterId = spec->formatterId;
  context->chainSelector = job->chainSelector;
  // Chain flag and page kind start at 0 for every job.
  context->chainFlag = 0;
  context->pageKind = 0;
  fillRenderParameter(context->rndParameter[0], job->renderFormat1, job->descriptorFormat1,
                      job->tagMode1);
  fillRenderParameter(context->rndParameter[1], job->renderFormat2, job->descriptorFormat2,
                      job->tagMode2);
  context->codecParameter = job->codecParameter;
  for (int32_t id : job->filterIds)
    if (id == HB_FAX_FILTER_ID) context->faxFlag = 1;
  return 0;
}

const int32_t* HB_Job_GetCodecParameter(int32_t codecId) {
  for (int32_t id : CODEC_PARAMETER_IDS)
    if (codecId == id) return CODEC_PARAMETER_RECORD;
  return nullptr;
}

int32_t HB_Job_CreateOutputStreams(const ES_SinkSpec* spec, ES_WriteCallback writeCallback,
                                   HB_JobContext* context, const int32_t* codecRecord) {
  SIF_Services* services = context->services;
  const int32_t count = planeCount(spec, codecRecord);
  // The page output takes location[0], so the binding must already have set it.
  const int32_t handle = context->location[0];
  // A bound spool or file gets the spool output. Otherwise pages are written through the rename
  // output.
  if (context->spoolBound != 0 || context->fileBound != 0) {
    context->pageOutput = ES_PlaneSpoolOutput_Create(writeCallback, handle, count, services);
  } else {
    // Nothing bound: each page names its files (the field holds no path here).
    context->pageOutput =
        ES_PlaneRenameOutput_Create(writeCallback, handle, count, nullptr, services);
  }
  if (context->pageOutput == nullptr) return -1;
  context->planeZero = 0;
  // Formatters below HB_FIRST_PLANE_FORMATTER need only the page output.
  if (spec->formatterId < HB_FIRST_PLANE_FORMATTER) return 0;

  // The sets hold at most five planes.
  const char* directory = SIF_Services_GetTempDirectory(services);
  // A plane count outside 1..HB_MAX_PLANES (including 0 when there is no record) or a missing temp
  // directory fails. The page output created above is then destroyed as well.
  if (count < 1 || count > HB_MAX_PLANES || directory == nullptr ||
      !createRound(context, 0, count, directory, &context->planeWriteA, &context->planeReadA) ||
      !createRound(context, 1, count, directory, &context->planeWriteB, &context->planeReadB)) {
    HB_Job_CloseOutputStreams(context);
    return -1;
  }
  return 0;
}

int32_t HB_Job_CloseOutputStreams(HB_JobContext* context) {
  // Every object is still destroyed after a failure, and any failure makes the result -1.
  int32_t result = destroyObject(&context->pageOutput);
  // Plane by plane: write and read stream of round A, then of round B; a missing
  // stream is passed over. A write stream removes its file.
  for (int32_t i = 0; i < HB_MAX_PLANES; ++i)
    for (auto& round : context->planeStreams)
      for (auto& kind : round)
        if (destroyObject(&kind[i]) != 0) result = -1;
  for (ES_PlaneSet** set :
       {&context->planeWriteA, &context->planeReadA, &context->planeWriteB, &context->planeReadB})
    if (destroyObject(set) != 0) result = -1;
  return result == 0 ? 0 : -1;
}
