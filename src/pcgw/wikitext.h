// wikitext.h — the two readers of PCGamingWiki infobox text: one field's
// value, and a comma list of version numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The trimmed value of the first "| name = value" line whose name equals
// `field` ignoring ASCII case; "" when there is none.
std::string wikitext_field(std::string_view wikitext, std::string_view field);

// The leading whole number of each comma-separated piece, in order; pieces
// without leading digits, or whose digits pass 32 bits, are dropped.
std::vector<uint32_t> parse_version_list(std::string_view text);

}  // namespace corvane
