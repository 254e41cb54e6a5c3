// The knowledge base, bilim.json: block list, factory prefixes, install hints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kelvor {

// The built-in copy, embedded from data/bilim.json at build time.
std::string_view embedded_bilim();

// The first usable candidate: beside the settings file, beside the
// executable, then the built-in copy; null only if that fails to parse.
Json bilim_yukla();

// Texts of the list at document[bolim][kalit]; empty when anything is off.
std::vector<std::string> bilim_royxati(std::string_view bolim, std::string_view kalit);

}  // namespace kelvor
