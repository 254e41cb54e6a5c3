// The process environment and the running executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvor::env {

// A variable counts when it is set and its value is valid UTF-8; a name
// holding a NUL names none.
std::optional<std::string> get(std::string_view name);

// Full path of the running executable, when the system reports it.
std::optional<std::string> executable_path();

}  // namespace kelvor::env
