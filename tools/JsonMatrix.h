#pragma once
// The matrices behind the result, for veltrane-cli --json: every value at
// full precision, so that it reads back as the same double.

#include "matrix/RealMatrix.h"
#include "tools/ByteSink.h"

#include <optional>
#include <string>

namespace cli {

// What the window's command published (ui/ResultMatrices.h).
struct ResultMatrices {
    std::optional<CRealMatrix> result;
    std::optional<CRealMatrix> lower, upper;  // the LU factors
};

// The shortest text that reads back as exactly value: a JSON number with a
// point or an exponent, so that -0.0 stays -0.0; the values JSON has no
// number for as the strings "inf", "-inf" and "nan".
std::string JsonNumber(double value);

// {"rows": r, "columns": c, "values": [row by row]}
void WriteJsonMatrix(ByteSink& out, const CRealMatrix& matrix);

// ,"matrix":{...} (null when the command computed none) and, after an LU
// decomposition, ,"factors":{"lower":{...},"upper":{...}}.
void WriteJsonResultMatrices(ByteSink& out, const ResultMatrices& matrices);

}  // namespace cli
