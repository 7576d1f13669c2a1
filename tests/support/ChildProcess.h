#pragma once
// Runs a program in a child process with its standard descriptors and its
// address-space limit set up as a test needs them: input from a file, a
// closed descriptor or /dev/zero; output to a file, /dev/full, a closed
// descriptor, a pipe nobody reads, or a pipe the test reads as it comes.

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace child_process {

enum class Input { Bytes, Path, Closed, Zero };
enum class Output { File, Full, Closed, PipeWithoutReader, Stream };

struct Launch {
    std::vector<std::string> arguments;  // the program first
    std::filesystem::path directory;     // the working directory; captured output goes here
    Input input = Input::Bytes;
    std::string bytes;           // Input::Bytes: standard input
    std::filesystem::path path;  // Input::Path: what standard input is opened on
    Output output = Output::File;
    std::function<void(std::string_view)> consume;  // Output::Stream: each piece as it arrives
    rlim_t addressSpace = RLIM_INFINITY;
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child only
};

struct Outcome {
    int status;       // the exit status, or 128 + the signal that ended the child
    std::string out;  // Output::File only
    std::string err;
};

Outcome Run(const Launch& launch);

}  // namespace child_process
