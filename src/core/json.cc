/*
 * Wraps the JSON library with a stricter parse and fixed output forms. parse_strict refuses a
 * UTF-8 byte-order mark, nesting 128 deep or more, comments and any malformed text. It can also
 * collect the top-level object's keys in the order they appear, duplicates included.
 * write_compact, type_description and invalid_type give single-line text for output and error
 * messages.
 */
#include "core/json.h"

#include "core/text.h"

namespace kelvor::json {

namespace {

constexpr int kMaxDepth = 128;

// The library accepts any depth; count brackets outside strings ourselves.
bool depth_within_limit(std::string_view text) {
  // Counts open brackets outside strings: "[[1]]" peaks at 2. The first bracket that reaches 128
  // stops the scan, so 127 levels is the deepest accepted.
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<Json> parse_strict(std::string_view text, std::vector<std::string>* top_level_keys) {
  // The library skips a byte-order mark by itself; refuse it first.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!depth_within_limit(text)) return std::nullopt;
  Json::parser_callback_t callback = nullptr;
  if (top_level_keys != nullptr) {
    // The list is cleared before parsing, so after a failed parse it holds only the keys read
    // before the failure.
    top_level_keys->clear();
    callback = [top_level_keys](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1) {
        top_level_keys->push_back(parsed.get<std::string>());
      }
      // Returning true keeps every value, so the callback only observes the parse.
      return true;
    };
  }
  // With exceptions off, a syntax error gives a discarded value instead of throwing, and any
  // comment counts as an error.
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false,
                           /*ignore_comments=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string write_compact(const Json& value) {
  // Indent -1 gives one line. Non-ASCII is written as-is, and invalid UTF-8 in strings is replaced
  // rather than thrown on.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string type_description(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string: {
      std::string out = "string \"";
      // Only the quote, backslash, newline, carriage return and tab are escaped, so a"b shows as
      // string "a\"b"; other control bytes pass through unchanged.
      for (const char c : v.get_ref<const std::string&>()) {
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          default:
            out += c;
        }
      }
      return out + "\"";
    }
    case Json::value_t::array:
      return "sequence";
    // Objects and every remaining type fall to this case.
    default:
      return "map";
  }
}

// For example, found 5 with expected "a string" gives: invalid type: integer `5`, expected a
// string.
std::string invalid_type(const Json& found, std::string_view expected) {
  return text::fill("invalid type: {}, expected {}", {type_description(found), expected});
}

}  // namespace kelvor::json
