// The whole road through Debian's real adb: kelvor-dispatch runs /usr/bin/adb,
// whose server (on a private port of the test's own) reaches the fake device
// (fixtures/fake_device.cc) over loopback; the device runs the shell lines it
// gets with /bin/sh inside the test's folder and notes what ran.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "android_sozlari.h"
#include "core/process.h"
#include "support.h"

namespace kelvor {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kAdb = "/usr/bin/adb";
using test::kLimit;
using test::wait_until;

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A loopback port free at the moment of asking.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Bytes that a text channel would change: NUL, CR LF, a lone CR, high bytes.
std::string binary(size_t size, unsigned seed) {
  std::string s = "\x89PNG\r\n\x1a\n";
  s += std::string("\0\r\n\r\xff\n", 6);
  for (unsigned x = seed; s.size() < size;) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>(x >> 16);
  }
  return s;
}

class HaqiqiyAdb : public testing::Test {
 protected:
  void SetUp() override {
    if (!fsys::exists(kAdb)) GTEST_SKIP() << kAdb << " is absent (scripts/setup.sh installs it)";
    fsys::create_directories(root_ + "/system/bin");
    fsys::create_directories(box_.dir() / "tmp");
    test::write(root_ + "/banner",
                "ro.product.name=song\nro.product.model=HeadUnit\nro.product.device=ac8257\n"
                "features=" +
                    features_ + "\n");

    device_ = ::fork();
    if (device_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execl(KELVOR_FAKE_DEVICE, KELVOR_FAKE_DEVICE, root_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(wait_until([&] { return fsys::exists(root_ + "/port"); }));
    serial_ = "127.0.0.1:" + std::to_string(std::stoi(test::read(root_ + "/port")));

    server_port_ = free_port();
    box_.env().set("KELVOR_ADB", kAdb);
    box_.env().set("ADB_SERVER_SOCKET", "tcp:localhost:" + std::to_string(server_port_));
    // The server writes its log under TMPDIR.
    box_.env().set("TMPDIR", box_.dir() / "tmp");
    ASSERT_EQ(adb({"start-server"}).exit_code, 0);
    server_started_ = true;
    const auto connected = adb({"connect", serial_});
    ASSERT_EQ(connected.out, "connected to " + serial_ + "\n") << connected.err;
    const auto online = process::run("/usr/bin/timeout", {std::to_string(kLimit.count()), kAdb,
                                                          "-s", serial_, "wait-for-device"});
    ASSERT_TRUE(online && online->exit_code == 0) << (online ? online->err : online.error());
  }

  void TearDown() override {
    if (server_started_) {
      EXPECT_EQ(adb({"kill-server"}).exit_code, 0);
      EXPECT_TRUE(wait_until([&] { return !accepts(server_port_); }))
          << "the adb server still listens on " << server_port_;
    }
    if (device_ > 0) {
      ::kill(device_, SIGTERM);
      ::waitpid(device_, nullptr, 0);
    }
  }

  process::Finished adb(const std::vector<std::string>& args) {
    auto r = process::run(kAdb, args);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : process::Finished{-1, "", r.error()};
  }

  // A program of the device: a shell script that first notes its arguments.
  void program(const std::string& name, const std::string& body) {
    const std::string file = root_ + "/system/bin/" + name;
    test::write(
        file,
        "#!/bin/sh\n"
        "{ printf '%s\\0' \"${0##*/}\" \"$@\"; printf '\\1'; } >> \"$DEVICE_ROOT/calls\"\n" +
            body + "\n");
    fsys::permissions(file, fsys::perms::owner_all);
  }

  // The device's programs that ran, each with its arguments, in order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(test::read(root_ + "/calls"));
    for (std::string call; std::getline(in, call, '\1');) {
      std::vector<std::string> words;
      std::istringstream w(call);
      for (std::string word; std::getline(w, word, '\0');) words.push_back(word);
      out.push_back(words);
    }
    return out;
  }

  // The streams that adb opened on the device, in order.
  std::vector<std::string> services() const {
    std::vector<std::string> out;
    std::istringstream in(test::read(root_ + "/log"));
    for (std::string line; std::getline(in, line);) {
      out.push_back(Json::parse(line)["service"].get<std::string>());
    }
    return out;
  }

  void apk_programs(int refusals);

  Json answer(const std::string& command, const Json& args) {
    const auto out = test::dispatch({Json{{"buyruq", command}, {"args", args}}});
    return out.empty() ? Json() : out.front();
  }

  test::Sandbox box_;
  const std::string root_ = box_.dir() / "device";
  std::string serial_;
  // The device's features in its banner, read when SetUp starts it.
  std::string features_ = "shell_v2";

 private:
  pid_t device_ = -1;
  int server_port_ = 0;
  bool server_started_ = false;
};

TEST_F(HaqiqiyAdb, ListsTheConnectedDevice) {
  const Json got = answer("qurilmalar", Json::object());
  ASSERT_TRUE(got.contains("javob")) << got.dump();
  ASSERT_EQ(got["javob"].size(), 1u) << got.dump();
  EXPECT_EQ(got["javob"][0]["serial"], serial_);
  EXPECT_EQ(got["javob"][0]["holat"], "device");
  const std::string tavsif = got["javob"][0]["tavsif"].get<std::string>();
  EXPECT_TRUE(std::regex_match(
      tavsif, std::regex(R"(product:song model:HeadUnit device:ac8257 transport_id:\d+)")))
      << tavsif;
  // The list is the server's own: nothing reaches the device.
  EXPECT_EQ(services(), std::vector<std::string>{});
}

TEST_F(HaqiqiyAdb, ReadsTheInformation) {
  program("getprop",
          "case \"$1\" in\n"
          "  ro.build.display.id) echo 'SONG.230815.001 release-keys' ;;\n"
          "  persist.sys.locale) echo 'zh-CN' ;;\n"
          "  ro.product.model) printf 'BYD Song\\r\\n' ;;\n"
          "  ro.build.version.release) echo 12 ;;\n"
          "esac");
  // One package removed for the user (listed only with -u) and one disabled:
  // both hidden.
  program("pm",
          "case \"$*\" in\n"
          "  'list packages -s') printf 'package:android\\npackage:com.android.systemui\\n' ;;\n"
          "  'list packages -3') printf 'package:com.a\\n' ;;\n"
          "  'list packages -f -u') printf 'package:/system/framework/framework-res.apk=android\\n"
          "package:/system/app/Navi/Navi.apk=com.byd.removed\\n"
          "package:/system/app/H/H.apk=com.byd.hidden\\n' ;;\n"
          "  'list packages -f') printf 'package:/system/framework/framework-res.apk=android\\n"
          "package:/system/app/H/H.apk=com.byd.hidden\\n' ;;\n"
          "  'list packages -f -d') printf 'package:/system/app/H/H.apk=com.byd.hidden\\n' ;;\n"
          "esac");
  const Json got = answer("malumot", Json{{"serial", serial_}});
  EXPECT_EQ(got,
            (Json{{"javob",
                   {{"model", "BYD Song"},
                    {"android", "12"},
                    {"build_id", "SONG.230815.001 release-keys"},
                    {"build_sana", "2023-08-15"},
                    {"locale", "zh-CN"},
                    {"tizim_paket", 2},
                    {"uchinchi_paket", 1},
                    {"yashirin_paket", 2},
                    {"ogohlantirish",
                     {"2 ta paket yashirilgan/o'chirilgan — mashinaga AVVAL KIMDIR TEKKAN bo'lishi "
                      "mumkin. Mijozdan so'rang va yozuvga yozing.",
                      "Til xitoycha (zh) — lokalizatsiya talab qilinishi mumkin."}}}}}))
      << got.dump();
  // adb joins the words after "shell" with blanks into one line for the
  // device's shell and asks for the shell protocol, which carries the exit code.
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "shell,v2,raw:true",
                            "shell,v2,raw:getprop ro.build.display.id",
                            "shell,v2,raw:getprop persist.sys.locale",
                            "shell,v2,raw:pm list packages -s",
                            "shell,v2,raw:pm list packages -3",
                            "shell,v2,raw:pm list packages -f -u",
                            "shell,v2,raw:pm list packages -f",
                            "shell,v2,raw:pm list packages -f -d",
                            "shell,v2,raw:getprop ro.product.model",
                            "shell,v2,raw:getprop ro.build.version.release",
                        }));
}

