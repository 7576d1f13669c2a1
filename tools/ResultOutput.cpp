/*
 * Writes what the window holds after a script has run, either as plain text or as one JSON object.
 * Both forms read the fields from the host's recorded state through FieldText; the JSON form adds
 * the message boxes and the matrices.
 */
#include "tools/ResultOutput.h"

#include "res/ResourceIds.h"
#include "tools/JsonText.h"

#include <string>
#include <string_view>

namespace cli {

namespace {

// A missing window or control reads as empty text, so callers need no check of their own.
std::string_view FieldText(const headless::HeadlessHost& host, int id)
{
    const headless::WindowState* window = host.Window(IDD_CALCULATOR_DIALOG);
    const headless::ControlState* control = window ? window->Find(id) : nullptr;
    return control ? std::string_view(control->text.str()) : std::string_view();
}

// Writes text with each "\r\n" as "\n", then a line break unless the text
// is empty or already ends with one.
void WriteLines(std::string_view text, ByteSink& out)
{
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", from)) {
        out.Write(text.substr(from, at - from));
        // For "a\r\nb" the first piece is "a" (at = 1) and from becomes 2, so the rest is "\nb".
        from = at + 1;  // the "\n" goes out with the next piece
    }
    out.Write(text.substr(from));
    if (!text.empty() && text.back() != '\n') out.Write("\n");
}

}  // namespace

// The elapsed time gets its line break even when the field is empty, so the result starts on the
// second line.
void WritePlainResult(const headless::HeadlessHost& host, bool withElapsedTime, ByteSink& out)
{
    if (withElapsedTime) {
        out.Write(FieldText(host, IDC_ELAPSED_TIME));
        out.Write("\n");
    }
    WriteLines(FieldText(host, IDC_RESULT), out);
}

void WriteJsonResult(const headless::HeadlessHost& host, const ResultMatrices& matrices, ByteSink& out)
{
    out.Write("{\"result\":");
    WriteJsonString(out, FieldText(host, IDC_RESULT));
    out.Write(",\"edits\":{");
    const char* separator = "";
    for (const int id :
         {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_ROW_COUNT, IDC_COLUMN_COUNT, IDC_ELAPSED_TIME}) {
        out.Write(separator);
        // JSON keys must be strings, so the number goes out in quotes.
        WriteJsonString(out, std::to_string(id));
        out.Write(":");
        WriteJsonString(out, FieldText(host, id));
        separator = ",";
    }
    out.Write("},\"messages\":[");
    // Reset for the new list; otherwise its first entry would follow a comma.
    separator = "";
    for (const headless::RecordedMessageBox& box : host.MessageBoxes()) {
        const char* owner = box.ownerTemplate == 0                       ? "none"
                            : box.ownerTemplate == IDD_CALCULATOR_DIALOG ? "window"
                                                                         : "dialog";
        out.Write(separator);
        out.Write("{\"caption\":");
        WriteJsonString(out, box.caption.str());
        out.Write(",\"text\":");
        WriteJsonString(out, box.text.str());
        out.Write(",\"owner\":");
        WriteJsonString(out, owner);
        out.Write("}");
        separator = ",";
    }
    out.Write("]");
    // Brings its own leading comma, so it has to follow a finished member.
    WriteJsonResultMatrices(out, matrices);
    out.Write("}\n");
}

}  // namespace cli
