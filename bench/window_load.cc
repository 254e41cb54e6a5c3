// kelvor's window for the benchmark: the program's own start-up with the web
// view's hardware-acceleration policy of the run (policy.h), set before the
// first load. It prints the wall clock (CLOCK_REALTIME, nanoseconds) when the
// page has loaded. Two seconds later it loads the package list of the one
// device that the fake adb shows and types 30 values into the list's filter,
// one at a time; for each it notes the time from the input event to the end
// of the page's next rendering update ("sahifa") and to the web view's
// drawing of that update in this process ("suzgich"), prints both as JSON
// lists of milliseconds, and closes the window two seconds later. The drawing
// is the first after the page's answer, or, when none follows within half a
// second (the frame arrived before the answer), the last one before it.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/policy.h"
#include "shell/app.h"

namespace {

constexpr int kRounds = 5;
constexpr const char* kValues[] = {"1", "12", "123", "12", "1", ""};
constexpr int kKeys = kRounds * static_cast<int>(std::size(kValues));

constexpr char kHelpers[] = R"js(
const el = (id) => document.getElementById(id);
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
)js";

// Waits until the device is chosen, loads its list and waits for it.
constexpr char kLoadList[] = R"js(
const deadline = performance.now() + 60000;
const until = async (ok) => {
  while (!ok()) {
    if (performance.now() > deadline) throw new Error('the package list did not arrive');
    await new Promise((r) => setTimeout(r, 10));
  }
};
await until(() => el('tanlangan').textContent === serial);
document.querySelector('.tab[data-tab="paketlar"]').click();
el('btn-paketlar').click();
await until(() => /^(\d+) \/ \1$/.test(el('paket-soni').textContent) && !el('btn-paketlar').disabled);
await frame();
)js";

// One keystroke: gives the page's own time for it.
constexpr char kKeystroke[] = R"js(
const start = performance.now();
el('paket-qidir').value = value;
el('paket-qidir').dispatchEvent(new Event('input'));
await frame();
return performance.now() - start;
)js";

struct Run {
  kelvor::shell::Oyna oyna;
  int key = 0;
  gint64 start = 0;
  gint64 last_drawing = 0;
  guint fallback = 0;
  std::vector<double> page, shown;
} run;

std::string json_list(const std::vector<double>& v) {
  std::string s = "[";
  for (double x : v) s += (s.size() > 1 ? "," : "") + std::to_string(x);
  return s + "]";
}

gboolean close_window(gpointer) {
  gtk_window_close(run.oyna.oyna);
  return G_SOURCE_REMOVE;
}

void call(const char* body, GVariantDict* args, GAsyncReadyCallback done) {
  const std::string script = std::string(kHelpers) + body;
  webkit_web_view_call_async_javascript_function(run.oyna.korinish, script.c_str(), -1,
                                                 g_variant_dict_end(args), nullptr, nullptr,
                                                 nullptr, done, nullptr);
}

void finish(const char* failure) {
  if (failure) {
    std::printf("suzgich-xato %s\n", failure);
  } else {
    std::printf("sahifa %s\nsuzgich %s\n", json_list(run.page).c_str(),
                json_list(run.shown).c_str());
  }
  std::fflush(stdout);
  g_timeout_add_seconds(2, close_window, nullptr);
}

// Gives the call's number, or reports its failure and gives nothing.
bool answer(GObject* view, GAsyncResult* result, double* number) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    finish(error->message);
    g_error_free(error);
    return false;
  }
  if (number) *number = jsc_value_to_double(value);
  g_object_unref(value);
  return true;
}

void next_key();

void shown_at(gint64 when) {
  run.shown.push_back(when > run.start ? static_cast<double>(when - run.start) / 1000.0 : -1.0);
  next_key();
}

gboolean no_drawing_followed(gpointer) {
  run.fallback = 0;
  shown_at(run.last_drawing);
  return G_SOURCE_REMOVE;
}

void on_key_done(GObject* view, GAsyncResult* result, gpointer) {
  double page = 0;
  if (!answer(view, result, &page)) return;
  run.page.push_back(page);
  run.fallback = g_timeout_add(500, no_drawing_followed, nullptr);
}

void next_key() {
  if (run.key == kKeys) return finish(nullptr);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "value", "s", kValues[run.key % std::size(kValues)]);
  ++run.key;
  run.start = g_get_monotonic_time();
  call(kKeystroke, &args, on_key_done);
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  run.last_drawing = g_get_monotonic_time();
  if (run.fallback) {
    g_source_remove(run.fallback);
    run.fallback = 0;
    shown_at(run.last_drawing);
  }
  return FALSE;
}

void on_list_loaded(GObject* view, GAsyncResult* result, gpointer) {
  if (answer(view, result, nullptr)) next_key();
}

gboolean load_list(gpointer) {
  g_signal_connect_after(run.oyna.korinish, "draw", G_CALLBACK(on_draw), nullptr);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "serial", "s", g_getenv("KELVOR_BENCH_SERIAL"));
  call(kLoadList, &args, on_list_loaded);
  return G_SOURCE_REMOVE;
}

// The program adds its web view to the window before the first load.
gboolean on_parent_set(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* widget = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    kelvor::bench::apply_policy(WEBKIT_WEB_VIEW(widget));
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main() {
  const kelvor::shell::Kuzatuvchi k{[](const kelvor::shell::Oyna& o) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("yuklandi %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    run.oyna = o;
    g_timeout_add_seconds(2, load_list, nullptr);
  }};
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, on_parent_set,
                             nullptr, nullptr);
  return kelvor::shell::ishga_tushir(&k);
}
