// Strict JSON reading and the compact writing used for every answer.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

using Json = nlohmann::ordered_json;

namespace json {

// Exactly one value with only space, tab, line feed and carriage return around
// it; no comments, no byte-order mark, nesting below 128 levels. A repeated key
// keeps its last value. When top_level_keys is given, it receives the keys of
// a top-level object in the order they occur, repeats included, so a reader
// that must refuse repeats can see them.
std::optional<Json> parse_strict(std::string_view text,
                                 std::vector<std::string>* top_level_keys = nullptr);

// Compact form: no white space; only '"', '\\' and control characters are
// escaped (\b \t \n \f \r, else \u00xx in lower case); '/', DEL and non-ASCII
// stay as they are.
std::string write_compact(const Json& value);

// How an argument error describes a value that has the wrong type.
std::string type_description(const Json& v);
// "invalid type: {}, expected {}".
std::string invalid_type(const Json& found, std::string_view expected);

}  // namespace json
}  // namespace kelvor