TEST_F(HaqiqiyAdb, AnUnreachableDeviceIsToldByAdbsOwnText) {
  const Json got = answer("malumot", Json{{"serial", "127.0.0.1:1"}});
  EXPECT_EQ(got,
            (Json{{"xato", "Qurilmaga ulanib bo'lmadi: error: device '127.0.0.1:1' not found"}}))
      << got.dump();
  EXPECT_EQ(services(), std::vector<std::string>{});
}

TEST_F(HaqiqiyAdb, ListsThePackagesWithTheirPaths) {
  program("pm",
          "[ \"$*\" = 'list packages -f -3' ] || exit 1\n"
          "printf 'package:/data/app/~~x==/com.b-1/base.apk=com.b\\n'\n"
          "printf 'package:/system/app/Radio/Radio.apk=com.byd.radio\\r\\n'\n"
          "printf 'package:/data/app/com.a-2/base.apk=com.a\\n'");
  const Json got = answer("paketlar", Json{{"serial", serial_}, {"tur", "uchinchi"}});
  EXPECT_EQ(
      got,
      (Json{{"javob",
             {{{"nom", "com.a"}, {"yol", "/data/app/com.a-2/base.apk"}, {"zavodniki", false}},
              {{"nom", "com.b"}, {"yol", "/data/app/~~x==/com.b-1/base.apk"}, {"zavodniki", false}},
              {{"nom", "com.byd.radio"},
               {"yol", "/system/app/Radio/Radio.apk"},
               {"zavodniki", true}}}}}))
      << got.dump();
  EXPECT_EQ(services(), std::vector<std::string>{"shell,v2,raw:pm list packages -f -3"});
}

TEST_F(HaqiqiyAdb, HidesAndRestoresAHostileNameAsOneWord) {
  // The list that confirms the restore holds the name.
  program("pm",
          "if [ \"$1\" = list ]; then printf 'package:/system/app/x.apk=%s\\n' \"$5\"; else echo "
          "Success; fi");
  program("cmd", "echo \"Package $3 installed for user: 0\"");
  // What the name's ";" would run, if the device's shell split the name.
  program("c", "");
  const std::string name = "a'b; c";
  EXPECT_EQ(answer("paket_ochir", Json{{"serial", serial_}, {"paket", name}, {"zavodniki", true}}),
            (Json{{"javob", "Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)"}}));
  EXPECT_EQ(answer("paket_tikla", Json{{"serial", serial_}, {"paket", name}}),
            (Json{{"javob", "Package a'b; c installed for user: 0"}}));
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                         {"pm", "uninstall", "--user", "0", name},
                         {"cmd", "package", "install-existing", name},
                         {"pm", "list", "packages", "-f", "-e", name},
                     }));
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "shell,v2,raw:pm uninstall --user 0 'a'\\''b; c'",
                            "shell,v2,raw:cmd package install-existing 'a'\\''b; c'",
                            "shell,v2,raw:pm list packages -f -e 'a'\\''b; c'",
                        }));
}

