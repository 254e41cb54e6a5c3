/*
 * Builds GTK 3 file choosers and a Yes/No box and runs them without a nested loop. Each dialog
 * gets a "response" handler that owns the caller's callback. The dialog is also tied to its
 * parent's destroy and to a custom close signal, so it answers as cancelled when either fires.
 * GtkMuloqotlar starts these from the worker through oynada_kut, which blocks the worker until the
 * callback is answered or released, and then post-processes the chosen paths.
 */
#include "shell/dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/fs.h"
#include "shell/navbat.h"

namespace kelvor::shell {

namespace {

// Not modal: a grab would make the window ignore every click while a dialog
// that a window manager put behind it could not be reached.
GtkFileChooserNative* chooser(const std::string& title, GtkFileChooserAction action,
                              GtkWindow* ota) {
  // The two null labels leave the chooser's own accept and cancel buttons.
  GtkFileChooserNative* c =
      gtk_file_chooser_native_new(title.c_str(), ota, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(c), FALSE);
  return c;
}

// A program's filter on Windows names its extension, "exe"; here programs
// have none, so that filter shows the files that may be run.
bool program_filter(std::string_view naqsh) {
  // Matches only a five-character pattern of "*." and "exe" in any case: "*.EXE" matches, "*.exe2"
  // and "*.ex" do not.
  return naqsh.size() == 5 && naqsh.substr(0, 2) == "*." &&
         g_ascii_strcasecmp(std::string(naqsh.substr(2)).c_str(), "exe") == 0;
}

// Passes a file only when it has a filename, stat succeeds, it is a regular file and the current
// user may execute it.
gboolean runnable(const GtkFileFilterInfo* info, gpointer) {
  struct stat st {};
  return info->filename && ::stat(info->filename, &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(info->filename, X_OK) == 0;
}

template <class T>
struct Pending {
  std::function<void(T)> done;
};

// The Pending box belongs to the signal connection: its destroy notify deletes it when the
// connection is dropped with the dialog, so nothing else frees it.
template <class T>
void connect_once(gpointer dialog, GCallback on_response, std::function<void(T)> done) {
  g_signal_connect_data(
      dialog, "response", on_response, new Pending<T>{std::move(done)},
      [](gpointer data, GClosure*) { delete static_cast<Pending<T>*>(data); }, GConnectFlags(0));
}

// Emitted on a window whose dialogs must close, its own signal so that
// a closed dialog's handler goes with the dialog; made at its first use.
const char* close_dialogs_signal() {
  // The static initializer runs once, so the signal is registered on GtkWindow's type a single
  // time even with many dialogs and windows.
  static const char* const name = [] {
    constexpr const char* kName = "kelvor-muloqotlarni-yop";
    g_signal_new(kName, GTK_TYPE_WINDOW, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                 G_TYPE_NONE, 0);
    return kName;
  }();
  return name;
}

// A dialog whose parent window goes, or whose page goes, is answered as
// closed by the user: the call waiting for it ends, so the program can end
// with the window and the next call can run.
void close_with_parent(GtkWindow* ota, gpointer dialog, GCallback close) {
  // Without a parent, only the user can close the dialog.
  if (!ota) return;
  // The connection is removed when the dialog is finalized, and SWAPPED passes the dialog to close
  // as its first argument.
  g_signal_connect_object(ota, "destroy", close, dialog, G_CONNECT_SWAPPED);
  g_signal_connect_object(ota, close_dialogs_signal(), close, dialog, G_CONNECT_SWAPPED);
}

}  // namespace

// Non-letters, such as '*', '.' and digits, are copied unchanged. For a letter, c | 0x20 gives the
// lower case and lower & ~0x20 the upper case: "Ab1" becomes "[aA][bB]1".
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

// All patterns go into one filter; a "*.exe" pattern becomes the executable test instead of a name
// pattern. Without a filtr, no filter is added.
GtkFileChooserNative* fayl_tanlagich(const FaylDialogi& d, bool kop, GtkWindow* ota) {
  GtkFileChooserNative* c = chooser(d.sarlavha, GTK_FILE_CHOOSER_ACTION_OPEN, ota);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(c), kop);
  if (d.filtr) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, d.filtr->nom.c_str());
    for (const auto& n : d.filtr->naqshlar) {
      if (program_filter(n)) {
        gtk_file_filter_add_custom(f, GTK_FILE_FILTER_FILENAME, runnable, nullptr, nullptr);
      } else {
        gtk_file_filter_add_pattern(f, har_xil_harf(n).c_str());
      }
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(c), f);
  }
  return c;
}

GtkFileChooserNative* papka_tanlagich(const PapkaDialogi& d, GtkWindow* ota) {
  GtkFileChooserNative* c = chooser(d.sarlavha, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, ota);
  if (d.boshlangich)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(c), d.boshlangich->c_str());
  return c;
}

