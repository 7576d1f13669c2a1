// veltrane-cli: the calculator window on the headless host, driven from the
// command line by the same handlers a user's clicks reach.
#include "res/ResourceTypes.h"
#include "res/Resources.h"
#include "platform/headless/HeadlessHost.h"
#include "res/ResourceIds.h"
#include "tools/CliOptions.h"
#include "ui/CalculatorApp.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::string WithNewlines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

void PrintPlain(const headless::HeadlessHost& host, const cli::Options& options)
{
    auto line = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    };
    if (options.command == "perf") line(host.Text(IDD_CALCULATOR_DIALOG, IDC_ELAPSED_TIME).str() + "\n");
    line(WithNewlines(host.Text(IDD_CALCULATOR_DIALOG, IDC_RESULT).str()));
}

void PrintJson(const headless::HeadlessHost& host)
{
    nlohmann::ordered_json out;
    out["result"] = host.Text(IDD_CALCULATOR_DIALOG, IDC_RESULT).str();
    nlohmann::ordered_json edits = nlohmann::ordered_json::object();
    for (const int id : {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_ROW_COUNT, IDC_COLUMN_COUNT, IDC_ELAPSED_TIME})
        edits[std::to_string(id)] = host.Text(IDD_CALCULATOR_DIALOG, id).str();
    out["edits"] = edits;
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const headless::RecordedMessageBox& box : host.MessageBoxes()) {
        const char* owner = box.ownerTemplate == 0 ? "none" : box.ownerTemplate == IDD_CALCULATOR_DIALOG ? "window" : "dialog";
        messages.push_back({{"caption", box.caption.str()}, {"text", box.text.str()}, {"owner", owner}});
    }
    out["messages"] = messages;
    // Bytes that are no UTF-8 (a file in another encoding) become U+FFFD.
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    cli::Options options;
    std::string error;
    if (!cli::ParseOptions(argc, argv, options, error)) {
        std::cerr << "veltrane-cli: " << error << " (see veltrane-cli --help)\n";
        return 2;
    }
    if (options.help) {
        std::cout << cli::UsageText();
        return 0;
    }
    if (options.version) {
        std::cout << ProgramVersion().fileVersion << '\n';
        return 0;
    }
    std::vector<headless::Action> script;
    if (!cli::BuildScript(options, script, error)) {
        std::cerr << "veltrane-cli: " << error << '\n';
        return 2;
    }

    headless::HeadlessHost host;
    host.Script(std::move(script));
    if (!options.json) {
        host.onMessageBox = [](const headless::RecordedMessageBox& box, headless::HeadlessHost&) {
            std::cerr << box.caption.str() << ": " << box.text.str() << '\n';
        };
    }
    theApp.InitInstance();

    if (options.json) PrintJson(host);
    else PrintPlain(host, options);
    return host.MessageBoxes().empty() ? 0 : 1;
}