// The device's package manager over its table of packages
// (fixtures/device/pm) as Android `release` answers (without one, as 8 and
// later), and `cmd package` that leads to it where the device has cmd: not
// on Android 6 and older.
void package_manager(const std::string& root, const std::string& table,
                     const std::string& release = "") {
  test::write(root + "/packages", table);
  if (!release.empty()) test::write(root + "/android", release + "\n");
  const bool cmd = release.empty() || std::stoi(release) >= 7;
  for (const char* tool : {"pm", "cmd"}) {
    if (tool == std::string("cmd") && !cmd) continue;
    fsys::create_symlink(test::fixture_path(std::string("device/") + tool),
                         root + "/system/bin/" + tool);
  }
}

const std::string kPackages =
    "com.android.deskclock enabled /system/app/DeskClock/DeskClock.apk\n"
    "com.byd.radio disabled /product/app/Radio/Radio.apk\n"
    "com.byd.klimat disabled /vendor/app/Klimat/Klimat.apk refuse\n"
    "com.yandex.navi enabled /data/app/~~q==/com.yandex.navi-1/base.apk\n";

Json row(const std::string& nom, const std::string& yol) {
  return Json{{"nom", nom}, {"yol", yol}, {"zavodniki", !yol.starts_with("/data/")}};
}
const Json kClock = row("com.android.deskclock", "/system/app/DeskClock/DeskClock.apk");
const Json kRadio = row("com.byd.radio", "/product/app/Radio/Radio.apk");
const Json kKlimat = row("com.byd.klimat", "/vendor/app/Klimat/Klimat.apk");

TEST_F(HaqiqiyAdb, WhatIsHiddenIsListedAsHiddenAndComesBack) {
  package_manager(root_, kPackages);
  const auto list = [&](const std::string& tur) {
    return answer("paketlar", Json{{"serial", serial_}, {"tur", tur}});
  };
  EXPECT_EQ(list("yashirin"), (Json{{"javob", {kKlimat, kRadio}}}));

  EXPECT_EQ(
      answer("paket_ochir",
             Json{{"serial", serial_}, {"paket", "com.android.deskclock"}, {"zavodniki", true}}),
      (Json{{"javob", "Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)"}}));
  EXPECT_EQ(list("yashirin"), (Json{{"javob", {kClock, kKlimat, kRadio}}}));
  EXPECT_EQ(list("tizim"), (Json{{"javob", {kKlimat, kRadio}}}));

  EXPECT_EQ(answer("paket_tikla", Json{{"serial", serial_}, {"paket", "com.android.deskclock"}}),
            (Json{{"javob", "Package com.android.deskclock installed for user: 0"}}));
  EXPECT_EQ(list("tizim"), (Json{{"javob", {kClock, kKlimat, kRadio}}}));
  EXPECT_EQ(list("yashirin"), (Json{{"javob", {kKlimat, kRadio}}}));

  // A disabled package stays disabled after install-existing; it is enabled.
  EXPECT_EQ(answer("paket_tikla", Json{{"serial", serial_}, {"paket", "com.byd.radio"}}),
            (Json{{"javob", "Package com.byd.radio new state: enabled"}}));
  EXPECT_EQ(list("yashirin"), (Json{{"javob", {kKlimat}}}));

  // The package manager refuses to enable this one.
  EXPECT_EQ(answer("paket_tikla", Json{{"serial", serial_}, {"paket", "com.byd.klimat"}}),
            (Json{{"xato",
                   "java.lang.SecurityException: Shell cannot change component state for "
                   "com.byd.klimat"}}));
  EXPECT_EQ(list("yashirin"), (Json{{"javob", {kKlimat}}}));
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "shell,v2,raw:pm list packages -f -u",
                            "shell,v2,raw:pm list packages -f",
                            "shell,v2,raw:pm list packages -f -d",
                            "shell,v2,raw:pm uninstall --user 0 'com.android.deskclock'",
                            "shell,v2,raw:pm list packages -f -u",
                            "shell,v2,raw:pm list packages -f",
                            "shell,v2,raw:pm list packages -f -d",
                            "shell,v2,raw:pm list packages -f -s",
                            "shell,v2,raw:cmd package install-existing 'com.android.deskclock'",
                            "shell,v2,raw:pm list packages -f -e 'com.android.deskclock'",
                            "shell,v2,raw:pm list packages -f -s",
                            "shell,v2,raw:pm list packages -f -u",
                            "shell,v2,raw:pm list packages -f",
                            "shell,v2,raw:pm list packages -f -d",
                            "shell,v2,raw:cmd package install-existing 'com.byd.radio'",
                            "shell,v2,raw:pm list packages -f -e 'com.byd.radio'",
                            "shell,v2,raw:pm list packages -f 'com.byd.radio'",
                            "shell,v2,raw:pm enable 'com.byd.radio'",
                            "shell,v2,raw:pm list packages -f -e 'com.byd.radio'",
                            "shell,v2,raw:pm list packages -f -u",
                            "shell,v2,raw:pm list packages -f",
                            "shell,v2,raw:pm list packages -f -d",
                            "shell,v2,raw:cmd package install-existing 'com.byd.klimat'",
                            "shell,v2,raw:pm list packages -f -e 'com.byd.klimat'",
                            "shell,v2,raw:pm list packages -f 'com.byd.klimat'",
                            "shell,v2,raw:pm enable 'com.byd.klimat'",
                            "shell,v2,raw:pm list packages -f -u",
                            "shell,v2,raw:pm list packages -f",
                            "shell,v2,raw:pm list packages -f -d",
                        }));
}

