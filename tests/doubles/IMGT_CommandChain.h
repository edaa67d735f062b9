// A recording double of the command chain below the Imager job: the command
// processor (life, hooks and every command operation) and the page-manager
// interface (constructor and page operations). Every call is written down as
// one line "Name(arg,arg,...)": numbers as they came, float points as (x,y),
// fixed records as their bytes in hex, pointers by the names the test gave
// them. Results can be set per operation name. It stays apart from
// IMGT_RecordingFilter: a chain hands pointers on, so they are named, not read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Imager/src/IMG_CommandChainLinks.h"

class IMGT_CommandChain {
 public:
  IMGT_CommandChain();
  ~IMGT_CommandChain();
  IMGT_CommandChain(const IMGT_CommandChain&) = delete;
  IMGT_CommandChain& operator=(const IMGT_CommandChain&) = delete;

  const IMG_CommandChainLinks* links() const { return &links_; }

  // The calls in order, and how many of them went to one operation.
  std::vector<std::string> calls;
  int count(const std::string& name) const;
  void clear() { calls.clear(); }

  // The result of an operation by name (0 when not set). For Create,
  // InterfaceCreate and GetPage a non-zero result gives NULL.
  std::map<std::string, int32_t> results;
  // The byte SetLogFont writes into the record's result byte.
  uint8_t logFontResult = 0x80;
  // The page's colour object (GetPageColorParameter).
  RND_CstParameter* pageColour = nullptr;

  // Names pointers for the call lines (anything else prints as "?", NULL as "0").
  void name(const void* pointer, const std::string& label) { names_[pointer] = label; }
  std::string nameOf(const void* pointer) const;

  // What Create and InterfaceCreate were given, and the objects they gave.
  IMG_JobContext* createdContext = nullptr;
  IMG_Job* createdJob = nullptr;
  IMG_CommandProcessor* processor() const;
  IMG_PageManagerInterface* pageManagerInterface() const;
  int processorsAlive = 0;

 private:
  IMG_CommandChainLinks links_{};
  std::map<const void*, std::string> names_;
};
