// Devices as adb sees them: the list, pairing, connecting and disconnecting,
// and the identity of one device.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kelvor {

struct Qurilma {
  std::string serial;
  std::string holat;
  std::string tavsif;
};
void to_json(Json& j, const Qurilma& q);

std::expected<std::vector<Qurilma>, std::string> qurilmalar();
// The rows of `adb devices -l`: its first line is adb's heading, lines that
// start with "*" are notices of its server.
std::vector<Qurilma> qurilmalar_oqi(std::string_view out);
std::expected<std::string, std::string> juftlash(const std::string& manzil, const std::string& kod);
std::expected<std::string, std::string> ulanish(const std::string& manzil);
std::expected<std::string, std::string> uzish(const std::string& serial);

struct Malumot {
  std::string model;
  std::string android;
  std::string build_id;
  std::string build_sana;
  std::string locale;
  std::uint64_t tizim_paket = 0;
  std::uint64_t uchinchi_paket = 0;
  std::uint64_t yashirin_paket = 0;
  std::vector<std::string> ogohlantirish;
};
void to_json(Json& j, const Malumot& m);

// A property's trimmed value; "—" when the read fails or the value is blank.
std::string getprop_ol(const std::string& serial, const std::string& key);
std::string getprop_oqi(std::string_view out);
// Lines of `pm list packages <flag>` that start with "package:"; 0 on failure.
std::uint64_t paket_sani(const std::string& serial, const std::string& flag);
std::uint64_t paket_qatorlari_sani(std::string_view out);
// The first dot-separated part of six digits YYMMDD with a month of 1..12
// and a day of 1..31, as 20YY-MM-DD; "—" when there is none.
std::string build_sanasi(std::string_view id);

std::expected<Malumot, std::string> malumot(const std::string& serial);

}  // namespace kelvor
