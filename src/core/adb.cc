/*
 * Runs adb through process::run and folds every outcome into one expected: the decoded standard
 * output when the exit status is zero, otherwise one error text. A launch failure yields a text
 * that names the adb path and the launch error. A nonzero exit reports the trimmed standard error,
 * or the standard output through adb_sozlari when standard error is blank. adb_bajar takes the
 * path adb_yoli_ol gives at call time, and qurilmada_bajar puts "-s" and the serial in front of
 * the arguments.
 */
#include "core/adb.h"

#include "core/process.h"
#include "core/text.h"
#include "core/topish.h"

namespace kelvor {

std::expected<std::string, std::string> adb_bilan_bajar(const std::string& adb,
                                                        const std::vector<std::string>& args) {
  auto r = process::run(adb, args);
  if (!r) {
    return std::unexpected(
        text::fill("adb ishga tushmadi ({}): {}\n\nYechim: platform-tools ni PATH ga qo'shing yoki "
                   "KELVOR_ADB muhit o'zgaruvchisiga adb.exe to'liq yo'lini bering.",
                   {adb, r.error()}));
  }
  std::string out = text::decode_lossy(std::move(r->out));
  if (r->exit_code == 0) return out;
  const std::string err = text::decode_lossy(std::move(r->err));
  const std::string_view e = text::trim(err);
  // For example, exit 1 with standard error "  \n" and standard output "error: device offline\n"
  // gives "error: device offline"; when both are blank, the fixed unknown-error text is returned.
  return std::unexpected(e.empty() ? adb_sozlari(out) : std::string(e));
}

std::string adb_sozlari(std::string_view out) {
  const std::string_view t = text::trim(out);
  return t.empty() ? std::string("adb noma'lum xato qaytardi") : std::string(t);
}

std::expected<std::string, std::string> adb_bajar(const std::vector<std::string>& args) {
  return adb_bilan_bajar(adb_yoli_ol(), args);
}

std::expected<std::string, std::string> qurilmada_bajar(const std::string& serial,
                                                        const std::vector<std::string>& args) {
  // The check comes before anything runs. For serial S, {"shell","ls"} becomes
  // {"-s",S,"shell","ls"}.
  if (text::is_blank(serial)) return std::unexpected(std::string("Qurilma tanlanmagan."));
  std::vector<std::string> hammasi{"-s", serial};
  hammasi.insert(hammasi.end(), args.begin(), args.end());
  return adb_bajar(hammasi);
}

}  // namespace kelvor
