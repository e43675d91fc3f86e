/*
 * Text substitution and quoting for typed lists.
 */
#include "trend/list_text.h"

namespace rv {

std::string ReplacedAll(std::string text, std::string_view from, std::string_view to)
{
    // Each search restarts at the front, so `to` must not contain `from`.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

std::string Quoted(std::string_view text)
{
    return "\xE2\x80\x9C" + std::string(text) + "\xE2\x80\x9D";
}

}  // namespace rv
