// Dialogs answered from a script, so that tests can drive the dialog
// commands and see what each dialog was asked.
//
// KELVOR_DIALOG_ANSWERS names a file of answers, one JSON value per line,
// each taken in turn by the next dialog (the file is never rewritten; how far
// it has been taken is kept in "<file>.taken"): a string or
// null for fayl_tanla and papka_tanla, an array of strings or null for
// fayllar_tanla, true or false for tasdiqla. A dialog finds no answer when
// the variable is unset or the file holds no more lines, and then answers
// as cancelled; so does an answer of the wrong type, with a line on
// standard error.
//
// KELVOR_DIALOG_LOG names a file to which every dialog appends one JSON line
// of what it was asked:
//   {"tur":"fayl_tanla"|"fayllar_tanla","sarlavha":S,"filtr":null|{"nom":S,"naqshlar":[S...],"kengaytma":S}}
//   {"tur":"papka_tanla","sarlavha":S,"boshlangich":S|null}
//   {"tur":"tasdiqla","sarlavha":S,"matn":S}
#pragma once

#include "core/json.h"
#include "core/muloqot.h"

namespace kelvor::dispatch {

class ScriptedDialogs : public Muloqotlar {
 public:
  std::optional<std::string> fayl_tanla(const FaylDialogi& d) override;
  std::vector<std::string> fayllar_tanla(const FaylDialogi& d) override;
  std::optional<std::string> papka_tanla(const PapkaDialogi& d) override;
  bool tasdiqla(const std::string& sarlavha, const std::string& matn) override;

 private:
  // Records the dialog, then takes the next answer (null when there is none).
  Json ask(std::string_view kind, Json asked);
};

}  // namespace kelvor::dispatch
