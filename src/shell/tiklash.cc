#include "shell/tiklash.h"

#include <iostream>
#include <vector>

#include "shell/bridge.h"
#include "shell/dialogs.h"

namespace kelvor::shell {

namespace {

// The page's process can end while the window runs: a crash inside WebKit or
// a driver, or WebKit ending it over its memory limit. GTK's WebKit starts no
// new one by itself and leaves the window blank, so the window loads the page
// again, unless it keeps dying; then it says so in a plain label, which
// needs no page process, until F5 or Ctrl+R asks for the page once more.
constexpr gint64 kDeathsWindowUs = 60 * G_USEC_PER_SEC;
constexpr size_t kReloadsPerMinute = 3;
constexpr const char* kPageChild = "sahifa";
constexpr const char* kNoticeChild = "xabar";
constexpr const char* kRecoveryKey = "kelvor-tiklash";

struct Tiklash {
  GtkStack* stack = nullptr;
  std::string uri;           // the page loaded again
  std::vector<gint64> ends;  // when the page's process ended, within the last minute
  // The script tells the page's load why it follows a death: until that
  // load, once committed, has finished.
  bool telling = false;
  bool told_committed = false;
};

struct Sabab {
  const char* nom;   // for standard error
  const char* matn;  // for the technician
};

Sabab sabab(WebKitWebProcessTerminationReason r) {
  switch (r) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return {"exceeded its memory limit", "xotira chegarasidan oshgani uchun to'xtatildi"};
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return {"terminated by the program", "dastur tomonidan to'xtatildi"};
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return {"crashed", "ishdan chiqdi"};
}

Tiklash* recovery_of(GtkWidget* window) {
  if (gtk_widget_in_destruction(window)) return nullptr;
  return static_cast<Tiklash*>(g_object_get_data(G_OBJECT(window), kRecoveryKey));
}

void show_page(Tiklash& t, WebKitWebView* view) {
  gtk_stack_set_visible_child_name(t.stack, kPageChild);
  webkit_web_view_load_uri(view, t.uri.c_str());
}

void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer window) {
  Tiklash* t = recovery_of(GTK_WIDGET(window));
  if (!t) return;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(t->ends, [now](gint64 at) { return now - at > kDeathsWindowUs; });
  t->ends.push_back(now);
  // A dialog of the dead page answers a document that no longer exists, and
  // would hold the new page's calls behind it.
  muloqotlarni_yop(GTK_WINDOW(window));
  const Sabab why = sabab(reason);
  if (t->ends.size() > kReloadsPerMinute) {
    std::cerr << "kelvor: the page's process " << why.nom << " (" << t->ends.size()
              << " times within a minute); the page is not loaded again" << std::endl;
    // The load that F5 or Ctrl+R asks for follows no death.
    if (t->telling) kopriq_skriptini_qoy(view, std::nullopt);
    t->telling = false;
    gtk_stack_set_visible_child_name(t->stack, kNoticeChild);
    return;
  }
  std::cerr << "kelvor: the page's process " << why.nom << "; loading the page again" << std::endl;
  // The page loaded again finds why in its bridge, and writes it into its
  // log right after the lines it kept, before any line of its own start-up.
  kopriq_skriptini_qoy(view,
                       std::string("Sahifa jarayoni ") + why.matn + ", sahifa qayta yuklandi.");
  t->telling = true;
  t->told_committed = false;
  show_page(*t, view);
}

// Once the page loaded again has its script, later loads are told nothing.
// A load that ended with the process that died may still report its end: only
// one that has committed since counts.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  Tiklash* t = recovery_of(GTK_WIDGET(window));
  if (!t || !t->telling) return;
  if (event == WEBKIT_LOAD_COMMITTED) t->told_committed = true;
  if (event != WEBKIT_LOAD_FINISHED || !t->told_committed) return;
  kopriq_skriptini_qoy(view, std::nullopt);
  t->telling = false;
}

gboolean on_key(GtkWidget* window, GdkEventKey* key, gpointer view) {
  Tiklash* t = recovery_of(window);
  if (!t || g_strcmp0(gtk_stack_get_visible_child_name(t->stack), kNoticeChild) != 0) {
    return FALSE;
  }
  const bool ctrl = (key->state & GDK_CONTROL_MASK) != 0;
  if (key->keyval != GDK_KEY_F5 &&
      !(ctrl && (key->keyval == GDK_KEY_r || key->keyval == GDK_KEY_R))) {
    return FALSE;
  }
  t->ends.clear();
  show_page(*t, WEBKIT_WEB_VIEW(view));
  return TRUE;
}

GtkWidget* notice_label() {
  GtkWidget* label = gtk_label_new(
      "Sahifani ko'rsatib bo'lmadi: uning jarayoni bir daqiqada bir necha marta to'xtadi.\n\n"
      "Sahifani qayta yuklash uchun F5 yoki Ctrl+R tugmasini bosing, yoki dasturni qayta ishga "
      "tushiring.");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  return label;
}

}  // namespace

void keep_the_page_alive(GtkWidget* window, WebKitWebView* view, std::string uri) {
  GtkWidget* stack = gtk_stack_new();
  GtkWidget* label = notice_label();
  // Shown before they are added, so that the first one is the stack's
  // visible child.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(label);
  gtk_stack_add_named(GTK_STACK(stack), GTK_WIDGET(view), kPageChild);
  gtk_stack_add_named(GTK_STACK(stack), label, kNoticeChild);
  gtk_container_add(GTK_CONTAINER(window), stack);
  g_object_set_data_full(G_OBJECT(window), kRecoveryKey,
                         new Tiklash{GTK_STACK(stack), std::move(uri), {}, false, false},
                         [](gpointer t) { delete static_cast<Tiklash*>(t); });
  // Tied to the window: a view that an answer still holds after the window
  // has gone calls nothing here.
  g_signal_connect_object(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), window,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "load-changed", G_CALLBACK(on_load_changed), window,
                          G_CONNECT_DEFAULT);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), view);
}

}  // namespace kelvor::shell
