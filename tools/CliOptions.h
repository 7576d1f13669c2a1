#pragma once
// The command line of veltrane-cli, and the user actions it stands for.

#include "platform/headless/HeadlessHost.h"

#include <string>
#include <vector>

namespace cli {

// The exit statuses, as UsageText documents them.
enum ExitStatus : int {
    kNoMessageBox = 0,
    kMessageBoxShown = 1,
    kUsageError = 2,  // also a file that cannot be read
    kOutOfMemory = 3,
    kOutputLost = 4,  // standard output could not be written; goes before all others
    kOtherFailure = 5,
};

struct Options {
    bool json = false;
    bool help = false;
    bool version = false;
    std::string command;                 // add, sub, ..., perf, random
    std::vector<std::string> arguments;  // files, or M and N
    // fit only
    bool quiet = false;  // no progress line
    std::string format;  // text, csv or npy for both files; empty: by each file's extension
    long blockRows = 0;  // observations per block; 0: the default
};

// Reads argv; false with a one-line reason for a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The script of user actions for the options; false with a reason when a
// file cannot be read. Running out of memory raises std::bad_alloc.
bool BuildScript(const Options& options, std::vector<headless::Action>& script, std::string& error);

const char* UsageText();

}  // namespace cli
