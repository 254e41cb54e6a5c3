// Hostile texts against every command argument that reaches the system: each
// reaches its tool as one argument, unchanged, or is refused before anything
// runs. A text holding a NUL would reach the system cut short, so it is
// refused; a package name starting with "-" would be read as an option.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/buyruq.h"
#include "core/json.h"
#include "support.h"

namespace kelvor {
namespace {

namespace fsys = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

struct Hostile {
  std::string name;
  std::string text;
  std::string clean;         // the file name matnni_saqla makes of it
  bool cut_is_file = false;  // what stands where the text is cut at its NUL
};

const Hostile kHostile[] = {
    {"trailing NUL", std::string("com.android.systemui\0", 21), "com.android.systemui"},
    {"NUL inside", std::string("ok\0-rest", 8), "ok-rest", true},
    {"leading dash", "-k", "-k"},
    {"long option", "--user", "--user"},
    {"spaces", "a b  c", "a b  c"},
    {"quotes", "it's \"q\"", "its q"},
    {"semicolon", "a;touch pwned", "atouch pwned"},
    {"command substitution", "$(touch pwned)", "touch pwned"},
    {"back-ticks", "`touch pwned`", "touch pwned"},
    {"line breaks", "a\nb\r\nc", "abc"},
    {"star", "a*", "a"},
    {"shell operators", "a&&b|c>d", "abcd"},
    {"back-slashes", "a\\b\\\\", "ab"},
    {"parent folder", "../x", "..x"},
};

// What a column's value names on disk; the value is then <root>/w/<text>.
enum class Makes { nothing, folder, file, tool };

// One cell of the table: one text in one argument, its sandbox and fake tools.
struct Case {
  const Hostile& hostile;
  std::string root;
  std::string value;
  std::string adb, scrcpy, emulator, opener;
  bool nul() const { return value.find('\0') != std::string::npos; }
  bool dashed() const { return hostile.text.starts_with('-'); }
  std::string w() const { return root + "/w"; }
  std::string apk() const { return root + "/a.apk"; }
  // A path as the snapshot names it.
  std::string rel(const std::string& p) const {
    return fsys::path(p).lexically_normal().lexically_relative(root).string();
  }
};

struct Outcome {
  Json answer;                             // {"javob": ...} or {"xato": ...}
  std::map<std::string, Calls> runs = {};  // by tool path; a tool left out ran never
  std::set<std::string> changed = {};      // relative to the sandbox
  Json dialogs = Json::array();
};

struct Column {
  std::string name;
  Makes makes;
  std::string suffix;  // after the text in a path value
  std::function<Json(const Case&)> request;
  std::function<Outcome(const Case&)> expect;
};

Json javob(Json v) { return Json{{"javob", std::move(v)}}; }
Json xato(const std::string& text) { return Json{{"xato", text}}; }
Json req(const std::string& command, Json args) {
  return Json{{"buyruq", command}, {"args", std::move(args)}};
}

const std::string kNul = "text holds a NUL character (os error 22)";

std::string adb_failure_text(const std::string& adb) {
  return "adb ishga tushmadi (" + adb + "): " + kNul +
         "\n\nYechim: platform-tools ni PATH ga qo'shing yoki KELVOR_ADB muhit o'zgaruvchisiga "
         "adb.exe to'liq yo'lini bering.";
}

std::string adb_failure(const Case& c) { return adb_failure_text(c.adb); }

std::string option_like(const std::string& name) {
  return "Paket nomi yaroqsiz: «" + name + "» — paket nomi «-» bilan boshlanmaydi.";
}

// The name as the device's shell must get it: one single-quoted word.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

std::vector<std::string> on(const std::string& serial, std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", serial});
  return args;
}

// A restore on a device whose lists print nothing: install-existing, then
// the lists that look for a road back.
Calls restore_calls(const std::string& serial, const std::string& name) {
  const std::string q = quoted(name);
  return {on(serial, {"shell", "cmd", "package", "install-existing", q}),
          on(serial, {"shell", "pm", "list", "packages", "-f", "-e", q}),
          on(serial, {"shell", "pm", "list", "packages", "-f", q}),
          on(serial, {"shell", "pm", "list", "packages", "-f", "-u", q})};
}

const std::set<std::string> kSettings = {"config", "config/kelvor", "config/kelvor/sozlama.json"};

// adb answers "ok" to everything but where only its words tell a success.
Json adb_answers(const std::string& serial) {
  std::vector<Json> rules = {{{"prefix", {"pair"}}, {"stdout", "Successfully paired to ok\n"}},
                             {{"prefix", {"connect"}}, {"stdout", "connected to ok\n"}}};
  for (const std::string& s : {std::string("S1"), serial}) {
    rules.push_back({{"prefix", {"-s", s, "install"}}, {"stdout", "Success\n"}});
    // The PNG signature alone.
    rules.push_back({{"prefix", {"-s", s, "exec-out"}}, {"stdout_b64", "iVBORw0KGgo="}});
  }
  // A restore's lists print nothing: the package is neither enabled nor
  // installed nor known, and every road back is looked for.
  for (const auto& [s, name] :
       {std::pair<std::string, std::string>{"S1", serial}, {serial, "com.car.radio"}}) {
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"-e"}, std::vector<std::string>{}, {"-u"}}) {
      std::vector<std::string> args = {"-s", s, "shell", "pm", "list", "packages", "-f"};
      args.insert(args.end(), flags.begin(), flags.end());
      args.push_back(quoted(name));
      rules.push_back({{"args", args}, {"stdout", ""}});
    }
  }
  return {{"rules", rules}, {"default", {{"stdout", "ok\n"}}}};
}

