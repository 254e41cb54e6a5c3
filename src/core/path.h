// Path texts. The program uses the POSIX style; the Windows style is kept so
// that the rules stay checkable for a Windows build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvor::path {

enum class Style { posix, windows };
inline constexpr Style kNative = Style::posix;

// Appends one component: a separator goes between unless base is empty or
// already ends in a separator of the style.
std::string join(std::string_view base, std::string_view component, Style style = kNative);

// The path without its last component. A bare name gives the empty path; the
// empty path and a root have none.
std::optional<std::string> parent(std::string_view p, Style style = kNative);

}  // namespace kelvor::path
