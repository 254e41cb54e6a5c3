#include "core/fayl.h"

#include "core/fs.h"
#include "core/path.h"
#include "core/process.h"
#include "core/text.h"

namespace kelvor {

namespace {

std::string papka_topilmadi(std::string_view yol) {
  return text::fill("Papka topilmadi: {}", {yol});
}

}  // namespace

std::expected<void, std::string> papkani_och(const std::string& yol) {
  const std::string folder(text::trim(yol));
  if (!fs::exists(folder)) return std::unexpected(papka_topilmadi(folder));
  // Standard output is kelvor-dispatch's answer channel, so the file
  // manager's chatter goes nowhere.
  (void)process::start_detached("xdg-open", {folder}, std::nullopt, process::Stdio::null);
  return {};
}

std::string toza_fayl_nomi(std::string_view fayl) {
  std::string kept;
  for (const char32_t c : text::to_u32(fayl)) {
    if (text::is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_') {
      text::append_utf8(kept, c);
    }
  }
  return std::string(text::trim(kept));
}

std::expected<std::string, std::string> matnni_saqla(const std::string& papka,
                                                     const std::string& fayl,
                                                     const std::string& matn) {
  const std::string folder(text::trim(papka));
  if (!fs::exists(folder)) return std::unexpected(papka_topilmadi(folder));
  const std::string name = toza_fayl_nomi(fayl);
  if (text::is_blank(name)) return std::unexpected(std::string("Fayl nomi yaroqsiz."));
  std::string target = path::join(folder, name);
  // Replaced whole, not truncated in place: a save that fails (a full disk)
  // must leave the earlier record of that name as it was.
  if (auto w = fs::write_file_replacing(target, matn); !w) {
    return std::unexpected(text::fill("Saqlanmadi: {}", {w.error()}));
  }
  return target;
}

}  // namespace kelvor
