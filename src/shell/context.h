// The shell's generated context: the window's configuration, the page files
// built into the executable, the window icon and the page's security policy.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace kelvor::shell {

inline constexpr const char* kIlovaId = "uz.tarvona.kelvor";

struct SahifaFayli {
  std::string_view mazmun;
  std::string_view turi;  // the content type it is served with
};

struct Kontekst {
  std::string sarlavha;
  int kenglik = 0, balandlik = 0;                           // the initial inner size
  int min_kenglik = 0, min_balandlik = 0;                   // the smallest inner size
  std::map<std::string, SahifaFayli, std::less<>> fayllar;  // by path: "/index.html"
  std::string boshlangich_sahifa;                           // the path loaded first
  std::string belgi_rgba;                                   // the 32 by 32 window icon, RGBA rows
  std::string_view siyosat;  // Content-Security-Policy of every answer
};

inline constexpr int kBelgiTomoni = 32;

// Decodes the embedded icon, so it can fail on a broken build.
std::expected<Kontekst, std::string> kontekst_yarat();

}  // namespace kelvor::shell
