#include "core/ekran.h"

#include "core/fs.h"
#include "core/path.h"
#include "core/process.h"
#include "core/text.h"
#include "core/topish.h"

namespace kelvor {

namespace {

constexpr std::string_view kPngBelgisi("\x89PNG\r\n\x1a\n", 8);

}  // namespace

std::expected<std::string, std::string> ekran_surati(const std::string& serial,
                                                     const std::string& papka) {
  const std::string qurilma(text::trim(serial));
  if (qurilma.empty()) return std::unexpected("Qurilma tanlanmagan.");
  const std::string folder(text::trim(papka));
  if (!fs::exists(folder)) return std::unexpected(text::fill("Papka topilmadi: {}", {folder}));

  // adb is run directly: the image must stay raw bytes, and a failed status
  // is told by its standard error alone.
  auto done = process::run(adb_yoli_ol(), {"-s", qurilma, "exec-out", "screencap", "-p"});
  if (!done) return std::unexpected(text::fill("adb xatosi: {}", {done.error()}));
  if (done->exit_code != 0) {
    return std::unexpected(std::string(text::trim(text::decode_lossy(std::move(done->err)))));
  }
  // exec-out brings screencap's error output in the same stream as the image:
  // a warning may stand before the PNG, or a message in its place.
  const size_t png = done->out.find(kPngBelgisi);
  if (png == std::string::npos) {
    std::string matn(text::trim(text::decode_lossy(std::move(done->out))));
    if (matn.empty()) return std::unexpected("Ekran surati bo'sh qaytdi.");
    return std::unexpected(std::move(matn));
  }
  const std::string_view surat = std::string_view(done->out).substr(png);

  std::string fayl = path::join(folder, "ekran.png");
  for (unsigned long long n = 2; fs::exists(fayl); ++n) {
    fayl = path::join(folder, text::fill("ekran-{}.png", {std::to_string(n)}));
  }
  // A write that fails leaves no file, so the name stays free for the next one.
  if (auto r = fs::write_file(fayl, surat); !r) {
    return std::unexpected(text::fill("Saqlanmadi: {}", {r.error()}));
  }
  return fayl;
}

std::expected<std::string, std::string> scrcpy_ishga_tushir(const std::string& serial,
                                                            bool faqat_korish) {
  const std::string qurilma(text::trim(serial));
  if (qurilma.empty()) return std::unexpected("Qurilma tanlanmagan.");
  const std::string yol = scrcpy_top().yol;
  std::vector<std::string> args = {"-s", qurilma};
  if (faqat_korish) args.emplace_back("--no-control");
  if (auto r = process::start_detached(yol, args, std::nullopt, process::Stdio::inherit); !r) {
    return std::unexpected(text::fill(
        "scrcpy ishga tushmadi ({}): {}\n\nYechim: scrcpy.exe yo'lini sozlamada belgilang yoki "
        "PATH ga qo'shing.",
        {yol, r.error()}));
  }
  return faqat_korish ? "scrcpy ochildi (faqat ko'rish)" : "scrcpy ochildi (boshqaruv YOQILGAN)";
}

}  // namespace kelvor