GtkWidget* tasdiq_oynasi(const std::string& sarlavha, const std::string& matn, GtkWindow* ota) {
  // No format string and no markup: both texts are shown as they are.
  GtkWidget* box = gtk_message_dialog_new(ota, GtkDialogFlags(0), GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_YES_NO, nullptr);
  // Setting the text as a property keeps '%' and '<' in matn literal.
  g_object_set(box, "use-markup", FALSE, "text", matn.c_str(), nullptr);
  gtk_window_set_title(GTK_WINDOW(box), sarlavha.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  return box;
}

// Each dialog that close_with_parent tied to ota answers DELETE_EVENT: a chooser gives nothing and
// a box gives no.
void muloqotlarni_yop(GtkWindow* ota) { g_signal_emit_by_name(ota, close_dialogs_signal()); }

// DELETE_EVENT, NO and any other response count as no.
bool tasdiq_javobi(int response) { return response == GTK_RESPONSE_YES; }

void tanlagich_korsat(GtkFileChooserNative* c, std::function<void(Tanlanganlar)> done) {
  connect_once<Tanlanganlar>(
      c, G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* p = static_cast<Pending<Tanlanganlar>*>(data);
        Tanlanganlar out;
        // Any response other than ACCEPT leaves out empty, the same as a cancel.
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
          out = mahalliy_yollar(files);
          g_slist_free_full(files, g_object_unref);
        }
        // The unref may finalize the dialog and free p with it, so the callback is moved out first
        // and called only afterwards.
        auto answer = std::move(p->done);
        g_object_unref(dialog);
        if (answer) answer(std::move(out));
      }),
      std::move(done));
  close_with_parent(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(c)), c,
                    G_CALLBACK(+[](GtkNativeDialog* dialog) {
                      // Hiding emits no response, so one is emitted by hand; the handler above
                      // then runs as if the user had cancelled.
                      gtk_native_dialog_hide(dialog);
                      g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_DELETE_EVENT);
                    }));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(c));
}

void tasdiq_korsat(GtkWidget* box, std::function<void(bool)> done) {
  connect_once<bool>(box, G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       auto* p = static_cast<Pending<bool>*>(data);
                       auto answer = std::move(p->done);
                       // Destroying the box also frees p, so answer was moved out before this.
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       if (answer) answer(tasdiq_javobi(response));
                     }),
                     std::move(done));
  close_with_parent(gtk_window_get_transient_for(GTK_WINDOW(box)), box,
                    G_CALLBACK(+[](GtkDialog* dialog) {
                      // This emits "response", which runs the handler above, and that handler
                      // destroys the box.
                      gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
                    }));
  gtk_widget_show(box);
}

// One file without a local path, or an empty list, makes the whole choice nothing. For example,
// two local files and one remote give nullopt, so callers never see a partial or empty list.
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
  // The path stays unchanged when there is no filter, for the program filter, for an empty name,
  // for a name with any dot (".rc" included) and for a path that exists. Otherwise "/tmp/log" with
  // "txt" becomes "/tmp/log.txt".
  if (!filtr || program_filter("*." + filtr->kengaytma)) return yol;
  const size_t slash = yol.rfind('/');
  const std::string_view name =
      std::string_view(yol).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name.find('.') != std::string_view::npos || fs::exists(yol)) return yol;
  return yol + "." + filtr->kengaytma;
}

namespace {

// build runs inside korsat on the window's thread, so the chooser is made and read there; a
// released callback gives nullopt.
Tanlanganlar choose(std::function<GtkFileChooserNative*()> build) {
  return oynada_kut<Tanlanganlar>(
      [build = std::move(build)](std::function<void(Tanlanganlar)> done) {
        tanlagich_korsat(build(), std::move(done));
      },
      std::nullopt);
}

}  // namespace

// The weak pointer makes GObject set ota_ to null when the window is finalized. The old window's
// registration is removed first, so that window's later finalization cannot clear the new one.
void GtkMuloqotlar::ota_belgila(GtkWindow* ota) {
  if (ota_) g_object_remove_weak_pointer(G_OBJECT(ota_), reinterpret_cast<gpointer*>(&ota_));
  ota_ = ota;
  if (ota_) g_object_add_weak_pointer(G_OBJECT(ota_), reinterpret_cast<gpointer*>(&ota_));
}

std::optional<std::string> GtkMuloqotlar::fayl_tanla(const FaylDialogi& d) {
  // The lambda runs on the window's thread while this call still blocks in choose, and it reads
  // ota_ there, as the field's rule requires.
  auto paths = choose([this, &d] { return fayl_tanlagich(d, false, ota_); });
  if (!paths) return std::nullopt;
  // front() has an element, because mahalliy_yollar never returns an empty list.
  return kengaytma_qosh(paths->front(), d.filtr);
}

std::vector<std::string> GtkMuloqotlar::fayllar_tanla(const FaylDialogi& d) {
  auto paths = choose([this, &d] { return fayl_tanlagich(d, true, ota_); });
  // A cancel or a non-local file gives an empty list.
  if (!paths) return {};
  for (auto& p : *paths) p = kengaytma_qosh(std::move(p), d.filtr);
  return *std::move(paths);
}

std::optional<std::string> GtkMuloqotlar::papka_tanla(const PapkaDialogi& d) {
  auto paths = choose([this, &d] { return papka_tanlagich(d, ota_); });
  if (!paths) return std::nullopt;
  return paths->front();
}

bool GtkMuloqotlar::tasdiqla(const std::string& sarlavha, const std::string& matn) {
  // A closed box, or a released callback, answers false.
  return oynada_kut<bool>(
      [&](std::function<void(bool)> done) {
        tasdiq_korsat(tasdiq_oynasi(sarlavha, matn, ota_), std::move(done));
      },
      false);
}

}  // namespace kelvor::shell
