#include "bans/IniBans.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tovra {

namespace {

constexpr std::string_view kSection = "Engine.GameInfo";
constexpr std::string_view kKey = "IPPolicies";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && EqualsNoCase(text.substr(0, start.size()), start);
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// One line of the file: its text and its own line end ("\r\n", "\n", or none for a
// last line without one).
struct Line {
    std::string_view Text;
    std::string_view End;
};

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back({bytes.substr(start), {}});
            break;
        }
        const std::size_t textEnd = lf > start && bytes[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back(
            {bytes.substr(start, textEnd - start), bytes.substr(textEnd, lf + 1 - textEnd)});
        start = lf + 1;
    }
    return lines;
}

// A line as shown in a message: at most 80 bytes, control bytes as "?".
std::string Shown(std::string_view text) {
    std::string shown(text.substr(0, 80));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text.size() > 80 ? shown + "..." : shown;
}

// An IPPolicies entry of the section.
struct Entry {
    std::size_t LineIndex = 0;
    std::string_view Index; // the digits as written
    std::string_view Key;   // "IPPolicies" as written
    std::string_view Value; // "POLICY,MASK", without trailing blanks; empty for an empty slot
    std::string_view Trail; // the blanks after the value
    bool Deny = false;
    std::string_view Mask;
};

