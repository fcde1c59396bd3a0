/*
 * Resets the counts of a stopped KeepImported run and shows the player and cheater counts again;
 * ClearAll runs pass untouched.
 */
#include "commands/CommandSkeleton.h"

#include "text/Text.h"

namespace tovra {

void DropStoppedRun(DataStore& store, Reporter& reporter, RunStart start) {
    if (start == RunStart::KeepImported) {
        ResetParseRunCounts(store);
        reporter.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
        reporter.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    }
}

} // namespace tovra
