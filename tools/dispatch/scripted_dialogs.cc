/*
 * Answers the dispatcher's dialogs from the file named by KELVOR_DIALOG_ANSWERS, which holds one
 * JSON value per non-blank line, taken in order. How far the file has been read is kept as a byte
 * offset in a sibling ".taken" file, so separate dispatcher processes share one position in the
 * script. Each dialog first appends its kind and fields to KELVOR_DIALOG_LOG when that is set,
 * then takes the next line. A missing answer, one that is not JSON, or one of the wrong type
 * counts as cancelled.
 */
#include "scripted_dialogs.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>

#include "core/env.h"
#include "core/fs.h"
#include "core/text.h"

namespace kelvor::dispatch {

namespace {

// Takes the next non-blank line of the answers file. The file itself is
// never rewritten, so a line a test appends meanwhile cannot be lost: how far
// the drivers have read is kept beside it, in "<file>.taken".
std::optional<std::string> next_answer_line() {
  const auto file = env::get("KELVOR_DIALOG_ANSWERS");
  if (!file) return std::nullopt;
  const auto content = fs::read_file(*file);
  if (!content) return std::nullopt;
  const std::string taken_file = *file + ".taken";
  size_t taken = 0;
  if (const auto t = fs::read_file(taken_file)) {
    // An offset that does not parse, or that points past the end of the current content, restarts
    // reading from the beginning.
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), taken);
    if (ec != std::errc() || taken > content->size()) taken = 0;
  }
  std::string_view rest = std::string_view(*content).substr(taken);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (text::is_blank(line)) continue;
    // The offset just past the line taken. For content "\n{}\nx", the blank first line is skipped
    // and "{}" is taken, so rest is "x" and now is 5 - 1 = 4.
    const size_t now = content->size() - rest.size();
    // A failed offset write only warns, so the same line would be handed out again on the next
    // ask.
    if (auto w = fs::write_file(taken_file, std::to_string(now)); !w) {
      std::cerr << "kelvor-dispatch: cannot consume a dialog answer: " << w.error() << '\n';
    }
    return std::string(line);
  }
  return std::nullopt;
}

void mismatch(std::string_view kind, const Json& answer) {
  std::cerr << "kelvor-dispatch: the answer " << json::write_compact(answer) << " does not fit "
            << kind << "; answering as cancelled\n";
}

}  // namespace

Json ScriptedDialogs::ask(std::string_view kind, Json asked) {
  if (const auto log = env::get("KELVOR_DIALOG_LOG")) {
    Json record{{"tur", kind}};
    // The asked fields are copied after "tur", so a field named "tur" in asked would replace the
    // kind.
    for (auto& [k, v] : asked.items()) record[k] = v;
    std::ofstream(*log, std::ios::app) << json::write_compact(record) << '\n';
  }
  const auto line = next_answer_line();
  // With no answers file or no line left, the answer is null, which every caller reads as
  // cancelled.
  if (!line) return nullptr;
  auto answer = json::parse_strict(*line);
  if (!answer) {
    std::cerr << "kelvor-dispatch: a dialog answer is not JSON: " << *line << '\n';
    return nullptr;
  }
  return *std::move(answer);
}

std::optional<std::string> ScriptedDialogs::fayl_tanla(const FaylDialogi& d) {
  const Json a = ask("fayl_tanla", d);
  if (a.is_string()) return a.get<std::string>();
  if (!a.is_null()) mismatch("fayl_tanla", a);
  return std::nullopt;
}

std::vector<std::string> ScriptedDialogs::fayllar_tanla(const FaylDialogi& d) {
  const Json a = ask("fayllar_tanla", d);
  // A single non-string element rejects the whole array, and the caller gets an empty list.
  if (a.is_array() &&
      std::all_of(a.begin(), a.end(), [](const Json& e) { return e.is_string(); })) {
    return a.get<std::vector<std::string>>();
  }
  if (!a.is_null()) mismatch("fayllar_tanla", a);
  return {};
}

std::optional<std::string> ScriptedDialogs::papka_tanla(const PapkaDialogi& d) {
  const Json a = ask("papka_tanla", d);
  if (a.is_string()) return a.get<std::string>();
  if (!a.is_null()) mismatch("papka_tanla", a);
  return std::nullopt;
}

bool ScriptedDialogs::tasdiqla(const std::string& sarlavha, const std::string& matn) {
  const Json a = ask("tasdiqla", Json{{"sarlavha", sarlavha}, {"matn", matn}});
  // Any answer other than a boolean means no, and a null answer raises no mismatch warning.
  if (a.is_boolean()) return a.get<bool>();
  if (!a.is_null()) mismatch("tasdiqla", a);
  return false;
}

}  // namespace kelvor::dispatch
