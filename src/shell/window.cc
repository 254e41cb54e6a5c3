/*
 * Builds the single application window around a WebKit view that runs in its own web context, with
 * storage and cache in kelvor folders under the user's XDG data and cache directories and page
 * files answered from ctx by serve. decide_policy lets a navigation through only when ozimizniki
 * accepts its URI, and on_drop hands dropped local files to the page as one event. oyna_yarat
 * wires these in order: data folder, then context, view, bridge, window, drop target and
 * page-death watcher, and only then the first load.
 */
#include "shell/window.h"

#include <libsoup/soup.h>

#include "core/fs.h"
#include "core/path.h"
#include "core/text.h"
#include "shell/tiklash.h"

namespace kelvor::shell {

namespace {

// Scheme name registered with the web context, so serve answers every request made under it.
constexpr const char* kScheme = "kelvor";

// Serves the page files from memory, each answer with the security policy.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* ctx = static_cast<const Kontekst*>(data);
  // The lookup key is the request's path alone; the map and its bodies belong to ctx, which must
  // therefore outlive the web context that holds this pointer.
  const auto it = ctx->fayllar.find(std::string_view(webkit_uri_scheme_request_get_path(request)));
  const bool found = it != ctx->fayllar.end();
  const std::string_view body = found ? it->second.mazmun : std::string_view("not found");
  // With no destroy notify the stream borrows the bytes without copying, which holds because they
  // live in ctx or in a string literal.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, nullptr);
  webkit_uri_scheme_response_set_content_type(
      response, found ? std::string(it->second.turi).c_str() : "text/plain; charset=utf-8");
  // Every answer, the 404 included, carries the policy from ctx.siyosat.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(ctx->siyosat).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Every navigation, of the page or of a frame in it, stays on our origin.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New-window requests fail the type test and are always ignored, so nothing opens a second view;
  // a request without a URI is ignored as well.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && ozimizniki(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Dropped files reach the page as one event with their paths in order.
void on_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
             gpointer view) {
  Json yollar = Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      // URIs that have no local file name are skipped without error.
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        yollar.push_back(text::decode_lossy(file));
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  // Nothing is sent when no dropped item had a local path.
  if (!yollar.empty())
    hodisa_yubor(WEBKIT_WEB_VIEW(view), "fayllar-tashlandi", {{"yollar", yollar}});
}

std::string user_folder(const char* base) { return path::join(base, "kelvor"); }

}  // namespace

std::expected<Oyna, std::string> oyna_yarat(GtkApplication* app, const Kontekst& ctx,
                                            const Kopriq& kopriq) {
  const std::string data_folder = user_folder(g_get_user_data_dir());
  // Fails before any object is made; the error reads as the folder, a colon and the reason.
  if (auto made = fs::create_folders(data_folder); !made) {
    return std::unexpected(data_folder + ": " + made.error());
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory",
      user_folder(g_get_user_cache_dir()).c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  // The web context holds the manager now, so this reference can go.
  g_object_unref(data);
  // serve only reads through this pointer; the cast just fits the gpointer parameter.
  webkit_web_context_register_uri_scheme(web, kScheme, serve, const_cast<Kontekst*>(&ctx), nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, nullptr));
  // The page draws no 3D, video or canvas: drawing it on the processor
  // takes about a third less memory than accelerated compositing under a
  // software renderer, and redraws the package list sooner
  // (bench/shell_bench.sh).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  kopriqni_ula(ucm, view, &kopriq);
  g_object_unref(web);
  g_object_unref(ucm);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);

  // With no application, as in tests, a plain toplevel window is made instead.
  GtkWidget* window = app ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), ctx.sarlavha.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), ctx.kenglik, ctx.balandlik);
  GdkGeometry min{};
  min.min_width = ctx.min_kenglik;
  min.min_height = ctx.min_balandlik;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &min, GDK_HINT_MIN_SIZE);
  GBytes* pixels = g_bytes_new(ctx.belgi_rgba.data(), ctx.belgi_rgba.size());
  // Pixels are square RGBA rows of kBelgiTomoni * 4 bytes; a side of 64, for instance, would need
  // 16384 bytes in belgi_rgba.
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, kBelgiTomoni,
                                              kBelgiTomoni, kBelgiTomoni * 4);
  g_bytes_unref(pixels);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);

  // The window, not the web view, takes drops: the view would navigate to
  // the first file.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, kUriList, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drop), view);

  const std::string first = std::string(kOrigin) + ctx.boshlangich_sahifa;
  // The watcher goes on before the load, so a page process that ends during the very first load is
  // already caught and reloads this same URI.
  keep_the_page_alive(window, view, first);
  webkit_web_view_load_uri(view, first.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return Oyna{GTK_WINDOW(window), view};
}

}  // namespace kelvor::shell