Outcome adb_ran(const Case& c, Json answer, Calls calls) {
  return {std::move(answer), {{c.adb, std::move(calls)}}};
}

// An argument that goes to adb as it is; a NUL stops the runner.
Column adb_argument(std::string name, std::function<Json(const std::string&)> request,
                    std::function<Calls(const std::string&)> calls, Json answer = javob("ok")) {
  return {std::move(name), Makes::nothing, "",
          [request](const Case& c) { return request(c.value); },
          [calls, answer](const Case& c) {
            if (c.nul()) return Outcome{xato(adb_failure(c))};
            return adb_ran(c, answer, calls(c.value));
          }};
}

// A tool-path setting: the fake tool at the value answers its question.
Column tool_setting(std::string command, std::string question) {
  return {command + ".yol", Makes::tool, "",
          [command](const Case& c) {
            return req(command, {{"yol", c.value}});
          },
          [question](const Case& c) {
            if (c.nul()) return Outcome{xato("Bunday fayl yo'q: " + c.value)};
            return Outcome{javob({{"topildi", true},
                                  {"yol", c.value},
                                  {"manba", "saqlangan sozlama"},
                                  {"versiya", "ok"}}),
                           {{c.value, {{question}}}},
                           kSettings};
          }};
}

// A package name: the block list, then the leading dash, then adb.
Column package_name(std::string name, std::function<Json(const std::string&)> request,
                    std::function<Calls(const std::string&)> calls, Json answer) {
  return {std::move(name), Makes::nothing, "",
          [request](const Case& c) { return request(c.value); },
          [calls, answer](const Case& c) {
            if (c.dashed()) return Outcome{xato(option_like(c.value))};
            if (c.nul()) return Outcome{xato(adb_failure(c))};
            return adb_ran(c, answer, calls(c.value));
          }};
}

const std::vector<std::string> kCaptureFiles = {
    "getprop.txt",        "paketlar.txt",          "paketlar-user.txt",
    "paketlar-tizim.txt", "paketlar-yashirin.txt", "sozlama-system.txt",
    "sozlama-secure.txt", "sozlama-global.txt",    "jurnal-oldin.txt"};
