#pragma once
// JSON text written straight to a sink, so that a large result is never
// held twice in memory.

#include "tools/ByteSink.h"

#include <string_view>

namespace cli {

// Writes text as one JSON string, quotes included: '"', '\\' and the
// control characters escaped, valid UTF-8 as it stands, and each maximal
// piece of bytes that is no UTF-8 (a file in another encoding) as U+FFFD.
void WriteJsonString(ByteSink& out, std::string_view text);

}  // namespace cli
