#include "shell/app.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/env.h"
#include "core/fs.h"
#include "shell/dialogs.h"

namespace kelvor::shell {

namespace {

constexpr size_t kStartupStack = 8u << 20;

int fail(const std::string& text) {
  std::cerr << text << '\n';
  return kStartupFailure;
}

struct ContextJob {
  std::expected<Kontekst, std::string> result = std::unexpected(std::string());
};

void* make_context(void* job) {
  static_cast<ContextJob*>(job)->result = kontekst_yarat();
  return nullptr;
}

struct Ilova {
  const Kontekst* ctx = nullptr;
  const Kopriq* kopriq = nullptr;
  GtkMuloqotlar* dialogs = nullptr;
  const Kuzatuvchi* kuzatuvchi = nullptr;
  std::optional<Oyna> oyna;
  bool failed = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* a = static_cast<Ilova*>(data);
  if (event == WEBKIT_LOAD_FINISHED && a->kuzatuvchi && a->kuzatuvchi->yuklandi) {
    a->kuzatuvchi->yuklandi(*a->oyna);
  }
}

void on_activate(GtkApplication* app, gpointer data) {
  auto* a = static_cast<Ilova*>(data);
  if (a->oyna) return;
  auto made = oyna_yarat(app, *a->ctx, *a->kopriq);
  if (!made) {
    std::cerr << "Failed to setup app: " << made.error() << '\n';
    a->failed = true;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  a->oyna = *made;
  a->dialogs->ota_belgila(made->oyna);
  g_signal_connect(made->korinish, "load-changed", G_CALLBACK(on_load_changed), a);
}

}  // namespace

int ishga_tushir(const Kuzatuvchi* kuzatuvchi) {
  // 1. The page-side script with this launch's key.
  const auto kalit = yangi_kalit();
  if (!kalit) return fail("kelvor ishga tushmadi: no random key for the bridge: " + kalit.error());

  // 2. The dispatcher is the bridge's one command handler, on a worker of
  //    its own, with dialogs that it shows on this thread.
  GtkMuloqotlar dialogs;
  auto navbat = Navbat::yarat(dialogs);
  if (!navbat) return fail("kelvor ishga tushmadi: " + navbat.error());
  const Kopriq kopriq{*kalit, navbat->get()};

  // 3. The context, on a start-up thread with a stack of its own size.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, make_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with 8MiB stack: " + fs::os_error(rc));
  pthread_join(thread, nullptr);
  if (!job.result) {
    return fail("kelvor: the generated context failed during creation (" + job.result.error() +
                ")");
  }

  // 4. The toolkit and the application; no window yet. Several copies may
  //    run at once, each with its own window.
  g_set_prgname("kelvor");
  if (!gtk_init_check(nullptr, nullptr)) {
    const auto display = env::get("DISPLAY");
    return fail("kelvor ishga tushmadi: cannot open display" +
                (display ? ": " + *display : std::string()));
  }
  GtkApplication* app = gtk_application_new(kIlovaId, G_APPLICATION_NON_UNIQUE);

  // 5. The loop; the window is made when the loop is ready.
  Ilova state{&*job.result, &kopriq, &dialogs, kuzatuvchi, std::nullopt, false};
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &state);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  const int code = state.failed ? kStartupFailure : status;
  // A call still running when the window closes (a long install, a dialog
  // nobody answers now) is not waited for: its tool is left to finish, and
  // the process ends here, before anything it uses is torn down.
  if (!(*navbat)->toxtat(kLastCallGrace)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  g_object_unref(app);
  return code;
}

void run() { std::exit(ishga_tushir()); }

}  // namespace kelvor::shell