// Each file's adb runs: the hidden packages come from the plain list (the
// second file's) and the lists of -u and -d.
const std::vector<Calls> kCaptureCalls = {
    {{"shell", "getprop"}},
    {{"shell", "pm", "list", "packages"}},
    {{"shell", "pm", "list", "packages", "-3"}},
    {{"shell", "pm", "list", "packages", "-s"}},
    {{"shell", "pm", "list", "packages", "-u"}, {"shell", "pm", "list", "packages", "-d"}},
    {{"shell", "settings", "list", "system"}},
    {{"shell", "settings", "list", "secure"}},
    {{"shell", "settings", "list", "global"}},
    {{"logcat", "-d"}}};

// A backup into ildiz/nom for the serial; every capture prints "ok\n" or,
// when the runner refuses the serial, nothing. A package list of "ok" holds
// no package line: the device answered it with an error, which its file keeps.
Outcome backup(const Case& c, const std::string& serial, const std::string& ildiz,
               const std::string& nom) {
  const std::string papka = ildiz + "/" + nom;
  const bool ran = serial.find('\0') == std::string::npos;
  Json files = Json::array();
  std::string empty, failed;
  Calls calls;
  std::set<std::string> changed = kSettings;
  changed.insert(c.rel(papka));
  for (size_t i = 0; i < kCaptureFiles.size(); ++i) {
    const bool list = kCaptureFiles[i].starts_with("paketlar");
    files.push_back({{"nom", kCaptureFiles[i]}, {"bayt", ran ? 3 : 0}, {"ok", ran && !list}});
    if (!empty.empty()) empty += ", ";
    empty += kCaptureFiles[i];
    if (list) failed += (failed.empty() ? "" : ", ") + kCaptureFiles[i];
    if (ran) {
      for (const auto& args : kCaptureCalls[i]) calls.push_back(on(serial, args));
    }
    changed.insert(c.rel(papka + "/" + kCaptureFiles[i]));
  }
  const std::string xabar =
      ran ? "🔴 ZAXIRA TO'LIQ EMAS. Xato qaytargan fayl(lar): " + failed +
                ". Xato qaytargan fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG."
          : "🔴 ZAXIRA TO'LIQ EMAS. Bo'sh chiqqan fayl(lar): " + empty +
                ". Bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";
  Outcome o{javob({{"papka", papka}, {"fayllar", files}, {"hammasi_ok", false}, {"xabar", xabar}})};
  if (ran) o.runs[c.adb] = calls;
  o.changed = changed;
  return o;
}

Json zaxira(const std::string& serial, const std::string& ildiz, const std::string& nom) {
  return req("zaxira", {{"sorov", {{"serial", serial}, {"ildiz", ildiz}, {"nom", nom}}}});
}

Json shot(const std::string& serial, const std::string& papka) {
  return req("ekran_surati", {{"serial", serial}, {"papka", papka}});
}

Json save(const std::string& papka, const std::string& fayl, const std::string& matn) {
  return req("matnni_saqla", {{"papka", papka}, {"fayl", fayl}, {"matn", matn}});
}

