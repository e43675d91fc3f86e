/*
 * Prints one benchmark result as a padded line.
 */
#include "result_lines.h"

#include <cstdio>
#include <string>

namespace rv::bench {

void PrintResult(std::string_view key, double value, std::string_view unit, std::string_view note)
{
    // The copies supply the terminating null that %s needs and a view lacks.
    std::printf("%-28s %12.4f %-5s %s\n", std::string(key).c_str(), value,
                std::string(unit).c_str(), std::string(note).c_str());
    std::fflush(stdout);
}

}  // namespace rv::bench