// Index order, as the server reads them: by number, written without leading zeros.
bool IndexBefore(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// "*", or any mask with nothing before its "*": lets everyone in.
bool CoversEveryone(std::string_view mask) {
    return !mask.empty() && mask.front() == '*';
}

std::string Refusal(std::size_t lineIndex, std::string_view text, std::string_view why) {
    return "line " + std::to_string(lineIndex + 1) + ": \"" + Shown(text) +
           "\": " + std::string(why);
}

// Reads an IPPolicies line of the section: IPPolicies[N]=POLICY,MASK from the start of
// the line, blanks allowed only at its end. The server looks its entries up by the key
// "IPPolicies[N]" exactly, so a line written otherwise is one it may not read; the merge
// would renumber it into the list, so it is refused instead of guessed at.
std::optional<std::string> ReadEntry(std::size_t lineIndex, std::string_view text, Entry& entry) {
    const std::string_view line = TrimRight(text);
    entry.LineIndex = lineIndex;
    entry.Key = line.substr(0, kKey.size());
    entry.Trail = text.substr(line.size());
    std::string_view rest = line.substr(kKey.size());
    if (rest.empty() || rest.front() != '[') {
        return Refusal(lineIndex, text,
                       "an IPPolicies entry needs an index: IPPolicies[N]=POLICY,MASK");
    }
    const std::size_t close = rest.find(']');
    entry.Index = rest.substr(1, close == std::string_view::npos ? rest.size() - 1 : close - 1);
    if (close == std::string_view::npos || entry.Index.empty() ||
        entry.Index.find_first_not_of("0123456789") != std::string_view::npos ||
        (entry.Index.size() > 1 && entry.Index.front() == '0')) {
        return Refusal(lineIndex, text,
                       "the index is not a number as the server reads it (IPPolicies[0], "
                       "IPPolicies[1], ... without blanks or leading zeros)");
    }
    rest = rest.substr(close + 1);
    if (rest.empty() || rest.front() != '=') {
        return Refusal(lineIndex, text,
                       "an IPPolicies entry is written IPPolicies[N]=POLICY,MASK, with nothing "
                       "around the \"=\"");
    }
    entry.Value = rest.substr(1);
    if (entry.Value.empty()) {
        return std::nullopt; // an empty slot: where the server stops reading
    }
    const std::size_t comma = entry.Value.find(',');
    const std::string_view policy = entry.Value.substr(0, comma);
    if (EqualsNoCase(policy, "DENY")) {
        entry.Deny = true;
    } else if (!EqualsNoCase(policy, "ACCEPT")) {
        return Refusal(lineIndex, text, "the policy is neither ACCEPT nor DENY");
    }
    if (comma == std::string_view::npos || comma + 1 == entry.Value.size()) {
        return Refusal(lineIndex, text, "the entry has no address mask after the policy");
    }
    entry.Mask = entry.Value.substr(comma + 1);
    return std::nullopt;
}

// The name of a section header line ("[Engine.GameInfo]", blanks before it allowed),
// or nothing for another line.
std::optional<std::string_view> SectionName(std::string_view text) {
    text = TrimLeft(text);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return text.substr(1, close - 1);
}

// The line end most lines of the file have; CR LF, as the game writes, when none has one.
std::string_view FileLineEnd(const std::vector<Line>& lines) {
    std::size_t crlf = 0;
    std::size_t lf = 0;
    for (const Line& line : lines) {
        crlf += line.End == "\r\n" ? 1 : 0;
        lf += line.End == "\n" ? 1 : 0;
    }
    return lf > crlf ? "\n" : "\r\n";
}

// Builds the new file line by line; a line without its end (the old last line) gets
// one as soon as anything follows it.
class Writer {
  public:
    explicit Writer(std::string_view lineEnd) : lineEnd_(lineEnd) {}

    void Add(std::string_view text, std::string_view end) {
        if (open_) {
            out_ += lineEnd_;
        }
        out_ += text;
        out_ += end;
        open_ = end.empty();
    }
    void AddLine(std::string_view text) { Add(text, lineEnd_); }
    bool Empty() const { return out_.empty(); }
    std::string Take() { return std::move(out_); }

  private:
    std::string_view lineEnd_;
    std::string out_;
    bool open_ = false;
};

void RemoveMatching(std::vector<std::string>& removed, std::vector<std::string>& added) {
    std::unordered_map<std::string, int> counts;
    for (const std::string& line : removed) {
        ++counts[line];
    }
    std::vector<std::string> keptAdded;
    std::unordered_map<std::string, int> matched;
    for (std::string& line : added) {
        auto found = counts.find(line);
        if (found != counts.end() && found->second > 0) {
            --found->second;
            ++matched[line];
        } else {
            keptAdded.push_back(std::move(line));
        }
    }
    std::vector<std::string> keptRemoved;
    for (std::string& line : removed) {
        auto found = matched.find(line);
        if (found != matched.end() && found->second > 0) {
            --found->second;
        } else {
            keptRemoved.push_back(std::move(line));
        }
    }
    removed = std::move(keptRemoved);
    added = std::move(keptAdded);
}

std::string DenyLine(int index, std::string_view address) {
    return std::string(kKey) + "[" + std::to_string(index) + "]=DENY," + std::string(address);
}

// Why the bytes are no server's ini, or nothing when they may be one.
std::optional<std::string> NotSingleByteIni(std::string_view ini) {
    if (ini.size() > kMaxIniBytes) {
        return "the file is larger than " + std::to_string(kMaxIniBytes >> 20) +
               " MiB: not a server's ini";
    }
    // The game's ini is single-byte text; an editor may have saved it as UTF-16, which
    // the merge would corrupt.
    if (ini.starts_with("\xFF\xFE") || ini.starts_with("\xFE\xFF") ||
        ini.find('\0') != std::string_view::npos) {
        return "the file is not single-byte text (UTF-16 or binary): save it as ANSI text first";
    }
    return std::nullopt;
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Where the section is and its entries, from every [Engine.GameInfo] section of the
// file (a section given twice is one section to the game).
struct Section {
    std::vector<Entry> Entries;          // in the order of their lines
    std::size_t FirstLine = kNone;       // the header of the first section
    std::size_t LastLineOfFirst = kNone; // the first section's last line that is not blank
};

// Reads the section's entries from the lines; the refusal when one cannot be read.
std::optional<std::string> ReadSection(const std::vector<Line>& lines, Section& section) {
    bool inSection = false;
    int sectionsSeen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = lines[i].Text;
        if (i == 0 && text.starts_with(kUtf8Bom)) {
            text.remove_prefix(kUtf8Bom.size());
        }
        if (const std::optional<std::string_view> name = SectionName(text)) {
            inSection = EqualsNoCase(*name, kSection);
            if (inSection) {
                ++sectionsSeen;
                if (section.FirstLine == kNone) {
                    section.FirstLine = i;
                    section.LastLineOfFirst = i;
                }
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (sectionsSeen == 1 && !TrimLeft(text).empty()) {
            section.LastLineOfFirst = i;
        }
        const std::string_view key = TrimLeft(text);
        if (!StartsWithNoCase(key, kKey)) {
            continue;
        }
        const std::string_view after = key.substr(kKey.size());
        if (!after.empty() &&
            (std::isalnum(static_cast<unsigned char>(after.front())) || after.front() == '_')) {
            continue; // another key that starts alike
        }
        if (key.size() != text.size()) {
            return Refusal(i, text, "an IPPolicies entry starts at the beginning of its line");
        }
        Entry entry;
        if (std::optional<std::string> error = ReadEntry(i, text, entry)) {
            return error;
        }
        section.Entries.push_back(entry);
    }
    return std::nullopt;
}

// The entries that are not empty, in the server's order, into list; the refusal when
// the same index stands twice, which leaves which one the server reads to chance.
std::optional<std::string> InServerOrder(const std::vector<Entry>& entries,
                                         std::vector<Entry>& list) {
    std::vector<Entry> byIndex = entries;
    std::stable_sort(byIndex.begin(), byIndex.end(),
                     [](const Entry& a, const Entry& b) { return IndexBefore(a.Index, b.Index); });
    for (std::size_t i = 1; i < byIndex.size(); ++i) {
        if (byIndex[i].Index == byIndex[i - 1].Index) {
            return "line " + std::to_string(byIndex[i].LineIndex + 1) + ": index " +
                   std::string(byIndex[i].Index) + " is given twice (also on line " +
                   std::to_string(byIndex[i - 1].LineIndex + 1) +
                   "): which one the server reads is not known";
        }
    }
    for (const Entry& entry : byIndex) {
        if (!entry.Value.empty()) {
            list.push_back(entry);
        }
    }
    return std::nullopt;
}

// The entry of a list that decides on an address: the last one that matches it. The
// last entry of each exact mask and of each prefix is kept, so that an address is looked
// up in as many steps as it has bytes, however long the list.
class DecidingEntries {
  public:
    explicit DecidingEntries(const std::vector<Entry>& list) : list_(list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::size_t star = list[i].Mask.find('*');
            if (star == std::string_view::npos) {
                lastExact_[list[i].Mask] = i;
            } else {
                lastPrefix_[list[i].Mask.substr(0, star)] = i;
            }
        }
    }

    // The entry, or null when none matches.
    const Entry* Of(std::string_view address) const {
        std::optional<std::size_t> last;
        const auto consider = [&last](const auto& map, std::string_view key) {
            const auto found = map.find(key);
            if (found != map.end() && (!last || found->second > *last)) {
                last = found->second;
            }
        };
        consider(lastExact_, address);
        for (std::size_t length = 0; length <= address.size(); ++length) {
            consider(lastPrefix_, address.substr(0, length));
        }
        return last ? &list_[*last] : nullptr;
    }

  private:
    const std::vector<Entry>& list_;
    std::unordered_map<std::string_view, std::size_t> lastExact_;
    std::unordered_map<std::string_view, std::size_t> lastPrefix_;
};

// Each address once, as the last entry of the list that matches it decides: into the
// plan's lists of those left out, or returned to be added.
std::vector<std::string> SortAddresses(std::span<const std::string> addresses,
                                       const std::vector<Entry>& list,
                                       const std::vector<Line>& lines, BanPlan& plan) {
    const DecidingEntries deciding(list);
    std::vector<std::string> toAdd;
    std::unordered_set<std::string_view> seen;
    for (const std::string& address : addresses) {
        if (!seen.insert(address).second) {
            continue;
        }
        if (!IsBannableAddress(address)) {
            plan.NotAddresses.push_back(address);
            continue;
        }
        const Entry* decides = deciding.Of(address);
        if (decides != nullptr && decides->Deny) {
            plan.AlreadyDenied.push_back(address);
        } else if (decides != nullptr && !CoversEveryone(decides->Mask)) {
            plan.Accepted.push_back({address, std::string(lines[decides->LineIndex].Text),
                                     static_cast<int>(decides->LineIndex) + 1});
        } else {
            toAdd.push_back(address);
        }
    }
    return toAdd;
}

// A line of the new block of entries.
struct BlockLine {
    std::string Text;
    std::string_view End;
};

// The new block: the entries of the list in the server's order numbered from 0, then
// the plan's added ones (after an ACCEPT of everyone when startList). An existing entry
// keeps its spelling, value, trailing blanks and line end. Sets the plan's Renumbered
// and EntryCount; entryLines counts the section's entry lines, empty ones too.
std::vector<BlockLine> NewBlock(const std::vector<Entry>& list, const std::vector<Line>& lines,
                                std::size_t entryLines, bool startList, std::string_view lineEnd,
                                BanPlan& plan) {
    std::vector<BlockLine> block;
    int next = 0;
    for (const Entry& entry : list) {
        const std::string index = std::to_string(next++);
        plan.Renumbered = plan.Renumbered || index != entry.Index;
        block.push_back({std::string(entry.Key) + "[" + index + "]=" + std::string(entry.Value) +
                             std::string(entry.Trail),
                         lines[entry.LineIndex].End});
    }
    plan.Renumbered = plan.Renumbered || list.size() != entryLines;
    if (startList && !plan.Added.empty()) {
        block.push_back({std::string(kKey) + "[" + std::to_string(next++) + "]=ACCEPT,*", lineEnd});
    }
    for (const std::string& address : plan.Added) {
        block.push_back({DenyLine(next++, address), lineEnd});
    }
    plan.EntryCount = startList && plan.Added.empty() ? 0 : next;
    return block;
}

std::string SectionHeader() {
    return "[" + std::string(kSection) + "]";
}

// The file with the block in place of the section's entry lines: where the first entry
// stood, or after the last line of the section; in a section appended to the file when
// it has none (sectionAppended is then set).
std::string MergedText(const std::vector<Line>& lines, const Section& section,
                       const std::vector<BlockLine>& block, std::string_view lineEnd,
                       bool& sectionAppended) {
    Writer out(lineEnd);
    const auto addBlock = [&] {
        for (const BlockLine& line : block) {
            out.Add(line.Text, line.End);
        }
    };
    std::vector<bool> isEntry(lines.size(), false);
    std::size_t blockAt = kNone;
    for (const Entry& entry : section.Entries) {
        isEntry[entry.LineIndex] = true;
        blockAt = std::min(blockAt, entry.LineIndex);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == blockAt) {
            addBlock();
        }
        if (!isEntry[i]) {
            out.Add(lines[i].Text, lines[i].End);
        }
        if (blockAt == kNone && i == section.LastLineOfFirst) {
            addBlock();
        }
    }
    if (section.FirstLine == kNone) {
        sectionAppended = true;
        if (!lines.empty() && !TrimLeft(lines.back().Text).empty()) {
            out.AddLine({}); // ends the last line and leaves a blank one
        }
        out.AddLine(SectionHeader());
        addBlock();
    }
    return out.Take();
}

// The lines that change, for a plan whose text changed: the entry lines that go, the
// lines that come (the section header when it was appended, then the block), without
// those that go and come back alike.
void NoteChangedLines(const std::vector<Line>& lines, const std::vector<Entry>& entries,
                      const std::vector<BlockLine>& block, BanPlan& plan) {
    for (const Entry& entry : entries) {
        plan.RemovedLines.emplace_back(lines[entry.LineIndex].Text);
    }
    if (plan.SectionAppended) {
        plan.AddedLines.push_back(SectionHeader());
    }
    for (const BlockLine& line : block) {
        plan.AddedLines.push_back(line.Text);
    }
    RemoveMatching(plan.RemovedLines, plan.AddedLines);
}

} // namespace