// Android 6 and older: no shell protocol, so every `adb shell` and `adb
// uninstall` ends with status 0 and only the package manager's words tell.
class HaqiqiyAdbShellProtokolsiz : public HaqiqiyAdb {
 protected:
  HaqiqiyAdbShellProtokolsiz() { features_.clear(); }
};

TEST_F(HaqiqiyAdbShellProtokolsiz, ThePackageManagersFailureWordsAreFailures) {
  package_manager(root_, kPackages, "6.0.1");
  const auto ochir = [&](const std::string& paket, bool zavodniki) {
    return answer("paket_ochir",
                  Json{{"serial", serial_}, {"paket", paket}, {"zavodniki", zavodniki}});
  };
  EXPECT_EQ(ochir("com.android.deskclock", true),
            (Json{{"javob", "Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)"}}));
  EXPECT_EQ(ochir("com.android.deskclock", true),
            (Json{{"xato", "Failure [not installed for 0]"}}));
  // A factory package's APK cannot go outright.
  EXPECT_EQ(ochir("com.byd.radio", false),
            (Json{{"xato", "Failure [DELETE_FAILED_INTERNAL_ERROR]"}}));
  EXPECT_EQ(ochir("com.yandex.navi", false), (Json{{"javob", "Success"}}));
  EXPECT_EQ(ochir("com.yandex.navi", false),
            (Json{{"xato", "Failure [DELETE_FAILED_INTERNAL_ERROR]"}}));
  EXPECT_EQ(test::read(root_ + "/packages"),
            "com.android.deskclock removed /system/app/DeskClock/DeskClock.apk\n"
            "com.byd.radio disabled /product/app/Radio/Radio.apk\n"
            "com.byd.klimat disabled /vendor/app/Klimat/Klimat.apk refuse\n"
            "com.yandex.navi gone /data/app/~~q==/com.yandex.navi-1/base.apk\n");

  fsys::remove(root_ + "/system/bin/pm");
  program("pm",
          "echo 'Error: Could not access the Package Manager.  Is the system running?' >&2\n"
          "exit 1");
  EXPECT_EQ(
      answer("paketlar", Json{{"serial", serial_}, {"tur", "uchinchi"}}),
      (Json{{"xato", "Error: Could not access the Package Manager.  Is the system running?"}}));
  // adb asks for no shell protocol here, and uninstalls through pm.
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "shell:pm uninstall --user 0 'com.android.deskclock'",
                            "shell:pm uninstall --user 0 'com.android.deskclock'",
                            "shell:pm 'uninstall' 'com.byd.radio'",
                            "shell:pm 'uninstall' 'com.yandex.navi'",
                            "shell:pm 'uninstall' 'com.yandex.navi'",
                            "shell:pm list packages -f -3",
                        }));
}

// Each Android's roads back for a hidden package (shared/notes/android.md):
// 8 and later install it for the user again from what they keep; 7.x's
// package service and 6, which has neither cmd nor the shell protocol, know
// no install-existing, and take the package's own APK for the user again.
struct Android {
  std::string name;
  std::string release;  // the device's $DEVICE_ROOT/android
  bool shell_v2;
  bool install_existing;
  bool names_the_apk;  // Pm.java of Android 6 names the file it installs
};

const Android kAndroids[] = {
    {"Android6", "6.0.1", false, false, true},
    {"Android7_1", "7.1.2", true, false, false},
    {"Android11", "11", true, true, false},
};

// A failure names the version, not the bytes.
void PrintTo(const Android& android, std::ostream* out) { *out << android.name; }

class HaqiqiyAdbAndroid : public HaqiqiyAdb, public testing::WithParamInterface<Android> {
 protected:
  HaqiqiyAdbAndroid() {
    if (!GetParam().shell_v2) features_.clear();
  }

  Json list(const std::string& tur) {
    return answer("paketlar", Json{{"serial", serial_}, {"tur", tur}});
  }
  Json hide(const std::string& paket) {
    return answer("paket_ochir", Json{{"serial", serial_}, {"paket", paket}, {"zavodniki", true}});
  }
  Json restore(const std::string& paket) {
    return answer("paket_tikla", Json{{"serial", serial_}, {"paket", paket}});
  }
  // What the restore of a package removed for the user answers.
  Json restored(const std::string& paket, const std::string& apk) const {
    if (GetParam().install_existing) return javob("Package " + paket + " installed for user: 0");
    return javob((GetParam().names_the_apk ? "pkg: " + apk + "\n" : "") + "Success");
  }
  // Where a restored factory package runs from: an update of itself where
  // its APK was installed again.
  std::string runs_from(const std::string& paket, const std::string& apk) const {
    return GetParam().install_existing ? apk : "/data/app/" + paket + "-1/base.apk";
  }
  // The streams of one restore of a removed package, as adb asks for them.
  std::vector<std::string> restore_services(const std::string& paket,
                                            const std::string& apk) const {
    const std::string shell = GetParam().shell_v2 ? "shell,v2,raw:" : "shell:";
    const std::string q = "'" + paket + "'";
    std::vector<std::string> out = {shell + "cmd package install-existing " + q,
                                    shell + "pm list packages -f -e " + q};
    if (GetParam().install_existing) return out;
    for (const std::string& more :
         {"pm list packages -f " + q, "pm list packages -f -u " + q,
          "pm install -r --user 0 '" + apk + "'", "pm list packages -f -e " + q}) {
      out.push_back(shell + more);
    }
    return out;
  }

  static Json javob(Json v) { return Json{{"javob", std::move(v)}}; }
};

INSTANTIATE_TEST_SUITE_P(Versions, HaqiqiyAdbAndroid, testing::ValuesIn(kAndroids),
                         [](const testing::TestParamInfo<Android>& version) {
                           return version.param.name;
                         });

