#include "playerlist/DroppedRecords.h"

#include "text/Text.h"

#include <functional>

namespace tovra {

namespace {

std::uint64_t KeyHash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

void AppendCount(std::string& text, std::size_t count, std::string_view one, std::string_view many,
                 int limit) {
    AppendInt(text, static_cast<long long>(count));
    text += count == 1 ? one : many;
    text += " (at most ";
    AppendInt(text, limit);
    text += " are kept)";
}

} // namespace

std::size_t DroppedKeys::SlotOf(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto bits = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0) {
            return slot;
        }
        const Entry& entry = entries_[held - 1];
        if (entry.HashBits == bits && entry.Length == key.size() &&
            std::string_view(text_).substr(entry.Begin, entry.Length) == key) {
            return slot;
        }
    }
}

void DroppedKeys::Grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    slots_.swap(slots);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string_view key =
            std::string_view(text_).substr(entries_[i].Begin, entries_[i].Length);
        std::size_t slot = static_cast<std::size_t>(KeyHash(key)) & mask;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

bool DroppedKeys::contains(std::string_view key) const {
    return !slots_.empty() && slots_[SlotOf(key, KeyHash(key))] != 0;
}

bool DroppedKeys::insert(std::string_view key) {
    if (2 * (entries_.size() + 1) > slots_.size()) {
        Grow();
    }
    const std::uint64_t hash = KeyHash(key);
    const std::size_t slot = SlotOf(key, hash);
    if (slots_[slot] != 0) {
        return false;
    }
    Entry entry;
    entry.Begin = text_.size();
    entry.Length = static_cast<std::uint32_t>(key.size());
    entry.HashBits = static_cast<std::uint32_t>(hash >> 32);
    text_.append(key);
    entries_.push_back(entry);
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    return true;
}

void ReportDroppedRecords(Reporter& reporter, const DroppedRecords& dropped) {
    if (dropped.Empty()) {
        return;
    }
    std::string text = "The tables are full. These records were dropped and are missing from the "
                       "player list: ";
    if (!dropped.Cheaters.empty()) {
        AppendCount(text, dropped.Cheaters.size(), " cheater", " cheaters", dropped.CheaterLimit);
    }
    if (!dropped.Players.empty()) {
        if (!dropped.Cheaters.empty()) {
            text += " and ";
        }
        AppendCount(text, dropped.Players.size(), " player IP address", " player IP addresses",
                    kMaxPlayers);
    }
    text += ". Everything else was kept.";
    reporter.ShowMessage(text, "Error");
}

} // namespace tovra