bool IsBannableAddress(std::string_view address) {
    int parts = 0;
    std::size_t start = 0;
    while (parts < 4) {
        const std::size_t dot = parts < 3 ? address.find('.', start) : address.size();
        if (dot == std::string_view::npos) {
            return false;
        }
        const std::string_view part = address.substr(start, dot - start);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos ||
            (part.size() > 1 && part.front() == '0') || std::stoi(std::string(part)) > 255) {
            return false;
        }
        ++parts;
        start = dot + 1;
    }
    return true;
}

BanPlan PlanIniBans(std::string_view ini, std::span<const std::string> addresses, int maxEntries) {
    BanPlan plan;
    const auto refuse = [&plan](std::string reason) {
        plan.Refused = true;
        plan.Reason = std::move(reason);
        return plan;
    };
    if (std::optional<std::string> why = NotSingleByteIni(ini)) {
        return refuse(std::move(*why));
    }
    const std::vector<Line> lines = SplitLines(ini);
    const std::string_view lineEnd = FileLineEnd(lines);
    Section section;
    if (std::optional<std::string> why = ReadSection(lines, section)) {
        return refuse(std::move(*why));
    }
    std::vector<Entry> list;
    if (std::optional<std::string> why = InServerOrder(section.Entries, list)) {
        return refuse(std::move(*why));
    }
    std::vector<std::string> toAdd = SortAddresses(addresses, list, lines, plan);

    // An empty list lets everyone in; a list made here starts as the game's own does.
    const bool startList = list.empty() && !toAdd.empty();
    const int existing = static_cast<int>(list.size()) + (startList ? 1 : 0);
    const int room = std::max(0, maxEntries - existing);
    for (std::string& address : toAdd) {
        if (static_cast<int>(plan.Added.size()) < room) {
            plan.Added.push_back(std::move(address));
        } else {
            plan.OverLimit.push_back(std::move(address));
        }
    }

    const std::vector<BlockLine> block =
        NewBlock(list, lines, section.Entries.size(), startList, lineEnd, plan);
    if (block.empty() && section.Entries.empty()) {
        // Nothing to add and no list: the file stays as it is.
        plan.Text = std::string(ini);
        return plan;
    }
    plan.Text = MergedText(lines, section, block, lineEnd, plan.SectionAppended);
    plan.Changed = plan.Text != ini;
    if (plan.Changed) {
        NoteChangedLines(lines, section.Entries, block, plan);
    }
    return plan;
}