// A factory package, one that an earlier technician hid, a system app that
// a store updated (its APK under /data/app, its factory one kept), a package
// whose state the package manager will not change, one installed later.
const std::string kCar =
    "com.android.chrome enabled /data/app/com.android.chrome-2/base.apk "
    "factory=/system/app/Chrome/Chrome.apk\n"
    "com.android.deskclock enabled /system/app/DeskClock/DeskClock.apk\n"
    "com.byd.klimat disabled /vendor/app/Klimat/Klimat.apk refuse\n"
    "com.byd.navi removed /system/app/Navi/Navi.apk\n"
    "com.yandex.navi enabled /data/app/~~q==/com.yandex.navi-1/base.apk\n";

Json row(const std::string& nom, const std::string& yol, bool zavodniki) {
  return Json{{"nom", nom}, {"yol", yol}, {"zavodniki", zavodniki}};
}
const std::string kChromeUpdate = "/data/app/com.android.chrome-2/base.apk";
const Json kChromeSystem = row("com.android.chrome", kChromeUpdate, true);
const Json kKlimatRow = row("com.byd.klimat", "/vendor/app/Klimat/Klimat.apk", true);
const Json kNaviRow = row("com.byd.navi", "/system/app/Navi/Navi.apk", true);
const std::string kSoat = "/system/app/DeskClock/DeskClock.apk";

TEST_P(HaqiqiyAdbAndroid, AFactoryPackageHiddenHereComesBack) {
  package_manager(root_, kCar, GetParam().release);
  const Json clock = row("com.android.deskclock", kSoat, true);
  EXPECT_EQ(hide("com.android.deskclock"),
            javob("Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)"));
  EXPECT_EQ(list("yashirin"), javob({clock, kKlimatRow, kNaviRow}));
  EXPECT_EQ(list("tizim"), javob({kChromeSystem, kKlimatRow}));

  const size_t before = services().size();
  EXPECT_EQ(restore("com.android.deskclock"), restored("com.android.deskclock", kSoat));
  const std::vector<std::string> all = services();
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
            restore_services("com.android.deskclock", kSoat));
  EXPECT_EQ(list("tizim"),
            javob({kChromeSystem,
                   row("com.android.deskclock", runs_from("com.android.deskclock", kSoat), true),
                   kKlimatRow}));
  EXPECT_EQ(list("yashirin"), javob({kKlimatRow, kNaviRow}));
}

TEST_P(HaqiqiyAdbAndroid, AFactoryPackageAnEarlierTechnicianHidComesBack) {
  package_manager(root_, kCar, GetParam().release);
  const std::string navi = "/system/app/Navi/Navi.apk";
  EXPECT_EQ(list("yashirin"), javob({kKlimatRow, kNaviRow}));
  EXPECT_EQ(restore("com.byd.navi"), restored("com.byd.navi", navi));
  EXPECT_EQ(list("tizim"),
            javob({kChromeSystem, row("com.android.deskclock", kSoat, true), kKlimatRow,
                   row("com.byd.navi", runs_from("com.byd.navi", navi), true)}));
  EXPECT_EQ(list("yashirin"), javob({kKlimatRow}));
}

TEST_P(HaqiqiyAdbAndroid, AnUpdatedSystemAppIsHiddenAndComesBackWithItsUpdate) {
  package_manager(root_, kCar, GetParam().release);
  // -s lists it by its system flag, with the update's path: still a factory
  // package, which «yashirish» hides rather than strips.
  EXPECT_EQ(list("tizim"),
            javob({kChromeSystem, row("com.android.deskclock", kSoat, true), kKlimatRow}));
  EXPECT_EQ(hide("com.android.chrome"),
            javob("Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)"));
  EXPECT_EQ(list("yashirin"),
            javob({row("com.android.chrome", kChromeUpdate, false), kKlimatRow, kNaviRow}));
  EXPECT_EQ(restore("com.android.chrome"), restored("com.android.chrome", kChromeUpdate));
  EXPECT_EQ(list("tizim"),
            javob({kChromeSystem, row("com.android.deskclock", kSoat, true), kKlimatRow}));
  EXPECT_EQ(list("yashirin"), javob({kKlimatRow, kNaviRow}));
  // The update is back too, and the factory APK still beneath it.
  EXPECT_TRUE(test::read(root_ + "/packages")
                  .starts_with("com.android.chrome enabled " + kChromeUpdate +
                               " factory=/system/app/Chrome/Chrome.apk\n"))
      << test::read(root_ + "/packages");
  // What an uninstall would have done: the update gone, with success.
  EXPECT_EQ(
      answer("paket_ochir",
             Json{{"serial", serial_}, {"paket", "com.android.chrome"}, {"zavodniki", false}}),
      javob("Success"));
  EXPECT_EQ(list("tizim"), javob({row("com.android.chrome", "/system/app/Chrome/Chrome.apk", true),
                                  row("com.android.deskclock", kSoat, true), kKlimatRow}));
}

TEST_P(HaqiqiyAdbAndroid, ARestoreThatCannotSucceedTellsTheDevicesWords) {
  package_manager(root_, kCar, GetParam().release);
  // Not the words of a road the device lacks: those of the one that failed.
  EXPECT_EQ(restore("com.byd.klimat"),
            (Json{{"xato",
                   "java.lang.SecurityException: Shell cannot change component state for "
                   "com.byd.klimat"}}));
  EXPECT_EQ(list("yashirin"), javob({kKlimatRow, kNaviRow}));
  // A package the device does not know: only install-existing had words for it.
  EXPECT_EQ(restore("com.byd.yoq"),
            (Json{{"xato", GetParam().install_existing
                               ? "android.content.pm.PackageManager$NameNotFoundException: "
                                 "Package com.byd.yoq doesn't exist"
                               : "«com.byd.yoq» tiklanmadi: paket menejeri uni yoqilgan deb "
                                 "ko'rsatmadi."}}));
}

