#include "ctf/OffensivePlayerList.h"

#include "logs/LogFileList.h"
#include "logs/PerFileLoop.h"

namespace tovra {

CommandResult CreateOffensivePlayerList1Click(DataStore& store, Host& host) {
    if (StartRunOverImportedData(store, host) < 0) {
        return {Outcome::Ended, {}};
    }
    // The pass takes no line, so no line needs to be cut out: an empty marker set.
    ForEachLogLine(store, host, kCtfOpenFailure, MarkerSet{}, [](std::string_view) {});
    return CommandResult{Outcome::NoOutput, {}};
}

} // namespace tovra
