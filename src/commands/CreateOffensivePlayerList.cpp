#include "commands/CreateOffensivePlayerList.h"

#include "commands/CommandSkeleton.h"

namespace tovra {

CommandResult CreateOffensivePlayerList(DataStore& store, Host& host) {
    // The pass takes no line, so no line needs to be cut out: an empty marker set.
    return RunLogCommand(
        store, host, RunStart::KeepImported, kCtfOpenFailure, MarkerSet{}, [] {},
        [](std::string_view) {},
        [](bool) {
            return CommandResult{Outcome::NoOutput, {}};
        });
}

} // namespace tovra