// The device's package manager keeps a copy of each APK it is given and
// refuses the first `refusals` of them; its rm removes the device's files.
void HaqiqiyAdb::apk_programs(int refusals) {
  program("pm",
          "[ \"$1\" = install ] || exit 1\n"
          "for a in \"$@\"; do apk=$a; done\n"
          "n=$(ls \"$DEVICE_ROOT/installed\" 2>/dev/null | wc -l)\n"
          "mkdir -p \"$DEVICE_ROOT/installed\"\n"
          "cp \"$DEVICE_ROOT$apk\" \"$DEVICE_ROOT/installed/$n.apk\"\n"
          "if [ \"$n\" -lt " +
              std::to_string(refusals) +
              " ]; then echo 'Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]'; exit 1; fi\n"
              "echo Success");
  program("rm", "for a in \"$@\"; do [ \"$a\" = -f ] || /bin/rm \"$DEVICE_ROOT$a\"; done");
  for (const char* tool : {"ls", "wc", "mkdir", "cp"}) {
    fsys::create_symlink(std::string("/bin/") + tool, root_ + "/system/bin/" + tool);
  }
}

TEST_F(HaqiqiyAdb, InstallsAnApkThroughAdbsOwnPush) {
  apk_programs(0);
  const std::string apk_bytes = binary(100 * 1024, 5);
  const std::string apk = box_.dir() / "ilova.apk";
  test::write(apk, apk_bytes);
  const Json got = answer("apk_ornat", Json{{"serial", serial_}, {"yol", apk}});
  // adb's own report of the push comes before the package manager's word.
  ASSERT_TRUE(got.contains("javob")) << got.dump();
  const std::string text = got["javob"].get<std::string>();
  const auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "Performing Push Install");
  EXPECT_TRUE(lines[1].starts_with(apk + ": 1 file pushed, 0 skipped. ")) << lines[1];
  EXPECT_EQ(lines[2], "Success");
  EXPECT_TRUE(test::read(root_ + "/installed/0.apk") == apk_bytes);
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "sync:",
                            "shell,v2:pm 'install' '-r' '/data/local/tmp/ilova.apk'",
                            "shell,v2:rm '/data/local/tmp/ilova.apk' </dev/null",
                        }));
  EXPECT_TRUE(fsys::is_empty(root_ + "/data/local/tmp"));
}

TEST_F(HaqiqiyAdb, InstallsAnApkByPushAndPmInstall) {
  // The first install is refused; kelvor's own push and pm install then
  // succeed.
  apk_programs(1);
  // Larger than one sync data block and one stream packet.
  const std::string apk_bytes = binary(300 * 1024, 7);
  const std::string apk = box_.dir() / "Yangi ilova.apk";
  test::write(apk, apk_bytes);

  EXPECT_EQ(answer("apk_ornat", Json{{"serial", serial_}, {"yol", apk}}),
            (Json{{"javob", "Success (zaxira usul: pm install)"}}));
  EXPECT_TRUE(test::read(root_ + "/installed/0.apk") == apk_bytes);
  EXPECT_TRUE(test::read(root_ + "/installed/1.apk") == apk_bytes);
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                         {"pm", "install", "-r", "/data/local/tmp/Yangi ilova.apk"},
                         {"rm", "/data/local/tmp/Yangi ilova.apk"},
                         {"pm", "install", "-r", "/data/local/tmp/kelvor-ornat.apk"},
                         {"rm", "-f", "/data/local/tmp/kelvor-ornat.apk"},
                     }));
  // Without the device's "cmd" feature adb installs by pushing the file
  // itself; the copies do not outlive the attempts.
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "sync:",
                            "shell,v2:pm 'install' '-r' '/data/local/tmp/Yangi ilova.apk'",
                            "shell,v2:rm '/data/local/tmp/Yangi ilova.apk' </dev/null",
                            "sync:",
                            "shell,v2,raw:pm install -r /data/local/tmp/kelvor-ornat.apk",
                            "shell,v2,raw:rm -f /data/local/tmp/kelvor-ornat.apk",
                        }));
  EXPECT_TRUE(fsys::is_empty(root_ + "/data/local/tmp"));
}

TEST_F(HaqiqiyAdb, BacksUpEveryCaptureAsTheDeviceWroteIt) {
  program("getprop",
          "printf '[ro.product.model]: [HeadUnit]\\r\\n[ro.build.version.release]: [12]\\n'");
  program("pm", "printf 'package:com.x (%s)\\n' \"$*\"");
  program("settings", "printf '%s=1\\n' \"$2\"");
  program("logcat",
          "printf 'log \\0 %s\\n' \"$*\"; printf 'E/adb: tag %s\\n' \"$ANDROID_LOG_TAGS\" >&2");
  const std::string ildiz = box_.dir() / "zaxiralar";
  fsys::create_directories(ildiz);
  const Json got =
      answer("zaxira", Json{{"sorov", {{"serial", serial_}, {"ildiz", ildiz}, {"nom", "song-1"}}}});
  ASSERT_TRUE(got.contains("javob")) << got.dump();
  EXPECT_EQ(got["javob"]["hammasi_ok"], true) << got.dump();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"getprop.txt", "[ro.product.model]: [HeadUnit]\r\n[ro.build.version.release]: [12]\n"},
      {"paketlar.txt", "package:com.x (list packages)\n"},
      {"paketlar-user.txt", "package:com.x (list packages -3)\n"},
      {"paketlar-tizim.txt", "package:com.x (list packages -s)\n"},
      // What -u lists beyond the plain list, and what -d lists, by name.
      {"paketlar-yashirin.txt",
       "package:com.x (list packages -d)\npackage:com.x (list packages -u)\n"},
      {"sozlama-system.txt", "system=1\n"},
      {"sozlama-secure.txt", "secure=1\n"},
      {"sozlama-global.txt", "global=1\n"},
      // The error output stays out of the file; the NUL stays in.
      {"jurnal-oldin.txt", std::string("log \0 -d\n", 9)},
  };
  for (const auto& [file, content] : files) {
    EXPECT_EQ(test::read(ildiz + "/song-1/" + file), content) << file;
  }
  // adb sends logcat as a shell line of its own making, with the tags of
  // its environment.
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "shell,v2,raw:getprop",
                            "shell,v2,raw:pm list packages",
                            "shell,v2,raw:pm list packages -3",
                            "shell,v2,raw:pm list packages -s",
                            "shell,v2,raw:pm list packages -u",
                            "shell,v2,raw:pm list packages -d",
                            "shell,v2,raw:settings list system",
                            "shell,v2,raw:settings list secure",
                            "shell,v2,raw:settings list global",
                            "shell,v2:export ANDROID_LOG_TAGS=\"''\"; exec logcat '-d'",
                        }));
}

