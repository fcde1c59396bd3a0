#include "connections/OpenConnections.h"

#include "connections/ValueToIP.h"
#include "detect/IPToValue.h"
#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include "text/Text.h"

#include <algorithm>
#include <cerrno>

namespace tovra {

namespace {

constexpr std::string_view kMarker = "NetComeGo: Open ";
constexpr std::string_view kNoLines =
    "No NetComeGo lines were found in the log file you selected. If you have the line "
    "Suppress=NetComeGo in the Core.System section of your Unrealtournament.ini file, then "
    "your log file will not contain any DoS info.";

CommandResult WriteStorageFile(DataStore& store, Host& host, const ConnectionTable& table) {
    return SaveReport(host, store.FileSaveDlg, "Select the Storage file", "Log files (*.log)|*.LOG",
                      ".log", [&](OutputFile& out) {
                          std::string line;
                          for (const CONN_INFO& record : table.Records()) {
                              line = ValueToIP(record.IPValue);
                              line.push_back(':');
                              AppendInt(line, record.OpenCount);
                              line.append("\r\n");
                              out.Write(line);
                          }
                      });
}

} // namespace

std::string_view ConnectionAddress(std::string_view line) {
    std::string_view text = StripLineEnd(line);
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    const std::size_t blank = LastPos(text, ' ');
    std::string_view word = text.substr(blank);
    const std::size_t colon = Pos(word, ':');
    return colon == 0 ? word : word.substr(0, colon - 1);
}

ConnectionTable::Result ConnectionTable::HandleLine(std::string_view line) {
    if (Pos(line, kMarker) == 0) {
        return Result::Ignored;
    }
    const std::uint32_t value = IPToValue(ConnectionAddress(line));
    const auto found = index_.find(value);
    if (found != index_.end()) {
        ++records_[static_cast<std::size_t>(found->second)].OpenCount;
        return Result::Counted;
    }
    if (Count() >= kMaxConnections) {
        return Result::Full;
    }
    index_.emplace(value, Count());
    records_.push_back(CONN_INFO{value, 1});
    return Result::Counted;
}

void ConnectionTable::Sort() {
    std::sort(records_.begin(), records_.end(),
              [](const CONN_INFO& a, const CONN_INFO& b) { return a.IPValue < b.IPValue; });
    index_.clear();
}

CommandResult CheckOpens1Click(DataStore& store, Host& host) {
    FileDialog& input = store.FileSelectorDlg;
    input.DefaultExt = "log";
    input.Title = "Select the Server Log File to parse";
    input.Filter = "Log files (*.log)|*.LOG";
    input.PromptCreate = false;
    if (!host.ExecuteDialog(input)) {
        return {Outcome::Cancelled, {}};
    }

    ConnectionTable table;
    {
        int error = 0;
        FileHandle file = OpenForReading(input.FileName, &error);
        if (!file.IsValid()) {
            host.ShowFileError("Could not open log file.", kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, {}};
        }
        if (!SeekToStart(file.Get())) {
            error = errno;
            file.Close();
            host.ShowFileError(kSeekFailure, kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, {}};
        }
        const bool complete = ForEachFileLine(
            file.Get(), input.FileName, host, MarkerSet{kMarker},
            [&](std::string_view line) {
                return table.HandleLine(line) != ConnectionTable::Result::Full;
            },
            &error);
        if (error != 0) {
            // A server log that cannot be read to its end is reported like one that
            // cannot be opened: a count of part of it is no count.
            file.Close();
            host.ShowFileError("Could not open log file.", kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, {}};
        }
        if (!complete) {
            file.Close();
            host.ShowMessage("Too many Users, ending parse routine", "Error", Buttons::Ok);
        }
    }

    if (table.Count() == 0) {
        host.ShowMessage(kNoLines, "Error Message");
        return {Outcome::Ended, {}};
    }
    host.ProcessMessages();
    table.Sort();
    return WriteStorageFile(store, host, table);
}

} // namespace tovra
