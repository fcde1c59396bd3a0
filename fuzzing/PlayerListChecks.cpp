#include "PlayerListChecks.h"

#include "commands/CommandResult.h"
#include "playerlist/PlayerListImport.h"
#include "playerlist/PlayerListWriter.h"
#include "store/Capacities.h"
#include "text/IPToValue.h"

#include <algorithm>
#include <unordered_set>

namespace tovra::fuzz {

namespace {

constexpr std::string_view kCheatersHeader = "**********Cheaters**********\r\n";
constexpr std::string_view kPlayersHeader = "\r\n**********Players**********:\r\n";

std::string Write(DataStore& store, FuzzHost& host, const std::string& name) {
    const std::string path = ScratchDir() + "/" + name;
    RemoveFile(path);
    const std::vector<int> order =
        SortPlayers(store, host, store.PlayerCount(), store.NewPlayerCount());
    const std::size_t total = store.Players.size();
    FUZZ_CHECK_EQ(order.size(), total);
    std::vector<bool> seen(total, false);
    for (std::size_t i = 0; i < order.size(); ++i) {
        FUZZ_CHECK(order[i] >= 0 && static_cast<std::size_t>(order[i]) < total);
        FUZZ_CHECK(!seen[static_cast<std::size_t>(order[i])]);
        seen[static_cast<std::size_t>(order[i])] = true;
        if (i > 0) {
            const std::uint32_t before =
                store.Players[static_cast<std::size_t>(order[i - 1])].IPValue;
            const std::uint32_t now = store.Players[static_cast<std::size_t>(order[i])].IPValue;
            FUZZ_CHECK(before < now || (before == now && order[i - 1] < order[i]));
        }
    }
    host.Answer(path);
    const CommandResult result = AskAndWrite(
        host, {Outcome::NoOutput, PlayerListOutput(PlayerListContent(store, host, order))});
    FUZZ_CHECK(result.outcome == Outcome::Written);
    FUZZ_CHECK_EQ(result.path, path);
    const std::vector<std::string> stray = StrayScratchFiles();
    FUZZ_CHECK_EQ(stray.size(), std::size_t{0});
    return ReadBytes(path);
}

// The file with the blanks before each line end removed.
std::string WithoutTrailingBlanks(std::string_view file) {
    std::string result;
    result.reserve(file.size());
    for (const char c : file) {
        if (c == '\r') {
            while (!result.empty() && result.back() == ' ') {
                result.pop_back();
            }
        }
        result += c;
    }
    return result;
}

void CheckLayout(const DataStore& store, std::string_view file) {
    FUZZ_CHECK(CrLfOnly(file));
    FUZZ_CHECK(file.substr(0, kCheatersHeader.size()) == kCheatersHeader);
    const std::size_t players = file.find(kPlayersHeader);
    FUZZ_CHECK(players != std::string_view::npos);

    std::size_t cheaterLines = 0;
    std::unordered_set<std::string_view> importedIPs;
    for (const CheaterRecord& cheater : store.ImportedCheaters) {
        importedIPs.insert(cheater.IP);
        ++cheaterLines;
    }
    for (const CheaterRecord& cheater : store.Cheaters) {
        cheaterLines += importedIPs.contains(cheater.IP) ? 0 : 1;
    }
    std::size_t playerLines = 0;
    for (const PlayerRecord& player : store.Players) {
        playerLines +=
            std::find(player.Names.begin(), player.Names.end(), "Plumo") == player.Names.end();
    }
    // Each cheater and player line holds exactly one LF, its own.
    const auto lfs = [](std::string_view text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    FUZZ_CHECK_EQ(lfs(file.substr(kCheatersHeader.size(), players - kCheatersHeader.size())),
                  cheaterLines);
    FUZZ_CHECK_EQ(lfs(file.substr(players + kPlayersHeader.size())), playerLines);
}

} // namespace

int ImportAndCheck(DataStore& store, const std::string& path) {
    FuzzHost host;
    const int before = store.PlayerCount();
    const int added = ImportPlayerList(store, host, path);
    FUZZ_CHECK(added >= 0);
    FUZZ_CHECK(!host.messages.empty());
    FUZZ_CHECK_EQ(host.messages.back().Text, std::to_string(added) + " Player IP's were found.");
    FUZZ_CHECK_EQ(host.messages.back().Caption, "Information");
    FUZZ_CHECK_EQ(store.PlayerCount(), before + added);
    FUZZ_CHECK_EQ(store.Players.size(), static_cast<std::size_t>(store.PlayerCount()));
    FUZZ_CHECK(store.Players.size() <= static_cast<std::size_t>(kMaxPlayers));
    FUZZ_CHECK(store.ImportedCheaters.size() <= static_cast<std::size_t>(kMaxImportedCheaters));

    std::unordered_set<std::string_view> ips;
    for (const PlayerRecord& player : store.Players) {
        FUZZ_CHECK(IsValidIP(player.IP));
        FUZZ_CHECK(ips.insert(player.IP).second);
        FUZZ_CHECK_EQ(player.IPValue, IPToValue(player.IP));
        FUZZ_CHECK(player.Names.size() <= static_cast<std::size_t>(kNameSlots));
        for (const std::string& name : player.Names) {
            FUZZ_CHECK(!name.empty());
            FUZZ_CHECK(name.find('\n') == std::string::npos);
        }
    }
    std::unordered_set<std::string> keys;
    for (const CheaterRecord& cheater : store.ImportedCheaters) {
        FUZZ_CHECK(keys.insert(ImportedCheaterKey(cheater.IP, cheater.CheatType)).second);
        FUZZ_CHECK(cheater.CheatType.size() >= 2);
        FUZZ_CHECK_EQ(cheater.CheatType.find('\n'), cheater.CheatType.size() - 1);
        FUZZ_CHECK(cheater.IP.find(' ') == std::string::npos);
    }
    return added;
}

std::string CheckPlayerListRoundTrip(DataStore& store, FuzzHost& host, bool expectSameAtOnce) {
    const std::string first = Write(store, host, "list1.log");
    CheckLayout(store, first);

    // Each round imports the last file into empty tables and writes it again. A file
    // that repeats an address (only a parse-run address with a blank in it can look like
    // another one) or whose merged names repeat one of its list is folded into one line
    // per address on the way; after that the file must read back into itself, but for
    // the blanks at the end of a line: a name list longer than the import folds is kept
    // exactly as given, so it keeps the blank the writer puts after it, one more each
    // round (the player list format's treatment of such lines).
    std::string current = WithoutTrailingBlanks(first);
    std::string path = ScratchDir() + "/list1.log";
    for (int round = 0;; ++round) {
        FUZZ_CHECK(round < 4);
        DataStore next;
        ImportAndCheck(next, path);
        const char* name = round % 2 == 0 ? "list2.log" : "list3.log";
        const std::string again = Write(next, host, name);
        CheckLayout(next, again);
        const std::string compared = WithoutTrailingBlanks(again);
        if (round == 0 && expectSameAtOnce) {
            FUZZ_CHECK_EQ(compared, current);
        }
        if (compared == current) {
            break;
        }
        current = compared;
        path = ScratchDir() + "/" + name;
    }
    return first;
}

} // namespace tovra::fuzz
