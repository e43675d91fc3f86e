#pragma once

#include <string>

namespace rv::testing {

// A path in the test's temporary folder, unique to this process, so tests
// run in parallel never share a file.
std::string TempPath(const std::string& name);

// A file's whole contents; empty when it cannot be read.
std::string ContentsOf(const std::string& path);

}  // namespace rv::testing