TEST_F(HaqiqiyAdb, SavesTheScreenshotAsRawBytes) {
  const std::string png = binary(200 * 1024, 11);
  test::write(root_ + "/screen.png", png);
  program("screencap", "[ \"$*\" = -p ] && exec /bin/cat \"$DEVICE_ROOT/screen.png\"");
  const Json got = answer("ekran_surati", Json{{"serial", serial_}, {"papka", box_.dir().path()}});
  EXPECT_EQ(got, (Json{{"javob", box_.dir() / "ekran.png"}}));
  EXPECT_TRUE(test::read(box_.dir() / "ekran.png") == png);
  // Unlike the words after "shell", those after "exec-out" are quoted by adb.
  EXPECT_EQ(services(), std::vector<std::string>{"exec:screencap '-p'"});
}

TEST_F(HaqiqiyAdb, CutsTheScreenToolsWarningOffTheImage) {
  const std::string png = binary(64 * 1024, 13);
  test::write(root_ + "/screen.png", png);
  // The raw exec stream carries the error output in front of the image.
  program("screencap",
          "echo 'WARNING: linker: /system/bin/screencap: unused DT entry: type 0x6ffffffe' >&2\n"
          "exec /bin/cat \"$DEVICE_ROOT/screen.png\"");
  const Json got = answer("ekran_surati", Json{{"serial", serial_}, {"papka", box_.dir().path()}});
  EXPECT_EQ(got, (Json{{"javob", box_.dir() / "ekran.png"}}));
  EXPECT_TRUE(test::holds(box_.dir() / "ekran.png", png));
}

// The plain shell streams below are what adb 29 asks of a device without the
// shell protocol.
TEST_F(HaqiqiyAdbShellProtokolsiz, AnInstallThePackageManagerRefusesFallsBackAndFailsWithItsWords) {
  apk_programs(0);
  // In place of that package manager, Android 6's refusing every APK: it
  // names the file it installs, then its verdict.
  program("pm",
          "for a in \"$@\"; do apk=$a; done\n"
          "printf '\\tpkg: %s\\n' \"$apk\"\n"
          "echo 'Failure [INSTALL_FAILED_OLDER_SDK]'\n"
          "exit 1");
  const std::string apk = box_.dir() / "ilova.apk";
  test::write(apk, binary(1024, 3));
  const Json got = answer("apk_ornat", Json{{"serial", serial_}, {"yol", apk}});
  // The first attempt's words, as adb printed them around the package manager's.
  ASSERT_TRUE(got.contains("xato")) << got.dump();
  const std::string xato = got["xato"].get<std::string>();
  EXPECT_TRUE(xato.starts_with("Performing Push Install\n" + apk + ": 1 file pushed, 0 skipped. "))
      << xato;
  EXPECT_TRUE(
      xato.ends_with(")\n\tpkg: /data/local/tmp/ilova.apk\nFailure [INSTALL_FAILED_OLDER_SDK]"))
      << xato;
  EXPECT_EQ(std::ranges::count(xato, '\n'), 3) << xato;
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                         {"pm", "install", "-r", "/data/local/tmp/ilova.apk"},
                         {"rm", "/data/local/tmp/ilova.apk"},
                         {"pm", "install", "-r", "/data/local/tmp/kelvor-ornat.apk"},
                         {"rm", "-f", "/data/local/tmp/kelvor-ornat.apk"},
                     }));
  // Without the shell protocol adb asks for the plain shell.
  EXPECT_EQ(services(), (std::vector<std::string>{
                            "sync:",
                            "shell:pm 'install' '-r' '/data/local/tmp/ilova.apk'",
                            "shell:rm '/data/local/tmp/ilova.apk' </dev/null",
                            "sync:",
                            "shell:pm install -r /data/local/tmp/kelvor-ornat.apk",
                            "shell:rm -f /data/local/tmp/kelvor-ornat.apk",
                        }));
  EXPECT_TRUE(fsys::is_empty(root_ + "/data/local/tmp"));
}

