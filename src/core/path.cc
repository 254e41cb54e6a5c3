#include "core/path.h"

namespace kelvor::path {

namespace {

bool is_separator(char c, Style style) {
  return c == '/' || (style == Style::windows && c == '\\');
}

// Length of the part that no parent can remove: "/" on POSIX; "C:", "C:\",
// "\" on Windows.
size_t root_length(std::string_view p, Style style) {
  if (style == Style::posix) return !p.empty() && p[0] == '/' ? 1 : 0;
  size_t n = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    n = 2;
  }
  if (n < p.size() && is_separator(p[n], style)) ++n;
  return n;
}

}  // namespace

std::string join(std::string_view base, std::string_view component, Style style) {
  std::string out(base);
  if (!out.empty() && !is_separator(out.back(), style)) out += style == Style::windows ? '\\' : '/';
  out += component;
  return out;
}

std::optional<std::string> parent(std::string_view p, Style style) {
  const size_t root = root_length(p, style);
  size_t end = p.size();
  while (end > root && is_separator(p[end - 1], style)) --end;
  if (end == root) return std::nullopt;  // empty path or a root alone
  while (end > root && !is_separator(p[end - 1], style)) --end;
  while (end > root && is_separator(p[end - 1], style)) --end;
  return std::string(p.substr(0, end));
}

}  // namespace kelvor::path
