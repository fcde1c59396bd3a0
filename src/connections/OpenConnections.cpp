/*
 * Counts the "NetComeGo: Open " lines of a log per client address in a table of records plus an
 * index from address value to record position. HandleLine fills the table, Sort orders it, and
 * StorageFileContent turns its records into lines.
 */
#include "connections/OpenConnections.h"

#include "connections/ValueToIP.h"
#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include "text/IPToValue.h"
#include "text/Text.h"

#include <algorithm>
#include <cerrno>

namespace tovra {

FileContent StorageFileContent(std::shared_ptr<const ConnectionTable> table) {
    return [table](OutputFile& out) {
        std::string line;
        for (const ConnectionRecord& record : table->Records()) {
            line = ValueToIP(record.IPValue);
            line.push_back(':');
            AppendInt(line, record.OpenCount);
            line.append("\r\n");
            out.Write(line);
        }
    };
}

std::string_view ConnectionAddress(std::string_view line) {
    std::string_view text = StripLineEnd(line);
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    const std::size_t blank = LastPos(text, ' ');
    std::string_view word = text.substr(blank);
    const std::size_t colon = Pos(word, ':');
    // A colon position of 0 means no colon, and the whole word is the address.
    return colon == 0 ? word : word.substr(0, colon - 1);
}

ConnectionTable::Result ConnectionTable::HandleLine(std::string_view line) {
    if (Pos(line, kOpenConnectionMarker) == 0) {
        return Result::Ignored;
    }
    const std::uint32_t value = IPToValue(ConnectionAddress(line));
    const auto found = index_.find(value);
    if (found != index_.end()) {
        ++records_[static_cast<std::size_t>(found->second)].OpenCount;
        return Result::Counted;
    }
    // Only a new address is refused when the table is full; addresses already held keep counting.
    if (Count() >= kMaxConnections) {
        return Result::Full;
    }
    index_.emplace(value, Count());
    records_.push_back(ConnectionRecord{value, 1});
    return Result::Counted;
}

void ConnectionTable::Sort() {
    std::sort(
        records_.begin(), records_.end(),
        [](const ConnectionRecord& a, const ConnectionRecord& b) { return a.IPValue < b.IPValue; });
    // The stored positions no longer match the reordered records, so the index is emptied.
    index_.clear();
}

} // namespace tovra
