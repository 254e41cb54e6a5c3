#include "shell/dialogs.h"

#include "core/fs.h"

namespace kelvor::shell {

namespace {

GtkFileChooserNative* chooser(const std::string& title, GtkFileChooserAction action) {
  GtkFileChooserNative* c =
      gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(c), TRUE);
  return c;
}

// Runs the chooser to its end; nothing unless it was accepted with local files.
std::optional<std::vector<std::string>> run(GtkFileChooserNative* c) {
  std::optional<std::vector<std::string>> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(c)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(c));
    out = mahalliy_yollar(files);
    g_slist_free_full(files, g_object_unref);
  }
  g_object_unref(c);
  return out;
}

}  // namespace

std::string har_xil_harf(std::string_view naqsh) {
  std::string out;
  for (const char c : naqsh) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      out += c;
      continue;
    }
    const char lower = static_cast<char>(c | 0x20);
    out += '[';
    out += lower;
    out += static_cast<char>(lower & ~0x20);
    out += ']';
  }
  return out;
}

GtkFileChooserNative* fayl_tanlagich(const FaylDialogi& d, bool kop) {
  GtkFileChooserNative* c = chooser(d.sarlavha, GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(c), kop);
  if (d.filtr) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, d.filtr->nom.c_str());
    for (const auto& n : d.filtr->naqshlar) gtk_file_filter_add_pattern(f, har_xil_harf(n).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(c), f);
  }
  return c;
}

GtkFileChooserNative* papka_tanlagich(const PapkaDialogi& d) {
  GtkFileChooserNative* c = chooser(d.sarlavha, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  if (d.boshlangich)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(c), d.boshlangich->c_str());
  return c;
}

GtkWidget* tasdiq_oynasi(const std::string& sarlavha, const std::string& matn) {
  // No format string and no markup: both texts are shown as they are.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_YES_NO, nullptr);
  g_object_set(box, "use-markup", FALSE, "text", matn.c_str(), nullptr);
  gtk_window_set_title(GTK_WINDOW(box), sarlavha.c_str());
  return box;
}

bool tasdiq_javobi(int response) { return response == GTK_RESPONSE_YES; }

std::optional<std::vector<std::string>> mahalliy_yollar(GSList* files) {
  std::vector<std::string> out;
  bool all_local = true;
  for (GSList* f = files; f; f = f->next) {
    char* p = g_file_get_path(G_FILE(f->data));
    if (p) {
      out.emplace_back(p);
      g_free(p);
    } else {
      all_local = false;
    }
  }
  if (!all_local || out.empty()) return std::nullopt;
  return out;
}

std::string kengaytma_qosh(std::string yol, const std::optional<Filtr>& filtr) {
  if (!filtr) return yol;
  const size_t slash = yol.rfind('/');
  const std::string_view name =
      std::string_view(yol).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name.find('.') != std::string_view::npos || fs::exists(yol)) return yol;
  return yol + "." + filtr->kengaytma;
}

std::optional<std::string> GtkMuloqotlar::fayl_tanla(const FaylDialogi& d) {
  auto paths = run(fayl_tanlagich(d, false));
  if (!paths) return std::nullopt;
  return kengaytma_qosh(paths->front(), d.filtr);
}

std::vector<std::string> GtkMuloqotlar::fayllar_tanla(const FaylDialogi& d) {
  auto paths = run(fayl_tanlagich(d, true));
  if (!paths) return {};
  for (auto& p : *paths) p = kengaytma_qosh(std::move(p), d.filtr);
  return *std::move(paths);
}

std::optional<std::string> GtkMuloqotlar::papka_tanla(const PapkaDialogi& d) {
  auto paths = run(papka_tanlagich(d));
  if (!paths) return std::nullopt;
  return paths->front();
}

bool GtkMuloqotlar::tasdiqla(const std::string& sarlavha, const std::string& matn) {
  GtkWidget* box = tasdiq_oynasi(sarlavha, matn);
  const bool yes = tasdiq_javobi(gtk_dialog_run(GTK_DIALOG(box)));
  gtk_widget_destroy(box);
  return yes;
}

}  // namespace kelvor::shell
