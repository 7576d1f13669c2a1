#pragma once
// A plain transcription of the text form, step by step: a fresh scanner for
// the lines, for the first line's columns and for each line's fields, every
// field copied and trimmed, converted by the C library, and every element
// formatted by the C library's "%9.4f". The judge of the engine's text path.

#include "tests/support/LiteralOracle.h"

#include <string>

namespace oracle {

struct ParsedText {
    bool built = false;
    int rows = 0;  // the counts the text sets, even when no array was made
    int cols = 0;
    Flat matrix;  // rows x cols when built
};

// atof in the "C" locale, exponent letters d and D included.
double CLibraryAtof(const std::string& field);

ParsedText ParseText(const std::string& text, const std::string& delims, bool byLines);
std::string FormatText(const Flat& matrix, const std::string& delims, bool byLines);

}  // namespace oracle
