/*
 * Joins a file's name, any line or row number and a reason into one message thrown as CDataFault;
 * numbers print as passed, so callers count from 1.
 */
#include "matrix/stream/DataFault.h"

namespace stream {

void ThrowFault(const std::string& name, const std::string& text)
{
    throw CDataFault(name + ": " + text);
}

void ThrowLineFault(const std::string& name, long long line, const std::string& text)
{
    throw CDataFault(name + ": line " + std::to_string(line) + ": " + text);
}

void ThrowRowFault(const std::string& name, long long row, const std::string& text)
{
    throw CDataFault(name + ": row " + std::to_string(row) + ": " + text);
}

}  // namespace stream
