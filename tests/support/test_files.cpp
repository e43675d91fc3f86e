/*
 * Gives tests file names of their own and reads files back whole.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace rv::testing {

std::string TempPath(const std::string& name)
{
    // For process 42 the name "log" becomes "log.42" in the temporary folder.
    return ::testing::TempDir() + name + "." + std::to_string(::getpid());
}

std::string ContentsOf(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    // An unopened or empty file adds nothing here, so the result is an empty string.
    text << file.rdbuf();
    return text.str();
}

}  // namespace rv::testing
