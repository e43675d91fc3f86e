#pragma once

#include <string_view>

namespace rv::bench {

// One result per line, "key value unit  note", so a person can read the
// output and scripts/bench can pick values by key.
void PrintResult(std::string_view key, double value, std::string_view unit,
                 std::string_view note = {});

}  // namespace rv::bench
