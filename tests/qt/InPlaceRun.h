#pragma once
// The same command on the headless host, which runs long work in place on
// the calling thread: what the Qt host's run off that thread must equal.

#include <map>
#include <string>

// The texts of the calculator's fields after: M and N typed into the
// performance test (when m is not empty), or one and two put into the
// matrix edits; then a click on button. The host installed before is
// installed again afterwards.
std::map<int, std::string> FieldsAfterRunInPlace(int button, const std::string& one, const std::string& two,
                                                 const std::string& m, const std::string& n);
