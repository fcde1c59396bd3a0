// The player list import over an arbitrary file, then the list written, imported and
// written again. Checked: a file without either header of a player list is refused
// and changes nothing; otherwise the tables stay within their capacities and hold only valid,
// distinct addresses in the order they first appear in the players section; the
// written file is CR LF only and reads back into the same file (at once when no
// address repeats, since repeated lines are merged on the way).
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "PlayerListChecks.h"

#include "playerlist/PlayerListImport.h"
#include "store/Capacities.h"
#include "text/Messages.h"
#include "text/Text.h"

#include <unordered_set>

namespace tovra::fuzz {

int FuzzPlayerListImport(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = ScratchDir() + "/input.log";
    WriteBytes(path, bytes);

    DataStore store;
    // A file that holds neither header is refused with one message, the tables as
    // they were.
    bool holdsHeader = false;
    for (const std::string& line : ReferenceLines(bytes)) {
        holdsHeader = holdsHeader ||
                      line.find("**********Cheaters**********") != std::string::npos ||
                      line.find("**********Players**********:") != std::string::npos;
    }
    if (!holdsHeader) {
        FuzzHost refusing;
        FUZZ_CHECK_EQ(ImportPlayerList(store, refusing, path), -1);
        FUZZ_CHECK_EQ(refusing.messages.size(), std::size_t{1});
        FUZZ_CHECK_EQ(refusing.messages[0].Text, std::string(kNotAPlayerList) + path);
        FUZZ_CHECK_EQ(refusing.messages[0].Caption, "Error");
        FUZZ_CHECK(store.Players.empty() && store.ImportedCheaters.empty());
        FUZZ_CHECK_EQ(store.PlayerCount(), 0);
        return 0;
    }
    const int added = ImportAndCheck(store, path);

    // The addresses in order of first appearance among the player lines.
    std::vector<std::string> expected;
    std::unordered_set<std::string> seen;
    bool repeated = false;
    bool playersSection = false;
    for (const std::string& line : ReferenceLines(bytes)) {
        if (playersSection) {
            const std::string_view s = StripLineEnd(line);
            const std::string_view address = Sub(s, 1, static_cast<long long>(Pos(s, ' ')) - 1);
            if (IsValidIP(address)) {
                if (seen.insert(std::string(address)).second) {
                    if (expected.size() < static_cast<std::size_t>(kMaxPlayers)) {
                        expected.emplace_back(address);
                    }
                } else {
                    repeated = true;
                }
            }
        }
        if (line.find("**********Players**********:") != std::string::npos) {
            playersSection = true;
        }
    }
    FUZZ_CHECK_EQ(static_cast<std::size_t>(added), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK_EQ(store.Players[i].IP, expected[i]);
    }

    FuzzHost host;
    CheckPlayerListRoundTrip(store, host, !repeated);
    return 0;
}

} // namespace tovra::fuzz
