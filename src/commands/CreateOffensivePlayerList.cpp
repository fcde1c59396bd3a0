#include "commands/CreateOffensivePlayerList.h"

#include "commands/CommandSkeleton.h"

namespace tovra {

CommandResult CreateOffensivePlayerList(DataStore& store, Host& host,
                                        const std::string& logDirectory) {
    // The pass takes no line, so no line needs to be cut out: an empty marker set. It
    // writes no file: its first step is all of it.
    return AskAndWrite(host, RunLogCommand(
                                 store, host, logDirectory, RunStart::KeepImported, kCtfOpenFailure,
                                 MarkerSet{}, [] {}, [](std::string_view) {},
                                 [](bool) { return FirstStep{}; }));
}

} // namespace tovra
