/*
 * Gathers the program's status for display: its version, an installation id kept in the settings,
 * a machine mark, and the knowledge base's version and update stamp. Both ids are 16 hex digits
 * from xesh_hex, which hashes text with the local siphash13. The installation id is made once from
 * the machine mark and the current time, stored, and read back from the settings on later calls.
 */
#include "core/dastur.h"

#include <time.h>

#include <bit>
#include <cstdio>

#include "core/bilim.h"
#include "core/env.h"
#include "core/sozlama.h"
#include "core/text.h"

namespace kelvor {

// Each field becomes the JSON key of its own name; bilim_versiyasi goes out as a number and the
// other four as strings.
void to_json(Json& j, const DasturHolati& d) {
  j = Json{{"versiya", d.versiya},
           {"nusxa_id", d.nusxa_id},
           {"qurilma_belgisi", d.qurilma_belgisi},
           {"bilim_versiyasi", d.bilim_versiyasi},
           {"bilim_yangilangan", d.bilim_yangilangan}};
}

namespace {

// The four-word hash state. block absorbs one 64-bit word with a single round, which is the 1 in
// SipHash-1-3.
struct SipHolat {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  }

  void block(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// SipHash-1-3 with the all-zero key; the key halves vanish from the start
// state because each is XORed in as zero.
std::uint64_t siphash13(std::string_view bytes) {
  SipHolat s;
  const size_t n = bytes.size();
  size_t i = 0;
  // Whole 8-byte words are read little-endian, so the first byte of each group lands in the lowest
  // bits of m.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (size_t k = 0; k < 8; ++k) {
      m |= std::uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
    }
    s.block(m);
  }
  // The last word holds the length mod 256 in its top byte and the 0–7 leftover bytes below it.
  // For a 9-byte input, one word is absorbed above, i ends at 8, one byte is left over and the top
  // byte is 9.
  std::uint64_t last = std::uint64_t{n & 0xFF} << 56;
  for (size_t k = 0; i + k < n; ++k) {
    last |= std::uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
  }
  s.block(last);
  // Finalisation flips the low byte of v2 and runs three rounds, the 3 in SipHash-1-3.
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Wall-clock time since the epoch in nanoseconds. A clock before the epoch, or a failed call that
// leaves ts zeroed, gives 0 rather than a wrapped value.
std::uint64_t nanosekundlar() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// A stored, non-empty id always wins. Only a missing or empty one is replaced by a hash of the
// machine mark and the time, so two ids made on the same machine still differ.
std::string nusxa_idni_ol() {
  Sozlama s = sozlama_oqi();
  if (s.nusxa_id && !s.nusxa_id->empty()) return *s.nusxa_id;
  const std::string id =
      xesh_hex(qurilma_belgisini_hisobla() + "|" + std::to_string(nanosekundlar()));
  s.nusxa_id = id;
  // The id is only a label: an unsaved one is simply made anew next time.
  (void)sozlama_yoz(s);
  return id;
}

}  // namespace

std::string xesh_hex(std::string_view t) {
  std::string bytes(t);
  bytes += '\xFF';
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(siphash13(bytes)));
  return buf;
}

std::string qurilma_belgisini_hisobla() {
  // An unset or non-UTF-8 variable counts as empty, so the mark still forms. Every machine lacking
  // all three variables gets the same mark.
  const auto qiymat = [](std::string_view nom) { return env::get(nom).value_or(""); };
  return xesh_hex(text::fill(
      "{}|{}|{}", {qiymat("COMPUTERNAME"), qiymat("USERNAME"), qiymat("PROCESSOR_IDENTIFIER")}));
}

// A knowledge base that is not an object, or whose fields have the wrong type, leaves
// bilim_versiyasi at 0 and bilim_yangilangan at the dash.
DasturHolati dastur_holati() {
  const Json bilim = bilim_yukla();
  DasturHolati d;
  d.versiya = std::string(kDasturVersiyasi);
  d.nusxa_id = nusxa_idni_ol();
  d.qurilma_belgisi = qurilma_belgisini_hisobla();
  d.bilim_yangilangan = "—";
  if (bilim.is_object()) {
    // Only an unsigned integer counts, so a negative or fractional versiya leaves 0.
    if (auto it = bilim.find("versiya"); it != bilim.end() && it->is_number_unsigned()) {
      d.bilim_versiyasi = it->get<std::uint64_t>();
    }
    if (auto it = bilim.find("yangilangan"); it != bilim.end() && it->is_string()) {
      d.bilim_yangilangan = it->get<std::string>();
    }
  }
  return d;
}

}  // namespace kelvor
