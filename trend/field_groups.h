#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// The sensors of a field by zone. An operator names a sensor by where it
// sits, the zone first: "北区 30cm" and "北区 60cm" are two depths of zone
// 北区. The zone is the text before the first space (a full-width one
// counts); a sensor without a name, or whose name has no space, is a group
// of its own.
struct FieldGroup {
    std::string zone;                  // empty for a sensor without a name
    std::vector<std::size_t> members;  // indexes into the names, in their order
};

// The groups of names, in the order of each group's first member.
std::vector<FieldGroup> GroupByZone(const std::vector<std::string>& names);

// The zone of a name and what follows it ("北区 30cm": "北区" and "30cm");
// a name without a space is all zone.
struct ZoneSplit {
    std::string_view zone;
    std::string_view rest;
};
ZoneSplit SplitZone(std::string_view name);

}  // namespace rv
