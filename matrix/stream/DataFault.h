#pragma once
// A data file that cannot be fitted as it stands: missing, unreadable, of a
// shape or kind the fit cannot take, or changed while it was read. The
// text names the file and, where there is one, the row.

#include <stdexcept>
#include <string>

namespace stream {

class CDataFault : public std::runtime_error {
public:
    explicit CDataFault(const std::string& text) : std::runtime_error(text) {}
};

// "NAME: text"
[[noreturn]] void ThrowFault(const std::string& name, const std::string& text);
// "NAME: line LINE: text"
[[noreturn]] void ThrowLineFault(const std::string& name, long long line, const std::string& text);
// "NAME: row ROW: text"
[[noreturn]] void ThrowRowFault(const std::string& name, long long row, const std::string& text);

}  // namespace stream
