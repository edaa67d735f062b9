/*
 * Checks the message helpers, which post text to the services' message sink with the 11-character
 * "EdgeSink : " prefix. A MessageCapture collects each posted line, and a fatal error is reported
 * as the file and line number.
 */
#include "EdgeSink/src/ES_ReportMessage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/OutputServices.h"

namespace {

TEST(ReportMessage, PostsTheFormattedTextWithThePrefix) {
  OutputServices services;
  MessageCapture capture;
  ES_ReportFatalError(services.get(), "EdgeSink/src/ES_Distributor", 403);
  ES_ReportMessage(services.get(), "Page(%d), Omba, %d byte\n", 0, 1234);
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0], "EdgeSink : Fatal Error at EdgeSink/src/ES_Distributor, 403\n");
  EXPECT_EQ(capture.lines()[1], "EdgeSink : Page(0), Omba, 1234 byte\n");
}

TEST(ReportMessage, FormatsInTheCLocaleAndWithinItsBuffer) {
  OutputServices services;
  MessageCapture capture;
  // The test switches to a comma-decimal locale if one is installed; if none is, it still runs in
  // the current locale.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous != nullptr ? previous : "C";
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  ES_ReportMessage(services.get(), "%.2f", 2.5);
  // The locale is restored before any assertion, so a failure cannot leave it changed.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "EdgeSink : 2.50") << (switched ? "with a comma locale" : "");

  capture.clear();
  std::string longText(3000, 'x');
  ES_ReportMessage(services.get(), "%s", longText.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  // The message is cut at 1023 characters (the sink may cut the prefixed text further).
  const std::string& line = capture.lines()[0];
  EXPECT_EQ(line.rfind("EdgeSink : xxxx", 0), 0u);
  // 11 is the prefix length, and the message itself is limited to 1023 characters.
  EXPECT_LE(line.size(), 11u + 1023u);
  EXPECT_GE(line.size(), 1000u);
}

TEST(ReportMessage, IsDiscardedWithoutASink) {
  OutputServices services;
  // With no capture installed the call still returns 0.
  EXPECT_EQ(ES_ReportMessage(services.get(), "nothing %d", 1), 0);
}

}  // namespace
