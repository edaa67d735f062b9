// Collects what the engine posts to the message sink while it lives.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/PK_MessageSink.h"

class MessageLog {
 public:
  MessageLog() { PK_MessageSink_Attach(&collect, this); }
  ~MessageLog() { PK_MessageSink_Attach(nullptr, nullptr); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<std::string> texts;

  // The numbers of the "ERR:<path>,<n>" reports of a source file, in order.
  std::vector<int> errors(const std::string& path) const {
    std::vector<int> numbers;
    std::string prefix = "ERR:" + path + ",";
    for (const std::string& t : texts) {
      if (t.rfind(prefix, 0) == 0) numbers.push_back(std::stoi(t.substr(prefix.size())));
    }
    return numbers;
  }
  void clear() { texts.clear(); }

 private:
  static void collect(void* argument, int, const char* text) {
    static_cast<MessageLog*>(argument)->texts.push_back(text);
  }
};

constexpr const char* kRendererSource = "Renderer/src/RND_DLRenderer.cpp";
constexpr const char* kObjectCheckSource = "Renderer/src/RND_DLObjectCheck.cpp";