BanPlan PlanBanEntries(std::span<const std::string> addresses, int first, int maxEntries) {
    BanPlan plan;
    std::unordered_set<std::string_view> seen;
    int next = first;
    for (const std::string& address : addresses) {
        if (!seen.insert(address).second) {
            continue;
        }
        if (!IsBannableAddress(address)) {
            plan.NotAddresses.push_back(address);
        } else if (next < maxEntries) {
            plan.Added.push_back(address);
            const std::string line = DenyLine(next++, address);
            plan.Text += line + "\r\n";
            plan.AddedLines.push_back(line);
        } else {
            plan.OverLimit.push_back(address);
        }
    }
    plan.EntryCount = static_cast<int>(plan.Added.size());
    plan.Changed = !plan.Added.empty();
    return plan;
}

std::string BanCounts(std::size_t added, std::size_t alreadyDenied, std::size_t accepted,
                      std::size_t overLimit, std::size_t notAddresses) {
    std::string text = std::to_string(added) + " added, " + std::to_string(alreadyDenied) +
                       " already denied, " + std::to_string(accepted) +
                       " left out for an ACCEPT, " + std::to_string(overLimit) + " over the limit";
    if (notAddresses > 0) {
        text += ", " + std::to_string(notAddresses) + " not an address";
    }
    return text;
}

