// The yardstick: a bare GTK window with a WebKitGTK view that loads an empty
// page from memory, with the run's hardware-acceleration policy (policy.h).
// Prints the wall clock (CLOCK_REALTIME, nanoseconds) at
// load-finished and quits two seconds later.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

#include "bench/policy.h"

namespace {

constexpr char kPage[] = "<!DOCTYPE html><html><head><title></title></head><body></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* in = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, in, sizeof kPage - 1, "text/html");
  g_object_unref(in);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("yuklandi %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  g_timeout_add_seconds(
      2,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "bare", serve, nullptr, nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  kelvor::bench::apply_policy(WEBKIT_WEB_VIEW(view));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://sahifa/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
