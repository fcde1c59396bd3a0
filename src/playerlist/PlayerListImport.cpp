#include "playerlist/PlayerListImport.h"

#include "logs/LineReader.h"
#include "logs/MarkerSet.h"
#include "logs/PerFileLoop.h"
#include "output/SaveFile.h"
#include "platform/FileServices.h"
#include "playerlist/DroppedRecords.h"
#include "store/Capacities.h"
#include "text/IPToValue.h"
#include "text/Messages.h"
#include "text/Text.h"

#include <algorithm>
#include <vector>

namespace tovra {

namespace {

constexpr std::string_view kCheatersMarker = "**********Cheaters";
constexpr std::string_view kPlayersMarker = "**********Players";
constexpr std::string_view kPlayersHeader = "**********Players**********:";
constexpr std::string_view kCheatersHeader = kPlayerListFirstLine;

const MarkerSet& PlayerListHeaders() {
    static const MarkerSet headers{kCheatersHeader, kPlayersHeader};
    return headers;
}

// A line of the cheaters section: IP, "Name: " and the name, four blanks,
// "CheatType: " and the cheat type.
void ImportCheaterLine(DataStore& store, std::string_view line, DroppedRecords& dropped) {
    std::string_view s = StripLineEnd(line);
    if (Contains(line, kCheatersMarker) || Contains(line, kPlayersMarker) || s.empty()) {
        return;
    }
    const std::string_view ip = Sub(s, 1, At(s, ' ') - 1);
    s = StripLeadingBlanks(Sub(s, At(s, ' ') + 1, Len(s)));
    s = StripLeadingBlanks(Sub(s, At(s, ' '), Len(s))); // drops "Name:"
    const long long nameEnd = At(s, "    CheatType:");
    const std::string_view name = Sub(s, 1, nameEnd - 1);
    // The cheat type follows the "CheatType:" that ends the name, not one inside the
    // name (players choose their names): otherwise every save and import would move
    // a piece of the name into the cheat type and the line would grow each time.
    s = nameEnd > 0 ? Sub(s, nameEnd + 14, Len(s)) : Sub(s, At(s, "CheatType:") + 10, Len(s));
    s = StripLeadingBlanks(s);
    std::string cheatType(s);
    cheatType += "\r\n";

    if (store.ImportedCheaters.Holds(ip, cheatType)) {
        return; // the same address with the same cheat type is held once
    }
    if (store.ImportedCheaterCount() >= kMaxImportedCheaters) {
        // Missing from the list written next, but not from the answers about players.
        std::string key = ImportedCheaterKey(ip, cheatType);
        store.ExtraImportedCheaters.Add(key, name, cheatType, ip, IPToValue(ip));
        dropped.Cheaters.insert(key);
        return;
    }
    store.ImportedCheaters.Add(
        CheaterRecord{std::string(name), std::move(cheatType), std::string(ip), 0});
}

// A line of the players section: an address and the names seen from it. Returns 1
// when it adds an address, otherwise 0.
int ImportPlayerLine(DataStore& store, std::string_view line, DroppedRecords& dropped) {
    const std::string_view s = StripLineEnd(line);
    const std::string_view address = Sub(s, 1, At(s, ' ') - 1);
    if (!IsValidIP(address)) {
        return 0;
    }
    const std::string_view names = Sub(s, At(s, ' ') + 1, Len(s));
    const int found = FindPlayerByIP(store, address);
    if (found >= 0) {
        MergePlayerNames(store, names, found);
        return 0;
    }
    if (store.Players.size() >= static_cast<std::size_t>(kMaxPlayers)) {
        dropped.Players.insert(address);
        return 0;
    }
    PlayerRecord player;
    player.IP = address;
    player.IPValue = IPToValue(address);
    std::string list(names);
    NormalizeNameList(list);
    if (!list.empty()) {
        player.Names.push_back(std::move(list));
    }
    store.Players.AddImported(std::move(player));
    return 1;
}

} // namespace

bool IsValidIP(std::string_view text) {
    std::string_view rest = text;
    for (int k = 0; k < 4; ++k) {
        std::string_view part = rest;
        if (k < 3) {
            const long long dot = At(rest, '.');
            if (dot == 0) {
                return false;
            }
            part = Sub(rest, 1, dot - 1);
            rest = Sub(rest, dot + 1, Len(rest));
        }
        std::int32_t value = -1;
        if (part.empty() || !TryParseDecimal(part, value) || value == -1) {
            return false;
        }
    }
    return true;
}

int FindPlayerByIP(const DataStore& store, std::string_view ip) {
    return store.Players.FindImported(ip);
}

void NormalizeNameList(std::string& list) {
    std::vector<std::string_view> words;
    std::string_view rest = list;
    bool complete = false;
    for (int step = 0; step < kNameSlots && !complete; ++step) {
        rest = StripLeadingBlanks(rest);
        if (rest.empty()) {
            complete = true;
            break;
        }
        const std::size_t blank = rest.find(' ');
        std::string_view word = rest.substr(0, blank);
        if (blank == std::string_view::npos) {
            // The last word ends the list; a last word of one character is dropped.
            complete = rest.size() > 1;
            if (!complete) {
                word = {};
            }
        }
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) {
            words.push_back(word);
        }
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
    }
    // After the 50th word the rest may hold nothing but blanks: that list is complete
    // too, as a record of 50 names is written (each name followed by a blank).
    if (!complete && !StripLeadingBlanks(rest).empty()) {
        return; // more words than the steps take: kept exactly as given
    }
    std::string joined;
    joined.reserve(list.size());
    for (const std::string_view word : words) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
    }
    list = std::move(joined);
}

