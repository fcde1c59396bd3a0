/*
 * Holds the helpers the reports share: splitting a tagged line into its fields, writing one block
 * of a pair report, and building the message about findings left out.
 */
#include "reports/ReportCommon.h"

#include "text/Messages.h"
#include "text/Text.h"

#include <string>

namespace tovra {

TaggedLine SplitTaggedLine(std::string_view line) {
    TaggedLine fields;
    std::string_view s = Sub(line, Pos(line, ']') + 2, line.size());
    fields.Name = Sub(s, 1, static_cast<long long>(Pos(s, ',')) - 1);
    s = Sub(s, Pos(s, ',') + 2, s.size());
    const std::string_view address = Sub(s, 1, static_cast<long long>(Pos(s, ',')) - 1);
    fields.Address = Sub(address, 1, static_cast<long long>(Pos(address, ':')) - 1);
    fields.Rest = Sub(s, Pos(s, ',') + 2, s.size());
    return fields;
}

void ShowDroppedFindings(Reporter& reporter, std::initializer_list<DroppedPart> parts) {
    std::string list;
    int kinds = 0;
    std::size_t total = 0;
    for (const DroppedPart& part : parts) {
        if (part.Count == 0) {
            continue;
        }
        // Parts with a count of 0 add nothing. For example, 1 package and 2 players read "1
        // package (at most ... fit in one report) and 2 players (...)", and the total of 3 picks "
        // were".
        if (kinds > 0) {
            list += " and ";
        }
        AppendInt(list, static_cast<long long>(part.Count));
        list += ' ';
        list += part.Count == 1 ? part.Singular : part.Plural;
        list += " (at most ";
        AppendInt(list, part.Limit);
        list += " fit ";
        list += part.Where;
        list += ')';
        ++kinds;
        total += part.Count;
    }
    if (kinds == 0) {
        return;
    }
    std::string text = "This report is incomplete: ";
    text += list;
    text += total == 1 ? " was" : " were";
    text += " left out for lack of room. Everything else is in the report.";
    reporter.ShowMessage(text, kErrorCaption);
}

void WritePairBlock(OutputFile& out, std::string& block, std::string_view heading,
                    const std::vector<std::string_view>& names,
                    const std::vector<std::string_view>& ips) {
    // Assigning reuses the buffer's memory from the previous record. ips is read at every index of
    // names, so it must be at least as long.
    block = heading;
    block += "\r\n";
    for (std::size_t k = 0; k < names.size(); ++k) {
        block += names[k];
        block += ' ';
        block += ips[k];
        block += "; ";
    }
    block += "\r\n\r\n";
    out.Write(block);
}

} // namespace tovra
