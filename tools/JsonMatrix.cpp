/*
 * Writes matrices as JSON piece by piece into the sink, with JsonNumber giving the text of each
 * value.
 */
#include "tools/JsonMatrix.h"

#include <charconv>
#include <cmath>
#include <string>

namespace cli {

std::string JsonNumber(double value)
{
    if (std::isnan(value)) return "\"nan\"";
    if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room.
    char buffer[32];
    // Shortest round trip, independent of the locale.
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end.ptr);
    // to_chars gives "3" for 3.0 and "-0" for -0.0, which become "3.0" and "-0.0"; "1e+20" already
    // has its exponent.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void WriteJsonMatrix(ByteSink& out, const CRealMatrix& matrix)
{
    const int rows = matrix.GetRowCount(), columns = matrix.GetColCount();
    out.Write("{\"rows\":" + std::to_string(rows) + ",\"columns\":" + std::to_string(columns) + ",\"values\":[");
    const double* values = matrix.Data();
    // Widened before the multiplication so that the product cannot overflow int; a matrix without
    // data gets an empty list.
    const long long count = values ? static_cast<long long>(rows) * columns : 0;
    for (long long i = 0; i < count; ++i) {
        if (i > 0) out.Write(",");
        out.Write(JsonNumber(values[i]));
    }
    out.Write("]}");
}

void WriteJsonResultMatrices(ByteSink& out, const ResultMatrices& matrices)
{
    out.Write(",\"matrix\":");
    if (matrices.result) {
        WriteJsonMatrix(out, *matrices.result);
    } else {
        out.Write("null");
    }
    if (matrices.lower && matrices.upper) {
        out.Write(",\"factors\":{\"lower\":");
        WriteJsonMatrix(out, *matrices.lower);
        out.Write(",\"upper\":");
        WriteJsonMatrix(out, *matrices.upper);
        out.Write("}");
    }
}

}  // namespace cli
