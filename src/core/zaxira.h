// Device backup: nine captures written into a new folder, each file checked
// for being written whole, flushed to the disk and non-empty.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json.h"

namespace kelvor {

struct ZaxiraSorov {
  std::string serial;
  std::string ildiz;
  std::string nom;
};

// Accepts {"serial", "ildiz", "nom"} or an array of three strings; the error
// is the reason alone, for the channel to frame.
std::expected<ZaxiraSorov, std::string> zaxira_sorovini_oqi(const Json& v);

struct ZaxiraFayl {
  std::string nom;
  std::uint64_t bayt = 0;
  bool ok = false;
};
void to_json(Json& j, const ZaxiraFayl& f);

struct ZaxiraNatija {
  std::string papka;
  std::vector<ZaxiraFayl> fayllar;
  bool hammasi_ok = false;
  std::string xabar;
};
void to_json(Json& j, const ZaxiraNatija& n);

std::expected<ZaxiraNatija, std::string> zaxira(const ZaxiraSorov& sorov);

}  // namespace kelvor
