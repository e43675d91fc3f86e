// Random address lists: parsing never crashes, a refusal always says why,
// and what it accepts is a list of distinct addresses 1-250 that reads back
// the same from its own text.
#include "trend/address_list.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const rv::AddressList list = rv::ParseAddressList(text);
    if (list.addresses.empty() == list.error.empty())
        std::abort();
    bool seen[256] = {};
    for (std::uint8_t address : list.addresses) {
        if (address < 1 || address > 250 || seen[address])
            std::abort();
        seen[address] = true;
    }
    if (!list.addresses.empty() && rv::ParseAddressList(rv::FormatAddressList(list.addresses)).addresses != list.addresses)
        std::abort();
    return 0;
}
