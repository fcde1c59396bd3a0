// The texts and captions of the messages the commands show, byte for byte as the user
// sees them. A text that ends in "FileName: " or "Directory: " is followed by the path
// it is about. Every folder may include this one: the reader, the writers and the
// commands report with the same texts.
#pragma once

#include <string_view>

namespace tovra {

// Captions.
inline constexpr std::string_view kFileErrorCaption = "File Error";
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kHistoryCaption = "History";
inline constexpr std::string_view kBanListCaption = "Ban List";

// A log that cannot be opened: the parse run, the watch and most reports say
// kCouldNotOpenZakmLog (the anti-cheat mod's logs), the others their own text.
inline constexpr std::string_view kCouldNotOpenZakmLog =
    "Could not open a ZAKM log file. FileName: ";
inline constexpr std::string_view kCheatPackageOpenFailure =
    "Could not open a log file. FileName: ";
inline constexpr std::string_view kCorruptPackageOpenFailure = "Could not open a file. FileName: ";
inline constexpr std::string_view kCtfOpenFailure = "Could not open a CTF log file. FileName: ";
// A log that cannot be read from its start.
inline constexpr std::string_view kSeekFailure =
    "Could not initialize the File Pointer to the beginning of the file.";
// The log directory cannot be listed.
inline constexpr std::string_view kDirectoryFailure =
    "Could not read the log directory. Directory: ";
// An output file (or the ban list's ini) that cannot be written whole.
inline constexpr std::string_view kFileOperationsFailure =
    "Can't perform one of the following file operations: Open, Seek, Read, Close.";

// A file to import that holds neither header of a player list.
inline constexpr std::string_view kNotAPlayerList =
    "This file is not a player list: it holds neither \"**********Cheaters**********\" nor "
    "\"**********Players**********:\". FileName: ";
// The server log given to Get Open Connections holds no connection line.
inline constexpr std::string_view kNoNetComeGoLines =
    "No NetComeGo lines were found in the log file you selected. If you have the line "
    "Suppress=NetComeGo in the Core.System section of your Unrealtournament.ini file, then "
    "your log file will not contain any DoS info.";
// The end of every ban list summary: a running server reads the list only when it
// starts and writes its own copy back whenever it saves its configuration.
inline constexpr std::string_view kStopServerReminder =
    "the server must be stopped while its ini is edited";

} // namespace tovra
