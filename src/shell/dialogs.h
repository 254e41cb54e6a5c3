// The native dialogs on GTK 3: file choosers and a Yes/No message box, each
// kept above the program's window without disabling it, shown without a
// nested main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/muloqot.h"

namespace kelvor::shell {

// The dialogs as built, before they run (the caller unrefs or destroys them),
// transient for ota when there is one.
GtkFileChooserNative* fayl_tanlagich(const FaylDialogi& d, bool kop, GtkWindow* ota);
GtkFileChooserNative* papka_tanlagich(const PapkaDialogi& d, GtkWindow* ota);
GtkWidget* tasdiq_oynasi(const std::string& sarlavha, const std::string& matn, GtkWindow* ota);

// Shows a built dialog on the window's thread and returns at once; done gets
// the answer when the user closes it (a chooser: the chosen local paths, or
// nothing), and the dialog is then released. When its parent window goes
// first, the dialog closes as cancelled.
using Tanlanganlar = std::optional<std::vector<std::string>>;
void tanlagich_korsat(GtkFileChooserNative* c, std::function<void(Tanlanganlar)> done);
void tasdiq_korsat(GtkWidget* box, std::function<void(bool)> done);

// Closes every dialog that stays with ota as cancelled, as when ota goes:
// the page that asked for them is gone.
void muloqotlarni_yop(GtkWindow* ota);

// Only Yes counts as yes; No, closing the box and a failure do not.
bool tasdiq_javobi(int response);

// Windows filters match names without regard to case; GTK 3 patterns do, so
// each letter becomes a bracket of both cases: "*.apk" -> "*.[aA][pP][kK]".
std::string har_xil_harf(std::string_view naqsh);

// The chosen files' paths (a list of GFile), or nothing when one of them has
// no local path.
std::optional<std::vector<std::string>> mahalliy_yollar(GSList* files);

// The default extension: a chosen name without one that does not exist gets
// it (GTK's open choosers have no such option of their own). Programs have
// no extension here, so the "exe" filter adds none.
std::string kengaytma_qosh(std::string yol, const std::optional<Filtr>& filtr);

// The dialogs for the command worker: each call shows its dialog on the
// window's thread and waits for the answer there, so the window stays live.
// Never call them on the window's thread itself.
class GtkMuloqotlar : public Muloqotlar {
 public:
  ~GtkMuloqotlar() override { ota_belgila(nullptr); }

  // Window's thread: the window the dialogs stay with from now on.
  void ota_belgila(GtkWindow* ota);

  std::optional<std::string> fayl_tanla(const FaylDialogi& d) override;
  std::vector<std::string> fayllar_tanla(const FaylDialogi& d) override;
  std::optional<std::string> papka_tanla(const PapkaDialogi& d) override;
  bool tasdiqla(const std::string& sarlavha, const std::string& matn) override;

 private:
  // Read on the window's thread only; cleared when the window is finalized.
  GtkWindow* ota_ = nullptr;
};

}  // namespace kelvor::shell