std::vector<Column> columns() {
  // adb's "ok" is not the package manager's word: no "Success", no package line.
  const Json pm_words = xato("ok");
  const Json malumot_ok =
      javob({{"model", "ok"},
             {"android", "ok"},
             {"build_id", "ok"},
             {"build_sana", "—"},
             {"locale", "ok"},
             {"tizim_paket", 0},
             {"uchinchi_paket", 0},
             {"yashirin_paket", 0},
             {"ogohlantirish", {"Build ID dan sana ochilmadi — format standart emas."}}});
  const auto getprop = [](const std::string& s, const std::string& key) {
    return on(s, {"shell", "getprop", key});
  };
  const auto count = [](const std::string& s, const std::string& flag) {
    return on(s, {"shell", "pm", "list", "packages", flag});
  };
  return {
      tool_setting("adb_yolini_belgila", "version"),
      tool_setting("scrcpy_yolini_belgila", "--version"),
      tool_setting("emulator_yolini_belgila", "-version"),
      adb_argument(
          "juftlash.manzil",
          [](const std::string& v) {
            return req("juftlash", {{"manzil", v}, {"kod", "123456"}});
          },
          [](const std::string& v) {
            return Calls{{"pair", v, "123456"}};
          },
          javob("Successfully paired to ok")),
      adb_argument(
          "juftlash.kod",
          [](const std::string& v) {
            return req("juftlash", {{"manzil", "10.0.0.2:37000"}, {"kod", v}});
          },
          [](const std::string& v) {
            return Calls{{"pair", "10.0.0.2:37000", v}};
          },
          javob("Successfully paired to ok")),
      adb_argument(
          "ulanish.manzil",
          [](const std::string& v) {
            return req("ulanish", {{"manzil", v}});
          },
          [](const std::string& v) {
            return Calls{{"connect", v}};
          },
          javob("connected to ok")),
      adb_argument(
          "uzish.serial",
          [](const std::string& v) {
            return req("uzish", {{"serial", v}});
          },
          [](const std::string& v) {
            return Calls{{"disconnect", v}};
          }),
      {"malumot.serial", Makes::nothing, "",
       [](const Case& c) {
         return req("malumot", {{"serial", c.value}});
       },
       [=](const Case& c) {
         if (c.nul()) return Outcome{xato("Qurilmaga ulanib bo'lmadi: " + adb_failure(c))};
         const std::string& s = c.value;
         return adb_ran(c, malumot_ok,
                        {on(s, {"shell", "true"}), getprop(s, "ro.build.display.id"),
                         getprop(s, "persist.sys.locale"), count(s, "-s"), count(s, "-3"),
                         // The hidden set's first list answers "ok", no package line:
                         // its error, and no more lists.
                         on(s, {"shell", "pm", "list", "packages", "-f", "-u"}),
                         getprop(s, "ro.product.model"), getprop(s, "ro.build.version.release")});
       }},
      adb_argument(
          "paketlar.serial",
          [](const std::string& v) {
            return req("paketlar", {{"serial", v}, {"tur", ""}});
          },
          [](const std::string& v) {
            return Calls{on(v, {"shell", "pm", "list", "packages", "-f", "-3"})};
          },
          pm_words),
      adb_argument(
          "paket_ochir.serial",
          [](const std::string& v) {
            return req("paket_ochir",
                       {{"serial", v}, {"paket", "com.car.radio"}, {"zavodniki", false}});
          },
          [](const std::string& v) {
            return Calls{on(v, {"uninstall", "com.car.radio"})};
          },
          pm_words),
      package_name(
          "paket_ochir.paket (uninstall)",
          [](const std::string& v) {
            return req("paket_ochir", {{"serial", "S1"}, {"paket", v}, {"zavodniki", false}});
          },
          [](const std::string& v) {
            return Calls{on("S1", {"uninstall", v})};
          },
          pm_words),
      package_name(
          "paket_ochir.paket (hide)",
          [](const std::string& v) {
            return req("paket_ochir", {{"serial", "S1"}, {"paket", v}, {"zavodniki", true}});
          },
          [](const std::string& v) {
            return Calls{on("S1", {"shell", "pm", "uninstall", "--user", "0", quoted(v)})};
          },
          pm_words),
      adb_argument(
          "paket_tikla.serial",
          [](const std::string& v) {
            return req("paket_tikla", {{"serial", v}, {"paket", "com.car.radio"}});
          },
          [](const std::string& v) { return restore_calls(v, "com.car.radio"); }, pm_words),
      package_name(
          "paket_tikla.paket",
          [](const std::string& v) {
            return req("paket_tikla", {{"serial", "S1"}, {"paket", v}});
          },
          [](const std::string& v) { return restore_calls("S1", v); }, pm_words),
      {"apk_ornat.serial", Makes::nothing, "",
       [](const Case& c) {
         return req("apk_ornat", {{"serial", c.value}, {"yol", c.apk()}});
       },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato(adb_failure(c))};
         return adb_ran(c, javob("Success"), {on(c.value, {"install", "-r", c.apk()})});
       }},
      {"apk_ornat.yol", Makes::file, ".apk",
       [](const Case& c) {
         return req("apk_ornat", {{"serial", "S1"}, {"yol", c.value}});
       },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato("APK topilmadi: " + c.value)};
         return adb_ran(c, javob("Success"), {on("S1", {"install", "-r", c.value})});
       }},
      {"apklar_ornat.serial", Makes::nothing, "",
       [](const Case& c) {
         return req("apklar_ornat", {{"serial", c.value}, {"yollar", {c.apk()}}});
       },
       [](const Case& c) {
         if (c.nul()) {
           return Outcome{javob({{{"yol", c.apk()}, {"ok", false}, {"xabar", adb_failure(c)}}})};
         }
         return adb_ran(c, javob({{{"yol", c.apk()}, {"ok", true}, {"xabar", "Success"}}}),
                        {on(c.value, {"install", "-r", c.apk()})});
       }},
      {"apklar_ornat.yollar", Makes::file, ".apk",
       [](const Case& c) {
         return req("apklar_ornat", {{"serial", "S1"}, {"yollar", {c.value}}});
       },
       [](const Case& c) {
         if (c.nul()) {
           return Outcome{
               javob({{{"yol", c.value}, {"ok", false}, {"xabar", "APK topilmadi: " + c.value}}})};
         }
         return adb_ran(c, javob({{{"yol", c.value}, {"ok", true}, {"xabar", "Success"}}}),
                        {on("S1", {"install", "-r", c.value})});
       }},
      {"zaxira.serial", Makes::nothing, "",
       [](const Case& c) { return zaxira(c.value, c.w(), "n"); },
       [](const Case& c) { return backup(c, c.value, c.w(), "n"); }},
      {"zaxira.ildiz", Makes::folder, "", [](const Case& c) { return zaxira("S1", c.value, "n"); },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato("Zaxira ildizi topilmadi: " + c.value)};
         return backup(c, "S1", c.value, "n");
       }},
      {"zaxira.nom", Makes::nothing, "", [](const Case& c) { return zaxira("S1", c.w(), c.value); },
       [](const Case& c) {
         if (c.nul()) {
           return Outcome{xato("Papka yaratilmadi (" + c.w() + "/" + c.value + "): " + kNul)};
         }
         return backup(c, "S1", c.w(), c.value);
       }},
      {"ekran_surati.serial", Makes::nothing, "",
       [](const Case& c) { return shot(c.value, c.w()); },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato("adb xatosi: " + kNul)};
         Outcome o = adb_ran(c, javob(c.w() + "/ekran.png"),
                             {on(c.value, {"exec-out", "screencap", "-p"})});
         o.changed = {"w/ekran.png"};
         return o;
       }},
      // Cut at its NUL, the folder exists, and every free name tried in it
      // would exist too: the free-name loop must still end.
      {"ekran_surati.papka", Makes::folder, "", [](const Case& c) { return shot("S1", c.value); },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato("Papka topilmadi: " + c.value)};
         Outcome o =
             adb_ran(c, javob(c.value + "/ekran.png"), {on("S1", {"exec-out", "screencap", "-p"})});
         o.changed = {c.rel(c.value + "/ekran.png")};
         return o;
       }},
      {"scrcpy_ishga_tushir.serial", Makes::nothing, "",
       [](const Case& c) {
         return req("scrcpy_ishga_tushir", {{"serial", c.value}, {"faqatKorish", false}});
       },
       [](const Case& c) {
         if (c.nul()) {
           return Outcome{xato("scrcpy ishga tushmadi (" + c.scrcpy + "): " + kNul +
                               "\n\nYechim: scrcpy.exe yo'lini sozlamada belgilang yoki PATH ga "
                               "qo'shing.")};
         }
         return Outcome{javob("scrcpy ochildi (boshqaruv YOQILGAN)"),
                        {{c.scrcpy, {{"-s", c.value}}}}};
       }},
      {"emulator_ishga_tushir.avd", Makes::nothing, "",
       [](const Case& c) {
         return req("emulator_ishga_tushir", {{"avd", c.value}, {"tozalash", false}});
       },
       [](const Case& c) {
         if (c.nul()) {
           return Outcome{xato("Emulyator ishga tushmadi (" + c.emulator + "): " + kNul)};
         }
         return Outcome{
             javob("«" + c.value + "» ishga tushmoqda. Yuklanishi 20–60 soniya olishi mumkin."),
             {{c.emulator, {{"-avd", c.value}}}}};
       }},
      {"papka_tanla.boshlangich", Makes::folder, "",
       [](const Case& c) {
         return req("papka_tanla", {{"sarlavha", "Papka"}, {"boshlangich", c.value}});
       },
       [](const Case& c) {
         Outcome o{javob(nullptr)};
         o.dialogs.push_back(
             {{"sarlavha", "Papka"}, {"boshlangich", c.nul() ? Json(nullptr) : Json(c.value)}});
         return o;
       }},
      {"papkani_och.yol", Makes::folder, "",
       [](const Case& c) {
         return req("papkani_och", {{"yol", c.value}});
       },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato("Papka topilmadi: " + c.value)};
         return Outcome{javob(nullptr), {{c.opener, {{c.value}}}}};
       }},
      {"matnni_saqla.papka", Makes::folder, "",
       [](const Case& c) { return save(c.value, "yozuv.txt", "matn"); },
       [](const Case& c) {
         if (c.nul()) return Outcome{xato("Papka topilmadi: " + c.value)};
         return Outcome{javob(c.value + "/yozuv.txt"), {}, {c.rel(c.value + "/yozuv.txt")}};
       }},
      // The clean name never holds a separator, a NUL or shell syntax.
      {"matnni_saqla.fayl", Makes::nothing, "",
       [](const Case& c) { return save(c.w(), c.value, "matn"); },
       [](const Case& c) {
         const std::string file = c.w() + "/" + c.hostile.clean;
         return Outcome{javob(file), {}, {c.rel(file)}};
       }},
      {"matnni_saqla.matn", Makes::nothing, "",
       [](const Case& c) { return save(c.w(), "yozuv.txt", c.value); },
       [](const Case& c) {
         return Outcome{javob(c.w() + "/yozuv.txt"), {}, {"w/yozuv.txt"}};
       }},
  };
}

