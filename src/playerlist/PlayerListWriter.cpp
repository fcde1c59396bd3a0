// The player list writer and its sort.
#include "playerlist/PlayerListWriter.h"

#include "text/Text.h"

#include <algorithm>
#include <cstdint>

namespace tovra {

namespace {

constexpr std::string_view kCheatersHeader = "**********Cheaters**********\r\n";
constexpr std::string_view kPlayersHeader = "\r\n**********Players**********:\r\n";

// Keys sorted in runs of this many, then merged pairwise, one pass at a time.
constexpr std::size_t kSortRun = 4096;

// Moves the sort's progress one step for every percent of the work done since the last
// call; false once a stop is requested.
class SortProgress {
  public:
    SortProgress(Reporter& reporter, std::size_t total) : reporter_(reporter), total_(total) {}

    bool Done(std::size_t amount) {
        done_ += amount;
        const int percent = static_cast<int>(done_ * 100 / total_);
        for (int i = shown_; i < percent; ++i) {
            reporter_.StepProgress(Progress::Sort);
        }
        shown_ = std::max(shown_, percent);
        return !reporter_.Stop().StopRequested();
    }

  private:
    Reporter& reporter_;
    std::size_t total_;
    std::size_t done_ = 0;
    int shown_ = 0;
};

void AppendCheaterLine(std::string& line, std::string_view ip, std::string_view name,
                       std::string_view cheatType, bool fromParseRun) {
    line.assign(ip);
    line += ' ';
    if (line.size() < 16) {
        line.append(16 - line.size(), ' ');
    }
    line += "Name: ";
    line += name;
    if (fromParseRun) {
        line += "    ";
    }
    std::size_t blanks = line.size() < 46 ? 46 - line.size() : 0;
    // The import finds the end of a name by four blanks before "CheatType:"; a long
    // imported name gets them so that it reads back intact.
    if (!fromParseRun && blanks < 4) {
        blanks = 4;
    }
    line.append(blanks, ' ');
    line += "CheatType: ";
    line += cheatType; // brings the line end
}

bool HoldsPlumo(const PlayerRecord& player) {
    return std::find(player.Names.begin(), player.Names.end(), "Plumo") != player.Names.end();
}

} // namespace

std::vector<int> SortPlayers(DataStore& store, Reporter& reporter, int importedCount,
                             int addedCount) {
    const std::size_t n = std::min(
        static_cast<std::size_t>(std::max(importedCount + addedCount, 0)), store.Players.size());
    // The position in the low half makes every key distinct, so equal values keep
    // their position order.
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = (static_cast<std::uint64_t>(store.Players[i].IPValue) << 32) | i;
    }
    std::size_t passes = 0;
    for (std::size_t width = kSortRun; width < n; width *= 2) {
        ++passes;
    }
    SortProgress progress(reporter, std::max<std::size_t>(n * (passes + 1), 1));
    for (std::size_t begin = 0; begin < n; begin += kSortRun) {
        const std::size_t end = std::min(begin + kSortRun, n);
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                  keys.begin() + static_cast<std::ptrdiff_t>(end));
        if (!progress.Done(end - begin)) {
            return {};
        }
    }
    std::vector<std::uint64_t> merged(n);
    for (std::size_t width = kSortRun; width < n; width *= 2) {
        for (std::size_t begin = 0; begin < n; begin += 2 * width) {
            const std::size_t middle = std::min(begin + width, n);
            const std::size_t end = std::min(begin + 2 * width, n);
            std::merge(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                       keys.begin() + static_cast<std::ptrdiff_t>(middle),
                       keys.begin() + static_cast<std::ptrdiff_t>(middle),
                       keys.begin() + static_cast<std::ptrdiff_t>(end),
                       merged.begin() + static_cast<std::ptrdiff_t>(begin));
            if (!progress.Done(end - begin)) {
                return {};
            }
        }
        keys.swap(merged);
    }
    reporter.SetProgressPosition(Progress::Sort, 100);

    std::vector<int> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = static_cast<int>(keys[i] & 0xFFFFFFFFu);
    }
    return order;
}

std::string PlayerListFileName(std::string_view chosen) {
    // Only the file's own name counts: a folder such as "server.logs" must not stop
    // the extension from being added.
    const std::size_t slash = chosen.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? chosen : chosen.substr(slash + 1);
    std::string path(chosen);
    if (name.find(".log") == std::string_view::npos &&
        name.find(".LOG") == std::string_view::npos) {
        path += ".log";
    }
    return path;
}

FileContent PlayerListContent(const DataStore& store, Reporter& reporter, std::vector<int> order) {
    return [&store, &reporter, order = std::move(order)](OutputFile& file) {
        std::string line;
        file.Write(kCheatersHeader);
        for (const CheaterRecord& cheater : store.ImportedCheaters) {
            AppendCheaterLine(line, cheater.IP, cheater.Name, cheater.CheatType, false);
            file.Write(line);
        }
        int written = store.ImportedCheaterCount();
        for (const CheaterRecord& cheater : store.Cheaters) {
            if (store.ImportedCheaters.HoldsIP(cheater.IP)) {
                continue; // already listed as an imported cheater
            }
            ++written;
            reporter.Show(Shown::CheaterCount, IntToStr(written));
            AppendCheaterLine(line, cheater.IP, cheater.Name, cheater.CheatType, true);
            file.Write(line);
        }
        file.Write(kPlayersHeader);
        // The records come in address order, scattered over the table: each is fetched
        // some records ahead (its names a few records later, once the record is there),
        // so that the list is written without waiting for memory at every record.
        constexpr std::size_t kRecordAhead = 16;
        constexpr std::size_t kNamesAhead = 8;
        const std::size_t count = order.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kRecordAhead < count) {
                __builtin_prefetch(
                    &store.Players[static_cast<std::size_t>(order[i + kRecordAhead])]);
            }
            if (i + kNamesAhead < count) {
                const std::vector<std::string>& names =
                    store.Players[static_cast<std::size_t>(order[i + kNamesAhead])].Names;
                const char* const from = reinterpret_cast<const char*>(names.data());
                const char* const to = reinterpret_cast<const char*>(names.data() + names.size());
                for (const char* at = from; at < to; at += 64) {
                    __builtin_prefetch(at);
                }
            }
            const PlayerRecord& player = store.Players[static_cast<std::size_t>(order[i])];
            if (HoldsPlumo(player)) {
                continue;
            }
            line.assign(player.IP);
            line += ' ';
            for (const std::string& name : player.Names) {
                if (name.empty()) {
                    continue;
                }
                line += name;
                line += ' ';
            }
            line += "\r\n";
            file.Write(line);
        }
    };
}

} // namespace tovra
