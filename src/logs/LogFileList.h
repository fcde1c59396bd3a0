// The ".log" files of the log directory.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>
#include <string_view>

namespace tovra {

// Lists the files of logDirectory (a path that ends in "/", or "" for the current
// directory) whose names end in exactly ".log" or ".LOG"
// into store.LogFiles (full paths), sorted by name compared after ASCII upper-casing
// (ties in plain byte order), shows their number (Shown::LogFileCount) and returns it. At most
// kMaxLogFiles are listed; when more match, one message says how many were left out.
// A directory that is missing lists no file; one that exists but cannot be listed is
// not an empty one: the message "Could not read the log directory. Directory: " + the
// directory (caption "File Error", with the system's reason) is shown, the list is
// left empty and -1 returned.
int CountLogFiles(DataStore& store, Reporter& reporter, const std::string& logDirectory);

// The start of a run over the log files that adds to the imported data (the parse run
// and the CTF pass): both progress measures to 0, the log file count emptied, the last run's
// players and cheaters dropped (ResetParseRunCounts), the log files of logDirectory listed
// anew. Returns their number, or -1 when the directory cannot be listed.
int StartRunOverImportedData(DataStore& store, Reporter& reporter, const std::string& logDirectory);

// True when name ends in exactly ".log" or ".LOG".
bool HasLogExtension(std::string_view name);

// The order in which log files are processed.
bool LogFileNameLess(std::string_view a, std::string_view b);

} // namespace tovra
