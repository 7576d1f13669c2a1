/*
 * Fits Y to X straight from two files and writes the coefficients as plain text or as one JSON
 * object. While the fit runs, a handler collects the engine's refusals, and their presence decides
 * the exit status. The sink is touched only after the fit has returned, so a data fault leaves the
 * output empty.
 */
#include "tools/FitCommand.h"

#include "base/String.h"
#include "matrix/Refusals.h"
#include "matrix/stream/DataFault.h"
#include "matrix/stream/StreamedFit.h"
#include "tools/FitProgressLine.h"
#include "tools/JsonMatrix.h"
#include "tools/JsonText.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

namespace {

// Owns its strings, so a refusal can be kept after the handler's arguments are gone.
struct Message {
    std::string caption, text;
};

// A format given on the command line holds for both files; without one each file is judged by its
// own name, so X and Y may differ.
stream::FileFormat FormatFor(const Options& options, const std::string& name)
{
    if (options.format == "npy") return stream::FileFormat::Npy;
    if (options.format == "csv") return stream::FileFormat::Csv;
    if (options.format == "text") return stream::FileFormat::Text;
    return stream::FormatOfName(name);
}

// What lsq shows in its result field: the heading, the rows as "%9.4f".
std::string ResultField(const CRealMatrix& coefficients)
{
    return std::string("方程系数为:\r\n") + coefficients.FormatText(" ", TRUE).GetString() + "\r\n";
}

// Drops a '\r' only in front of '\n': "a\r\nb" becomes "a\nb", a lone '\r' stays. The JSON output
// keeps the field as it is.
void WritePlain(const std::string& field, ByteSink& out)
{
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i)
        if (!(field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n')) text += field[i];
    out.Write(text);
}

void WriteJson(const std::string& field, const std::vector<Message>& messages, const CRealMatrix& coefficients,
               long long observations, ByteSink& out)
{
    out.Write("{\"result\":");
    WriteJsonString(out, field);
    out.Write(",\"messages\":[");
    const char* separator = "";
    for (const Message& message : messages) {
        out.Write(separator);
        out.Write("{\"caption\":");
        WriteJsonString(out, message.caption);
        out.Write(",\"text\":");
        WriteJsonString(out, message.text);
        out.Write(",\"owner\":\"none\"}");
        separator = ",";
    }
    out.Write("],\"observations\":");
    out.Write(std::to_string(observations));
    out.Write(",\"matrix\":");
    WriteJsonMatrix(out, coefficients);
    out.Write("}\n");
}

}  // namespace

int RunFit(const Options& options, ByteSink& out)
{
    std::vector<Message> messages;
    const bool json = options.json;
    // The handler writes into messages by reference, so it must be removed before messages is
    // destroyed.
    const engine::RefusalHandler previous =
        engine::SetRefusalHandler([&messages, json](const CString& text, const CString& caption) {
            messages.push_back({caption.GetString(), text.GetString()});
            if (!json) std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        });
    // Puts the earlier handler back on every way out, exceptions included. Declared after messages
    // and previous, it is destroyed before them.
    struct Restore {
        const engine::RefusalHandler& handler;
        ~Restore() { engine::SetRefusalHandler(handler); }
    } restore{previous};

    stream::StreamedFitResult result;
    try {
        const std::string& xName = options.arguments[0];
        const std::string& yName = options.arguments[1];
        auto X = stream::OpenObservations(xName, FormatFor(options, xName));
        auto Y = stream::OpenObservations(yName, FormatFor(options, yName));
        // Lives inside the try block, so on a fault its destructor erases the line before the
        // catch prints the message.
        FitProgressLine line(!options.quiet && ::isatty(STDERR_FILENO) ? stderr : nullptr);
        stream::StreamedFitSettings settings;
        settings.blockRows = options.blockRows;
        settings.progress = [&line](const stream::FitProgress& progress) { line.Show(progress); };
        result = stream::StreamedLeastSquaresFit(*X, *Y, settings);
    } catch (const stream::CDataFault& fault) {
        std::fprintf(stderr, "veltrane-cli: %s\n", fault.what());
        return kUsageError;
    }
    const std::string field = ResultField(result.coefficients);
    if (json)
        WriteJson(field, messages, result.coefficients, result.observations, out);
    else
        WritePlain(field, out);
    // A refusal does not hold back the result: it is written either way, and only the status
    // differs.
    return messages.empty() ? kNoMessageBox : kMessageBoxShown;
}

}  // namespace cli
