#include "store/DataStore.h"

namespace tovra {

void ResetParseRunCounts(DataStore& store) {
    if (store.NewPlayerCount() > 0) {
        auto& byValue = store.PlayerIdx.PlayersByValue;
        for (auto it = byValue.begin(); it != byValue.end();) {
            std::vector<int>& positions = it->second;
            while (!positions.empty() && positions.back() >= store.PlayerCount) {
                positions.pop_back();
            }
            it = positions.empty() ? byValue.erase(it) : std::next(it);
        }
        store.Players.resize(static_cast<std::size_t>(store.PlayerCount));
    }
    store.Cheaters.clear();
    store.PlayerIdx.CheaterKeys.clear();
    store.PendingCheater = NEWCHEATERDATA{};
    store.PendingBlockFields = 0;
}

} // namespace tovra