std::set<std::string> changes(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> out;
  for (const auto& [k, v] : after) {
    if (auto it = before.find(k); it == before.end() || it->second != v) out.insert(k);
  }
  for (const auto& [k, v] : before) {
    if (!after.contains(k)) out.insert(k);
  }
  return out;
}

// The folder dialog shows nothing and records what it was asked.
struct FolderDialog : test::NoDialogs {
  Json shown = Json::array();
  std::optional<std::string> papka_tanla(const PapkaDialogi& d) override {
    shown.push_back(Json(d));
    return std::nullopt;
  }
};

// Whether a run of the tool is going: a process whose first argument is the
// tool's path, or one of the program behind it (the fake tool) that shows
// no arguments yet, as in the moment of its exec. An ended one, or a zombie,
// reads as neither.
bool running(const test::FakeTool& tool) {
  std::error_code e;
  const fsys::path program = fsys::canonical(tool.path(), e);
  for (const auto& entry : fsys::directory_iterator("/proc", e)) {
    const std::string pid = entry.path().filename().string();
    if (!std::ranges::all_of(pid, [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    if (first == tool.path()) return true;
    if (first.empty() && fsys::read_symlink(entry.path() / "exe", e) == program) return true;
  }
  return false;
}

// Detached tools write their record on their own time, but by the answer
// every run the program started has begun (a failed start is reported) and
// notes itself before it ends; adb runs to its end within the answer. So the
// wait ends once the calls are there or no run of the tool is going: a call
// the program never made fails at once, by its case's name.
Calls calls_once_there(const test::FakeTool& tool, size_t expected) {
  test::wait_until([&] { return tool.calls().size() >= expected || !running(tool); });
  return tool.calls();
}

TEST(HostileTexts, ReachTheSystemWholeAsOneArgumentOrNotAtAll) {
  const std::string here = fsys::current_path().string();
  for (const Column& column : columns()) {
    for (const Hostile& hostile : kHostile) {
      SCOPED_TRACE(column.name + ", " + hostile.name);
      test::Sandbox box;
      const std::string root = box.dir().path();
      const Json ok = Json{{"default", {{"stdout", "ok\n"}}}};
      const test::FakeTool adb(box.bin(), "adb", ok);
      const test::FakeTool scrcpy(box.bin(), "scrcpy");
      const test::FakeTool emulator(box.bin(), "emulator");
      const test::FakeTool opener(box.bin(), "xdg-open");
      box.env().set("KELVOR_ADB", adb.path());
      box.env().set("KELVOR_SCRCPY", scrcpy.path());
      box.env().set("KELVOR_EMULATOR", emulator.path());
      fsys::create_directories(root + "/w");
      test::write(root + "/a.apk", "apk");

      Case c{hostile,         root,         hostile.text, adb.path(), scrcpy.path(),
             emulator.path(), opener.path()};
      if (column.makes != Makes::nothing) c.value = c.w() + "/" + hostile.text + column.suffix;
      adb.scenario(adb_answers(c.value));
      // A NUL cuts the path short of the value: what stands there is what
      // a call that lost the rest would act on.
      const std::string cut = c.value.substr(0, c.value.find('\0'));
      std::optional<test::FakeTool> at_value;
      const fsys::path at(cut);
      if (column.makes == Makes::tool) {
        at_value.emplace(at.parent_path().string(), at.filename().string(), ok);
      } else if (column.makes == Makes::file ||
                 (column.makes == Makes::folder && c.nul() && hostile.cut_is_file)) {
        fsys::create_directories(at.parent_path());
        test::write(cut, "old");
      } else if (column.makes == Makes::folder) {
        fsys::create_directories(at);
      }

      const auto before = test::snapshot(root);
      FolderDialog dialogs;
      const Json request = column.request(c);
      const Chaqiruv call{request["buyruq"].get<std::string>(), request["args"]};
      const Outcome expected = column.expect(c);
      EXPECT_EQ(Json::parse(javob_qatori(call, dialogs)), expected.answer);

      std::vector<const test::FakeTool*> tools = {&adb, &scrcpy, &emulator, &opener};
      if (at_value) tools.push_back(&*at_value);
      for (const test::FakeTool* tool : tools) {
        const auto it = expected.runs.find(tool->path());
        const Calls want = it == expected.runs.end() ? Calls{} : it->second;
        EXPECT_EQ(calls_once_there(*tool, want.size()), want) << tool->path();
      }
      for (const auto& [path, calls] : expected.runs) {
        const bool known =
            std::ranges::any_of(tools, [&](const test::FakeTool* t) { return t->path() == path; });
        EXPECT_TRUE(known) << path;
      }
      EXPECT_EQ(changes(before, test::snapshot(root)), expected.changed);
      EXPECT_EQ(dialogs.shown, expected.dialogs);
      EXPECT_FALSE(fsys::exists(here + "/pwned"));
    }
  }
}

TEST(HostileTexts, TheChannelHandsANulOnToTheCommand) {
  test::Sandbox box;
  const test::FakeTool adb(box.bin(), "adb", Json{{"default", {{"stdout", "Success\n"}}}});
  box.env().set("KELVOR_ADB", adb.path());
  const Json answer =
      test::call("paket_ochir", Json{{"serial", "S1"},
                                     {"paket", std::string("com.android.systemui\0", 21)},
                                     {"zavodniki", false}});
  EXPECT_EQ(answer, xato(adb_failure_text(adb.path())));
  EXPECT_TRUE(adb.calls().empty());
}

}  // namespace
}  // namespace kelvor
