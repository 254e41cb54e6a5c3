// The native dialogs behind a small interface, so that the dispatcher stays
// free of any toolkit: the program answers them with GTK, kelvor-dispatch
// from a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kelvor {

// The one file filter of a file dialog.
struct Filtr {
  std::string nom;
  std::vector<std::string> naqshlar;  // "*.apk", one per extension, in order
  std::string kengaytma;              // the default extension: the first one
};
void to_json(Json& j, const Filtr& f);

struct FaylDialogi {
  std::string sarlavha;
  std::optional<Filtr> filtr;  // none when no extension was given
};
void to_json(Json& j, const FaylDialogi& d);

struct PapkaDialogi {
  std::string sarlavha;
  std::optional<std::string> boshlangich;  // trimmed, and only when it exists
};
void to_json(Json& j, const PapkaDialogi& d);

// Each call shows one dialog and answers only when it is closed; the
// program's window is not disabled meanwhile. A cancel and a dialog that failed to appear answer the
// same: nothing, an empty list, or No.
class Muloqotlar {
 public:
  virtual ~Muloqotlar() = default;
  virtual std::optional<std::string> fayl_tanla(const FaylDialogi& d) = 0;
  virtual std::vector<std::string> fayllar_tanla(const FaylDialogi& d) = 0;
  virtual std::optional<std::string> papka_tanla(const PapkaDialogi& d) = 0;
  virtual bool tasdiqla(const std::string& sarlavha, const std::string& matn) = 0;
};

// The dialog that the file commands ask for.
FaylDialogi fayl_dialogi(const std::string& sarlavha, const std::string& filtr,
                         const std::vector<std::string>& kengaytmalar);
PapkaDialogi papka_dialogi(const std::string& sarlavha, const std::string& boshlangich);

// The commands: paths come back as text, each byte that is not UTF-8
// replaced by U+FFFD.
std::optional<std::string> fayl_tanla(Muloqotlar& m, const std::string& sarlavha,
                                      const std::string& filtr,
                                      const std::vector<std::string>& kengaytmalar);
std::vector<std::string> fayllar_tanla(Muloqotlar& m, const std::string& sarlavha,
                                       const std::string& filtr,
                                       const std::vector<std::string>& kengaytmalar);
std::optional<std::string> papka_tanla(Muloqotlar& m, const std::string& sarlavha,
                                       const std::string& boshlangich);

}  // namespace kelvor
