#include "commands/CreateOffensivePlayerList.h"

#include "commands/CommandSkeleton.h"
#include "text/Messages.h"

namespace tovra {

CommandResult CreateOffensivePlayerList(DataStore& store, Reporter& reporter,
                                        const std::string& logDirectory) {
    // The pass takes no line, so no line needs to be cut out: an empty marker set. It
    // writes no file, so it asks nothing: its first step is all of it.
    const FirstStep first = RunLogCommand(
        store, reporter, logDirectory, RunStart::KeepImported, kCtfOpenFailure, MarkerSet{}, [] {},
        [](std::string_view) {}, [](bool) { return FirstStep{}; });
    return {first.Ended, {}};
}

} // namespace tovra
