/*
 * Runs one program to its end and returns its status and captured output. Run prepares paths,
 * arguments and any pipe, then forks. The child wires up its descriptors and limits and calls
 * exec, while the parent drains the pipe if it streams, waits, and reads the output files back.
 * The files stdin, stdout and stderr in the launch directory carry the data, so two runs at once
 * need different directories.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace child_process {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In the child, between fork and exec: a failure ends it with status 127.
[[noreturn]] void Fail()
{
    // Unlike exit, _exit runs no exit handlers and flushes no stream buffers copied from the
    // parent.
    _exit(127);
}

void Redirect(const char* path, int flags, int fd)
{
    const int opened = ::open(path, flags, 0644);
    if (opened < 0 || ::dup2(opened, fd) < 0) Fail();
    // If fd was closed beforehand, open may return that very number; closing it then would undo
    // the redirection.
    if (opened != fd) ::close(opened);
}

}  // namespace

Outcome Run(const Launch& launch)
{
    const fs::path in = launch.directory / "stdin";
    const fs::path out = launch.directory / "stdout";
    const fs::path err = launch.directory / "stderr";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the fork.
    if (launch.input == Input::Bytes) std::ofstream(in, std::ios::binary) << launch.bytes;
    const std::string inPath = launch.input == Input::Path   ? launch.path.string()
                               : launch.input == Input::Zero ? "/dev/zero"
                                                             : in.string();
    const std::string outPath = launch.output == Output::Full ? "/dev/full" : out.string();
    const std::string errPath = err.string();
    const std::string directory = launch.directory.string();

    std::vector<char*> argv;
    for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::array<int, 2> pipeEnds{-1, -1};
    const bool piped = launch.output == Output::PipeWithoutReader || launch.output == Output::Stream;
    if (piped && ::pipe(pipeEnds.data()) != 0) throw std::runtime_error("pipe failed");
    // With the read end closed before the fork, neither process holds a reader and the child's
    // writes to the pipe fail.
    if (launch.output == Output::PipeWithoutReader) {
        ::close(pipeEnds[0]);
        pipeEnds[0] = -1;
    }

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (::chdir(directory.c_str()) != 0) Fail();
        // An ignored signal stays ignored across exec, so the default is restored for the program.
        std::signal(SIGPIPE, SIG_DFL);
        for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
        Redirect(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        if (launch.input == Input::Closed)
            ::close(STDIN_FILENO);
        else
            Redirect(inPath.c_str(), O_RDONLY, STDIN_FILENO);
        if (launch.output == Output::Closed) {
            ::close(STDOUT_FILENO);
        } else if (piped) {
            if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
            if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0) Fail();
            ::close(pipeEnds[1]);
        } else {
            Redirect(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        }
        const rlimit limit{launch.addressSpace, launch.addressSpace};
        // Set last, so that the limit applies to the program and not to the setup before it.
        if (launch.addressSpace != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) Fail();
        ::execv(argv[0], argv.data());
        Fail();
    }

    // While the parent held a write end, the read loop below would never see the end of the
    // stream.
    if (piped) ::close(pipeEnds[1]);
    if (launch.output == Output::Stream) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(pipeEnds[0], buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            if (launch.consume) launch.consume(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
        ::close(pipeEnds[0]);
    }
    int raw = 0;
    while (::waitpid(child, &raw, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    // A child ended by signal 9 gives 128 + 9 = 137.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return {status, launch.output == Output::File ? Contents(out) : std::string(), Contents(err)};
}

}  // namespace child_process
