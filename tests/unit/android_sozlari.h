// What an Android device's tools answer when a backup's capture fails, and
// the summary's words for such files: shared by the backup tests over the
// fake adb and over Debian's adb.
#pragma once

#include <string>

namespace kelvor::test {

// The summary of a backup whose only failed files are those the device
// answered with an error: kXatoBoshi + the names + kXatoOxiri.
inline const std::string kXatoBoshi = "🔴 ZAXIRA TO'LIQ EMAS. Xato qaytargan fayl(lar): ";
inline const std::string kXatoOxiri =
    ". Xato qaytargan fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";

// logcat of Android 5 and 6 without the right to read the log (measured on a
// head unit), and pm when the system server is not up (Pm.java).
inline const std::string kLogDenied =
    "logcat: Unable to open log device '/dev/log/main': Permission denied\n";
inline const std::string kPmDown =
    "Error: Could not access the Package Manager.  Is the system running?\n";
// Android 4.x's settings has no `list`; given fewer than three words it
// prints its usage on the error output and ends 0 (its SettingsCmd).
inline const std::string kSettingsUsage =
    "usage:  settings [--user NUM] get namespace key\n"
    "        settings [--user NUM] put namespace key value\n"
    "\n"
    "'namespace' is one of {system, secure, global}, case-insensitive\n"
    "If '--user NUM' is not given, the operations are performed on the owner user.\n";

}  // namespace kelvor::test
