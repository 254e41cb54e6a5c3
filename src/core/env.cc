/*
 * Thin wrappers over the process environment and the /proc link to the running executable. get
 * refuses names holding a NUL and values that are not valid UTF-8.
 */
#include "core/env.h"

#include <unistd.h>

#include <cstdlib>

#include "core/fs.h"
#include "core/text.h"

namespace kelvor::env {

std::optional<std::string> get(std::string_view name) {
  if (fs::holds_nul(name)) return std::nullopt;
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> executable_path() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and cuts long targets to fit. A result that fills the whole
  // 4096-byte buffer may have been cut, so it is refused.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace kelvor::env
