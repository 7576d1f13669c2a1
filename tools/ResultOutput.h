#pragma once
// What veltrane-cli prints once the window has ended: the result field,
// or every field and message box as JSON. Both read the texts where the
// window left them and write them out piece by piece, never as a copy.

#include "platform/headless/HeadlessHost.h"
#include "tools/ByteSink.h"
#include "tools/JsonMatrix.h"

namespace cli {

// The result field with its line breaks as "\n" and a final line break;
// the performance test's time first, on a line of its own.
void WritePlainResult(const headless::HeadlessHost& host, bool withElapsedTime, ByteSink& out);

// One line: {"result", "edits", "messages", "matrix"} (and "factors").
void WriteJsonResult(const headless::HeadlessHost& host, const ResultMatrices& matrices, ByteSink& out);

}  // namespace cli