void MergePlayerNames(DataStore& store, std::string_view names, int position) {
    std::size_t at = 0;
    while (at < names.size()) {
        if (names[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(names.find(' ', at), names.size());
        store.Players.MergeName(position, names.substr(at, end - at));
        at = end;
    }
}

int ImportPlayerList(DataStore& store, Reporter& reporter, const std::string& path) {
    if (!FileExists(path)) {
        return 0;
    }
    int error = 0;
    FileHandle file = OpenForReading(path, &error);
    if (!file.IsValid()) {
        reporter.ShowFileError(kFileOperationsFailure, kFileErrorCaption, SystemReason(error));
        return -1;
    }
    const auto fileError = [&](int number) {
        file.Close();
        reporter.ShowFileError(kFileOperationsFailure, kFileErrorCaption, SystemReason(number));
        return -1;
    };
    // A file that holds neither header is not a player list (a server log chosen by
    // mistake would add every line as a cheater): refused before the tables change.
    bool isList = false;
    int seekError = 0;
    if (!SeekToStart(file.Get(), &seekError)) {
        return fileError(seekError);
    }
    ForEachFileLine(
        file.Get(), path, reporter, PlayerListHeaders(),
        [&](std::string_view line) {
            isList = Contains(line, kCheatersHeader) || Contains(line, kPlayersHeader);
            return !isList;
        },
        &error);
    if (reporter.Stop().StopRequested()) {
        return -1; // stopped before the tables changed
    }
    if (error != 0) {
        return fileError(error);
    }
    if (!isList) {
        file.Close();
        reporter.ShowMessage(std::string(kNotAPlayerList) + path, kErrorCaption);
        return -1;
    }
    if (!SeekToStart(file.Get(), &seekError)) {
        return fileError(seekError);
    }
    // The records a parse run added join the imported set, so that the new imported
    // records go behind them and overwrite nothing.
    store.Players.TakeAddedIntoImported();

    DroppedRecords dropped;
    dropped.CheaterLimit = kMaxImportedCheaters;
    bool playersSection = false;
    int newAddresses = 0;
    LineReader::Options options;
    options.onLongLine = [&reporter, &path](std::uint64_t lineNumber) {
        reporter.ShowMessage(LongLineMessage(path, lineNumber, LineReader::kDefaultLineLimit),
                             kFileErrorCaption);
    };
    LineReader reader(file.Get(), std::move(options));
    std::string_view line;
    const StopToken& stop = reporter.Stop();
    for (;;) {
        if (stop.StopRequested()) {
            // The lines imported so far stay, as after a read error; the counts show them.
            ReportDroppedRecords(reporter, dropped);
            return -1;
        }
        if (!reader.Next(line)) {
            break;
        }
        if (playersSection) {
            newAddresses += ImportPlayerLine(store, line, dropped);
        } else {
            ImportCheaterLine(store, line, dropped);
        }
        if (Contains(line, kPlayersHeader)) {
            playersSection = true;
        }
    }
    ReportDroppedRecords(reporter, dropped);
    if (reader.Error() != 0) {
        // The lines read before the fault stay imported, as a log's lines do.
        return fileError(reader.Error());
    }
    file.Close();
    reporter.ShowMessage(IntToStr(newAddresses) + " Player IP's were found.", "Information");
    return newAddresses;
}

void ShowImportedCounts(const DataStore& store, Reporter& reporter) {
    reporter.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    reporter.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
}

} // namespace tovra
