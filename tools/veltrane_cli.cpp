// veltrane-cli: the calculator window on the headless host, driven from the
// command line by the same handlers a user's clicks reach. It never aborts:
// running out of memory, a lost output and any other failure end it with a
// message and the exit status CliOptions.h names.
#include "base/StandardDescriptors.h"
#include "platform/headless/HeadlessHost.h"
#include "res/Resources.h"
#include "res/Texts.h"
#include "tools/ByteSink.h"
#include "tools/CliOptions.h"
#include "tools/FitCommand.h"
#include "tools/ResultOutput.h"
#include "ui/CalculatorApp.h"
#include "ui/ResultMatrices.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

void PrintError(const std::string& text)
{
    std::fprintf(stderr, "veltrane-cli: %s\n", text.c_str());
}

// Allocates nothing: it runs when memory is gone.
void PrintOutOfMemory()
{
    std::fprintf(stderr, "%s: %s\n", kNoticeCaption, kOutOfMemoryText);
}

bool RanOutOfMemory(const headless::HeadlessHost& host)
{
    const auto& boxes = host.MessageBoxes();
    return std::any_of(boxes.begin(), boxes.end(),
                       [](const headless::RecordedMessageBox& box) { return box.text == kOutOfMemoryText; });
}

int Run(int argc, char** argv, cli::ByteSink& out)
{
    cli::Options options;
    std::string error;
    if (!cli::ParseOptions(argc, argv, options, error)) {
        PrintError(error + " (see veltrane-cli --help)");
        return cli::kUsageError;
    }
    if (options.help) {
        out.Write(cli::UsageText());
        return cli::kNoMessageBox;
    }
    if (options.version) {
        out.Write("veltrane-cli ");
        out.Write(ProgramVersion().fileVersion);
        out.Write("\n");
        return cli::kNoMessageBox;
    }
    if (options.command == "fit") return cli::RunFit(options, out);
    std::vector<headless::Action> script;
    if (!cli::BuildScript(options, script, error)) {
        PrintError(error);
        return cli::kUsageError;
    }

    headless::HeadlessHost host;
    host.Script(std::move(script));
    if (!options.json) {
        host.onMessageBox = [](const headless::RecordedMessageBox& box, headless::HeadlessHost&) {
            std::fprintf(stderr, "%s: %s\n", box.caption.GetString(), box.text.GetString());
        };
    }
    cli::ResultMatrices matrices;
    SetResultListener([&matrices](ResultRole role, CRealMatrix&& matrix) {
        (role == ResultRole::Result  ? matrices.result
         : role == ResultRole::Lower ? matrices.lower
                                     : matrices.upper) = std::move(matrix);
    });
    theApp.InitInstance();
    SetResultListener({});

    if (options.json)
        cli::WriteJsonResult(host, matrices, out);
    else
        cli::WritePlainResult(host, options.command == "perf", out);
    // The window caught it and ended the command with its box; plain output
    // has shown that box already.
    if (RanOutOfMemory(host)) {
        if (options.json) PrintOutOfMemory();
        return cli::kOutOfMemory;
    }
    return host.MessageBoxes().empty() ? cli::kNoMessageBox : cli::kMessageBoxShown;
}

}  // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardDescriptors();
    // A closed pipe is a failed write to report, not a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
    cli::DescriptorSink out(STDOUT_FILENO);
    int status = cli::kOtherFailure;
    try {
        status = Run(argc, argv, out);
    } catch (const std::bad_alloc&) {
        PrintOutOfMemory();
        status = cli::kOutOfMemory;
    } catch (const std::length_error&) {
        PrintOutOfMemory();
        status = cli::kOutOfMemory;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "veltrane-cli: %s\n", failure.what());
    } catch (...) {
        std::fputs("veltrane-cli: unexpected failure\n", stderr);
    }
    if (!out.Finish()) {
        std::fprintf(stderr, "veltrane-cli: cannot write standard output: %s\n", std::strerror(out.Error()));
        status = cli::kOutputLost;
    }
    return status;
}