std::string BanCounts(const BanPlan& plan) {
    return BanCounts(plan.Added.size(), plan.AlreadyDenied.size(), plan.Accepted.size(),
                     plan.OverLimit.size(), plan.NotAddresses.size());
}

std::vector<std::string> BanDetails(const BanPlan& plan, int maxEntries) {
    std::vector<std::string> details;
    for (const AcceptedAddress& accepted : plan.Accepted) {
        details.push_back("left out for an ACCEPT: " + accepted.Address + " (line " +
                          std::to_string(accepted.Line) + ": " + Shown(accepted.Entry) + ")");
    }
    for (const std::string& address : plan.OverLimit) {
        details.push_back("over the limit of " + std::to_string(maxEntries) +
                          " entries: " + address);
    }
    for (const std::string& address : plan.NotAddresses) {
        details.push_back("not an address, left out: " + Shown(address));
    }
    if (plan.Renumbered && plan.EntryCount == 0) {
        details.push_back("the list held only empty entries: removed");
    } else if (plan.Renumbered) {
        // A gap stopped the server reading: the entries after it now count.
        details.push_back("the list was not numbered 0, 1, 2, ... without a gap: renumbered "
                          "0 to " +
                          std::to_string(plan.EntryCount - 1));
    }
    return details;
}

std::vector<std::string> BanPreviewLines(const BanPlan& plan) {
    std::vector<std::string> lines;
    for (const std::string& line : plan.RemovedLines) {
        lines.push_back("- " + Shown(line));
    }
    for (const std::string& line : plan.AddedLines) {
        lines.push_back("+ " + Shown(line));
    }
    return lines;
}

} // namespace tovra
