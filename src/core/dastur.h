// Program status: version, installation id, machine mark, knowledge base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace kelvor {

inline constexpr std::string_view kDasturVersiyasi = "0.4.0";

struct DasturHolati {
  std::string versiya;
  std::string nusxa_id;
  std::string qurilma_belgisi;
  std::uint64_t bilim_versiyasi = 0;
  std::string bilim_yangilangan;
};
void to_json(Json& j, const DasturHolati& d);

// SipHash-1-3 with the zero key over the UTF-8 bytes and one 0xFF, as 16
// lower-case hexadecimal digits.
std::string xesh_hex(std::string_view t);
std::string qurilma_belgisini_hisobla();
DasturHolati dastur_holati();

}  // namespace kelvor
