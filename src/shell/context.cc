/*
 * Builds the shell's context once: it decodes the embedded PNG icon into raw RGBA rows, then fills
 * in the window's title and sizes, the table of embedded page files by path with their content
 * types, the first page and the content-security policy. When the icon cannot be decoded, no
 * context is made and the caller gets the error text.
 */
#include "shell/context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kelvor::shell {

std::string_view embedded_index_html();
std::string_view embedded_app_js();
std::string_view embedded_style_css();
std::string_view embedded_icon_32();

namespace {

// The whole PNG goes to the loader in one write and is then closed; a loader error gives its
// message, an image that is not 32 by 32 with alpha and 8 bits per sample is refused, and a closed
// loader with no pixbuf keeps the "no image" error.
std::expected<std::string, std::string> icon_pixels(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // Close runs only after a successful write, because && stops at the first failure, so error
  // holds at most one message.
  const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                          png.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  std::expected<std::string, std::string> out = std::unexpected(std::string("icon: no image"));
  if (!ok) {
    out = std::unexpected("icon: " + std::string(error ? error->message : "unreadable"));
  } else if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
    if (w != kBelgiTomoni || h != kBelgiTomoni || !gdk_pixbuf_get_has_alpha(p) ||
        gdk_pixbuf_get_bits_per_sample(p) != 8) {
      out = std::unexpected(std::string("icon: not 32 by 32 RGBA"));
    } else {
      const auto* pixels = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(p));
      const int stride = gdk_pixbuf_get_rowstride(p);
      std::string rgba;
      // The rowstride may be larger than w * 4 because of padding, so each row copies only its w *
      // 4 bytes: 32 pixels give 128 bytes a row and 4096 bytes in all.
      for (int y = 0; y < h; ++y) rgba.append(pixels + y * stride, static_cast<size_t>(w) * 4);
      out = std::move(rgba);
    }
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
  return out;
}

}  // namespace

std::expected<Kontekst, std::string> kontekst_yarat() {
  auto icon = icon_pixels(embedded_icon_32());
  if (!icon) return std::unexpected(icon.error());
  Kontekst k;
  k.sarlavha = "kelvor \u2014 bort kompyuteri vositasi";
  k.kenglik = 1120;
  k.balandlik = 780;
  k.min_kenglik = 900;
  k.min_balandlik = 600;
  k.fayllar = {
      {"/index.html", {embedded_index_html(), "text/html; charset=utf-8"}},
      {"/app.js", {embedded_app_js(), "text/javascript; charset=utf-8"}},
      {"/style.css", {embedded_style_css(), "text/css; charset=utf-8"}},
  };
  k.boshlangich_sahifa = "/index.html";
  // The icon holds a value here, because the error case returned above.
  k.belgi_rgba = *std::move(icon);
  k.siyosat = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  return k;
}

}  // namespace kelvor::shell
