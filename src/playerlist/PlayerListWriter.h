// The player list file: the sort that precedes every write, and the writer.
#pragma once

#include "output/SaveFile.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The order in which the first importedCount + addedCount player records are written:
// their positions, ascending by IPValue compared unsigned, equal values in position
// order. The records themselves stay where they are, so the imported ones remain at
// positions 0 to PlayerCount - 1. The sort's progress moves with the work and ends at
// 100. A stop request ends the sort between two of its steps with an empty order.
std::vector<int> SortPlayers(DataStore& store, Reporter& reporter, int importedCount,
                             int addedCount);

// How the player list file to write is asked for.
inline const FileRequest kPlayerListWriteRequest{FileUse::PlayerListToWrite,
                                                 "Select the New Player List File file",
                                                 "Log files (*.log)|*.LOG", true};

// The bytes of the player list file: the imported cheaters, the parse run's cheaters
// whose IP no imported cheater has, and the player records in the given order. The
// shown cheater count follows the cheaters as they are written.
FileContent PlayerListContent(const DataStore& store, Reporter& reporter, std::vector<int> order);

// The file name for a chosen path: ".log" is appended unless the file's name already
// holds ".log" or ".LOG" somewhere.
std::string PlayerListFileName(std::string_view chosen);

} // namespace tovra
