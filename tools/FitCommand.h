#pragma once
// veltrane-cli fit X Y: the least-squares fit streamed from two files,
// without the window; prints what lsq prints, only once the fit is whole.

#include "tools/ByteSink.h"
#include "tools/CliOptions.h"

namespace cli {

// Returns the exit status; a fault of a file goes to standard error.
int RunFit(const Options& options, ByteSink& out);

}  // namespace cli