// Every capture of a backup ends with status 0 here, also one that failed:
// the device's words tell, and the file keeps them for the technician.
TEST_F(HaqiqiyAdbShellProtokolsiz, ABackupNamesTheCapturesTheDeviceAnsweredWithAnError) {
  const std::string& head = test::kXatoBoshi;
  const std::string& tail = test::kXatoOxiri;
  const std::string& log_denied = test::kLogDenied;
  const std::string& pm_down = test::kPmDown;
  const std::string& usage = test::kSettingsUsage;
  // Its lines as words for the device's printf (they hold no `"`, `$` or `\``).
  std::string usage_words;
  for (size_t at = 0; at < usage.size();) {
    const size_t end = usage.find('\n', at);
    usage_words += " \"" + usage.substr(at, end - at) + "\"";
    at = end + 1;
  }
  const std::vector<std::string> kinds = {"system", "secure", "global"};
  const std::string settings_files = "sozlama-system.txt, sozlama-secure.txt, sozlama-global.txt";
  const std::string no_settings = ": settings: not found\n";  // after the shell's own name
  const struct {
    std::string name;
    std::map<std::string, std::string> programs;  // in place of the good ones; "" is none
    std::string xabar;                            // empty: the complete backup's
    std::map<std::string, std::string> files;     // what these files hold (or end with)
  } cases[] = {
      {"every capture answered with data",
       {},
       "",
       {{"paketlar-yashirin.txt",
         "package:com.android.deskclock\npackage:com.byd.klimat\npackage:com.byd.radio\n"},
        {"jurnal-oldin.txt", "--------- beginning of main\nI/init    (    1): up\n"}}},
      {"logcat without the right to read the log",
       {{"logcat", "echo \"" + log_denied.substr(0, log_denied.size() - 1) + "\" >&2; exit 1"}},
       head + "jurnal-oldin.txt" + tail,
       {{"jurnal-oldin.txt", log_denied}}},
      {"the package manager not running",
       {{"pm", "echo '" + pm_down.substr(0, pm_down.size() - 1) + "' >&2; exit 1"}},
       head + "paketlar.txt, paketlar-user.txt, paketlar-tizim.txt, paketlar-yashirin.txt" + tail,
       {{"paketlar.txt", pm_down}, {"paketlar-yashirin.txt", pm_down}}},
      {"no settings program",
       {{"settings", ""}},
       head + settings_files + tail,
       {{"sozlama-global.txt", no_settings}}},
      {"settings without list",
       {{"settings", "printf '%s\\n' " + usage_words + " >&2"}},
       head + settings_files + tail,
       {{"sozlama-secure.txt", usage}}},
      {"no getprop",
       {{"getprop", ""}},
       head + "getprop.txt" + tail,
       {{"getprop.txt", ": getprop: not found\n"}}},
  };
  const std::map<std::string, std::string> good = {
      {"getprop",
       "printf '[ro.product.model]: [HeadUnit]\\n[ro.build.version.release]: [6.0.1]\\n'"},
      {"settings", "printf '%s_key=1\\n' \"$2\""},
      {"logcat", "echo '--------- beginning of main'; echo 'I/init    (    1): up'"},
  };
  // One package removed for the user and two disabled: all three hidden.
  const std::string table =
      "com.android.deskclock removed /system/app/DeskClock/DeskClock.apk\n"
      "com.byd.radio disabled /product/app/Radio/Radio.apk\n"
      "com.byd.klimat disabled /vendor/app/Klimat/Klimat.apk refuse\n"
      "com.yandex.navi enabled /data/app/~~q==/com.yandex.navi-1/base.apk\n";
  const std::string ildiz = box_.dir() / "zaxiralar";
  fsys::create_directories(ildiz);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.name);
    for (const char* tool : {"getprop", "pm", "cmd", "settings", "logcat"}) {
      fsys::remove(root_ + "/system/bin/" + tool);
    }
    package_manager(root_, table);
    for (const auto& [tool, body] : good) program(tool, body);
    for (const auto& [tool, body] : c.programs) {
      fsys::remove(root_ + "/system/bin/" + tool);
      if (!body.empty()) program(tool, body);
    }
    const size_t opened = services().size();
    const std::string nom = std::to_string(n) + "-b";
    const Json got =
        answer("zaxira", Json{{"sorov", {{"serial", serial_}, {"ildiz", ildiz}, {"nom", nom}}}});
    ASSERT_TRUE(got.contains("javob")) << got.dump();
    const std::string xabar =
        c.xabar.empty() ? "Zaxira to'liq: 9 fayl, hammasi bo'sh emas." : c.xabar;
    EXPECT_EQ(got["javob"]["xabar"], xabar);
    EXPECT_EQ(got["javob"]["hammasi_ok"], c.xabar.empty());
    for (const Json& row : got["javob"]["fayllar"]) {
      const std::string file = row["nom"].get<std::string>();
      SCOPED_TRACE(file);
      const std::string bytes = test::read(ildiz + "/" + nom + "/" + file);
      EXPECT_EQ(row["bayt"], bytes.size());
      // A row is good unless the summary names its file.
      EXPECT_EQ(row["ok"], xabar.find(file) == std::string::npos);
      const auto it = c.files.find(file);
      if (it == c.files.end()) continue;
      if (it->second.starts_with(": ")) {
        // One line, after the shell's name for itself.
        EXPECT_TRUE(bytes.ends_with(it->second) && std::ranges::count(bytes, '\n') == 1) << bytes;
      } else {
        EXPECT_EQ(bytes, it->second);
      }
    }
    std::vector<std::string> streams = services();
    streams.erase(streams.begin(), streams.begin() + static_cast<std::ptrdiff_t>(opened));
    std::vector<std::string> expected = {"shell:getprop",
                                         "shell:pm list packages",
                                         "shell:pm list packages -3",
                                         "shell:pm list packages -s",
                                         "shell:pm list packages -u",
                                         "shell:pm list packages -d"};
    for (const std::string& kind : kinds) expected.push_back("shell:settings list " + kind);
    expected.push_back("shell:export ANDROID_LOG_TAGS=\"''\"; exec logcat '-d'");
    EXPECT_EQ(streams, expected);
  }
}

}  // namespace
}  // namespace kelvor
