/*
 * Drops the parse run's added players, counted cheaters and pending detection block state.
 */
#include "store/DataStore.h"

namespace tovra {

void ResetParseRunCounts(DataStore& store) {
    store.Players.DropAdded();
    store.Cheaters.Clear();
    store.PendingCheater = CheaterRecord{};
    store.PendingBlockFields = 0;
}

} // namespace tovra
