// "Import Player List File": reads a player list file back into the tables.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"
#include "text/Messages.h"

#include <string>
#include <string_view>

namespace tovra {

// Adds the cheaters and players of the player list file at path to the imported ones.
// Returns the number of new addresses: 0 when the file does not exist, -1 when it
// failed: it could not be opened or read to its end (the file operations message, with
// the system's reason), or it holds neither header of a player list (kNotAPlayerList +
// its path, caption "Error"; the tables are left as they were). Records that a parse
// run added are first taken into the imported set. A stop request ends the import
// with -1 and no message: before the first record, the tables are as they were;
// later, the records read so far stay imported, as after a read error.
int ImportPlayerList(DataStore& store, Reporter& reporter, const std::string& path);

// Shows the imported cheater count and the player count (Shown::CheaterCount,
// Shown::PlayerCount), as they are after an import.
void ShowImportedCounts(const DataStore& store, Reporter& reporter);

// How a front end asks for the file to import.
inline const FileRequest kImportRequest{FileUse::PlayerListToImport,
                                        "Select the Existing Player List file",
                                        "Log files (*.log)|*.LOG", false};

// True when the text is four "."-separated parts that each read as a whole number
// other than -1.
bool IsValidIP(std::string_view text);

// Position of the first imported player record whose IP is exactly ip, or -1.
int FindPlayerByIP(const DataStore& store, std::string_view ip);

// Removes repeated names from a blank-separated name list and joins the rest with
// single blanks. A list that needs more than 50 steps is left as given.
void NormalizeNameList(std::string& list);

// Adds each blank-separated word of names that the record does not hold as a slot of
// its own into its first empty slot; words that find no slot are dropped.
void MergePlayerNames(DataStore& store, std::string_view names, int position);

} // namespace tovra
