// Showing a folder in the file manager and saving a text file for the page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelvor {

// The trimmed path must exist (a file passes too); the file manager is then
// started detached, and a failure to start it is not reported.
std::expected<void, std::string> papkani_och(const std::string& yol);

// The file name with every character removed that is neither alphanumeric
// nor one of " -._", then trimmed: no separator survives, so the file can
// only land in the folder it is given.
std::string toza_fayl_nomi(std::string_view fayl);

// Writes matn's exact bytes to the folder joined with the clean name and
// answers that path (relative when the folder is). An earlier file of that
// name is replaced only once the whole text is on the disk.
std::expected<std::string, std::string> matnni_saqla(const std::string& papka,
                                                     const std::string& fayl,
                                                     const std::string& matn);

}  // namespace kelvor
