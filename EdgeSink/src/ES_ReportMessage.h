// The edge sinks' reporter: formats a message (C locale, at most 1023 characters)
// and hands "EdgeSink : %s" with it to the output layer's message sink.
#pragma once

#include <cstdint>

struct SIF_Services;

int32_t ES_ReportMessage(SIF_Services* services, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "Fatal Error at %s, %d\n" with the reporting module's path (e.g.
// "EdgeSink/src/ES_Distributor") and the line that identifies the failure.
void ES_ReportFatalError(SIF_Services* services, const char* module, int32_t line);
