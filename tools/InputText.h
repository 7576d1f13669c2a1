#pragma once
// The text veltrane-cli pastes into a matrix field: the bytes of a file,
// or of standard input for "-".

#include <string>

namespace cli {

// Reads every byte of the file name ("-": standard input) except a UTF-8
// byte-order mark at its start. False with a one-line reason when it
// cannot be read: missing, not permitted, a directory, a failing read, a
// closed standard input. Running out of memory raises std::bad_alloc.
bool ReadInputText(const std::string& name, std::string& bytes, std::string& error);

}  // namespace cli
