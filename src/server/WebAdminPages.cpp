/*
 * Reads the game's web admin player list and IP policy pages by matching their fixed markup
 * literally, not by parsing HTML. ParsePlayersPage finds the table between the ">IP:</td>" heading
 * and the last Kick button, then takes one row at a time. Each row has a bot or human head, then a
 * name cell. The name ends at the first cell boundary that MatchTail can read as the team, ping,
 * score and address cells. ParsePolicyPage walks the entry forms that come before the last
 * new-entry form, which must be numbered 0, 1, 2 in order. Any mismatch fills error with the page
 * name and returns nothing, never a partial list.
 */
#include "server/WebAdminPages.h"

#include "server/WebAdminText.h"

#include <charconv>

namespace tovra {

namespace {

// How far into the remaining list the search for a name's end may go, in bytes.
constexpr std::size_t kMaxNameBytes = 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
}

bool Take(std::string_view& text, std::string_view token) {
    if (!text.starts_with(token)) {
        return false;
    }
    text.remove_prefix(token.size());
    return true;
}

// At most 9 digits, so the value stays below 1,000,000,000 and fits an int. With signedValue, one
// leading "-" is allowed: "-5" gives -5, but "--5" fails because the recursive call is unsigned.
// "+5", "" and "1e3" all give nothing.
std::optional<int> Number(std::string_view digits, bool signedValue) {
    if (signedValue && digits.starts_with('-')) {
        const std::optional<int> value = Number(digits.substr(1), false);
        return value ? std::optional<int>(-*value) : std::nullopt;
    }
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// What the server said instead of the page, for the error.
std::string Answered(std::string_view page) {
    std::string_view text = page;
    SkipBlanks(text);
    if (text.empty()) {
        return "an empty page";
    }
    // Built by append: GCC 12 sees a false overlap in "\"" + string.
    std::string answered = "\"";
    answered += ShownText(text.substr(0, text.find_first_of("\r\n")), 120);
    answered += '"';
    return answered;
}

// Closes the name cell and opens the team cell; each candidate end of a name is an occurrence of
// this text.
constexpr std::string_view kCell = "</div></td><td width=\"1%\"><div align=\"center\">";
// A human row opens with the kick checkbox, whose name attribute goes on with the player number.
constexpr std::string_view kHumanHead = "<td width=\"1%\"><div align=\"center\"><input "
                                        "type=\"checkbox\" name=\"KickPlayer";
// A bot row has one empty cell spanning both box columns instead.
constexpr std::string_view kBotHead = "<td width=\"1%\" colspan=2>&nbsp;</td>";

// The cells after the name and what follows the row.
struct RowTail {
    std::string_view Team, Ping, Score, Address, Rest;
};

// Hex digits, dots and colons, up to 45 bytes, which covers IPv4 and IPv6 text; the empty text
// passes, as a bot's address does.
bool IsAddressText(std::string_view text) {
    return text.size() <= 45 &&
           text.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
}

// Without "<" or ">", a team value cannot swallow markup from a misplaced match; empty is allowed.
bool IsTeamText(std::string_view text) {
    return text.size() <= 64 && text.find_first_of("<>") == std::string_view::npos;
}

// The cells after the name: team, ping, score and address, each as the game writes them,
// then the row's end; the rest is what follows it.
std::optional<RowTail> MatchTail(std::string_view text) {
    RowTail tail;
    // The value must end within 80 bytes, so a wrong candidate fails early instead of reaching a
    // terminator far down the page. The terminator is consumed, and the value excludes it.
    const auto cellUntil = [&text](std::string_view end) -> std::optional<std::string_view> {
        const std::size_t at = text.find(end);
        if (at == std::string_view::npos || at > 80) {
            return std::nullopt;
        }
        const std::string_view value = text.substr(0, at);
        text.remove_prefix(at + end.size());
        return value;
    };
    std::optional<std::string_view> team, ping, score, address;
    // The steps follow the row's markup in order. The team value stops before its trailing
    // "&nbsp;", which the game writes after it.
    if (!Take(text, kCell) || !(team = cellUntil("&nbsp;</div></td>")) ||
        !Take(text, "<td width=\"1%\"><div align=\"center\">") ||
        !(ping = cellUntil("</div></td>")) ||
        !Take(text, "<td width=\"1%\"><div align=\"center\">") ||
        !(score = cellUntil("</div></td>")) ||
        !Take(text, "<td width=\"1%\"><div align=\"center\">") ||
        !(address = cellUntil("</div></td></tr>"))) {
        return std::nullopt;
    }
    // Ping and score must read as numbers here, so the caller may take Number's value without
    // checking again.
    if (!IsTeamText(*team) || !Number(*ping, true) || !Number(*score, true) ||
        !IsAddressText(*address)) {
        return std::nullopt;
    }
    // Skipping blanks here leaves Rest either empty or starting at the next row's "<tr>".
    SkipBlanks(text);
    tail.Team = *team;
    tail.Ping = *ping;
    tail.Score = *score;
    tail.Address = *address;
    tail.Rest = text;
    return tail;
}

} // namespace

std::optional<std::vector<OnlinePlayer>> ParsePlayersPage(std::string_view page,
                                                          std::string& error) {
    const std::string name(kPlayersPage);
    // Only the player list has this form; an unknown page gets a line of text instead, which the
    // error then quotes.
    const std::size_t form = page.find("<form method=\"post\" action=\"current_players\"");
    if (form == std::string_view::npos) {
        error = name + ": not the player list: the server answered " + Answered(page);
        return std::nullopt;
    }
    // The list: after the column headings (which come before any name), up to the table's
    // end before the last "Kick / Ban" button (which comes after every name).
    const std::size_t heading = page.find(">IP:</td>", form);
    // The last Kick button and the last "</table>" before it mark the list's end, so a name
    // holding that text cannot end the list early.
    const std::size_t button = page.rfind("<input type=\"submit\" name=\"Kick\"");
    // A missing button, or a button before the heading, leaves tableEnd at npos, which is reported
    // as a cut-off page.
    const std::size_t tableEnd = button == std::string_view::npos || button < heading
                                     ? std::string_view::npos
                                     : page.rfind("</table>", button);
    // The heading is looked for only after the form, so the same text earlier on the page is not
    // taken.
    if (heading == std::string_view::npos) {
        error = name + ": the page has no player table it can read (not the game's layout, "
                       "or cut off)";
        return std::nullopt;
    }
    // A "</form>" must also follow the button, so a page cut off just after the button is
    // rejected.
    if (tableEnd == std::string_view::npos || tableEnd < heading ||
        page.find("</form>", button) == std::string_view::npos) {
        error = name + ": the page ends before its player list does (cut off)";
        return std::nullopt;
    }
    std::string_view list = page.substr(heading, tableEnd - heading);
    // After the heading, only blanks and the "</tr>" closing the heading row may come before the
    // first player row.
    list.remove_prefix(std::string_view(">IP:</td>").size());
    SkipBlanks(list);
    if (!Take(list, "</tr>")) {
        error = name + ": the player table's headings are not the game's";
        return std::nullopt;
    }
    SkipBlanks(list);
    // Blanks are trimmed at both ends, so the no-players row below compares exactly and the loop
    // ends on an empty view.
    while (!list.empty() && IsBlank(list.back())) {
        list.remove_suffix(1);
    }

    std::vector<OnlinePlayer> players;
    // The game's placeholder row for an empty server gives an empty list, not an error.
    if (list == "<tr align=\"center\"><td colspan=\"5\">** No Players Connected **</td></tr>") {
        return players;
    }
    while (!list.empty()) {
        // Rows are counted from 1 in messages: the first row is "row 1".
        const std::string rowName = name + ": row " + std::to_string(players.size() + 1);
        OnlinePlayer player;
        if (!Take(list, "<tr>")) {
            error = rowName + " cannot be read whole: it does not start as the game's rows do";
            return std::nullopt;
        }
        if (Take(list, kBotHead)) {
            player.Bot = true;
        } else if (Take(list, kHumanHead)) {
            // The kick number runs up to the next quote: `KickPlayer12" value="kick">` gives 12.
            // Without a quote the whole list is dropped, so the next Take fails.
            const std::size_t quote = list.find('"');
            const std::optional<int> kick = quote == std::string_view::npos
                                                ? std::nullopt
                                                : Number(list.substr(0, quote), false);
            list.remove_prefix(quote == std::string_view::npos ? list.size() : quote);
            // Builds the exact text expected up to the end of the ban box, including "BanPlayer12"
            // for kick 12. The box must name the same number, or the Take fails. The "?" form is
            // never matched, because a missing kick fails first.
            const std::string ban = "\" value=\"kick\"></div></td><td width=\"1%\"><div "
                                    "align=\"center\"><input type=\"checkbox\" name=\"BanPlayer" +
                                    (kick ? std::to_string(*kick) : std::string("?")) +
                                    "\" value=\"ban\"></div></td>";
            if (!kick || !Take(list, ban)) {
                error = rowName + " cannot be read whole: its kick and ban boxes do not name "
                                  "one player number";
                return std::nullopt;
            }
            player.Number = *kick;
        } else {
            error = rowName + " cannot be read whole: neither a player's nor a bot's row";
            return std::nullopt;
        }
        if (!Take(list, "<td><div align=\"left\">")) {
            error = rowName + " cannot be read whole: no name cell";
            return std::nullopt;
        }
        // The name runs up to the first place where the rest of a row follows; that row's
        // end must be followed by another row or the list's end, or the row (a name that
        // holds a row's cells itself) is not read at all.
        std::optional<RowTail> tail;
        std::size_t nameEnd = 0;
        // Tries each kCell within kMaxNameBytes in turn. The first one MatchTail accepts ends the
        // name, so a name holding kCell text that is not followed by a valid tail stays in the
        // name.
        for (std::size_t at = list.find(kCell); at != std::string_view::npos && at <= kMaxNameBytes;
             at = list.find(kCell, at + 1)) {
            if ((tail = MatchTail(list.substr(at)))) {
                nameEnd = at;
                break;
            }
        }
        if (!tail) {
            error = rowName + " cannot be read whole: its team, ping, score and address "
                              "cells are not the game's (or the page is cut off)";
            return std::nullopt;
        }
        // Both row heads begin with `<tr><td width="1%"`. A tail whose end is followed by anything
        // else makes the parse fail here; no later candidate is tried.
        if (!tail->Rest.empty() && !tail->Rest.starts_with("<tr><td width=\"1%\"")) {
            error = rowName + " cannot be read whole: its end is not followed by another row "
                              "or the list's end";
            return std::nullopt;
        }
        std::string_view shownName = list.substr(0, nameEnd);
        constexpr std::string_view kBot = "&nbsp;(Bot)";
        constexpr std::string_view kSpectator = "&nbsp;(Spectator)";
        // A bot's name must end in "&nbsp;(Bot)" and it must have no address; the suffix is
        // removed. A human name loses a trailing "&nbsp;(Spectator)" and is marked a spectator:
        // "Ann&nbsp;(Spectator)" becomes "Ann". Other names are kept byte for byte.
        if (player.Bot) {
            if (!shownName.ends_with(kBot) || !tail->Address.empty()) {
                error = rowName + " cannot be read whole: a bot's row without \"(Bot)\", or "
                                  "with an address";
                return std::nullopt;
            }
            shownName.remove_suffix(kBot.size());
        } else if (shownName.ends_with(kSpectator)) {
            player.Spectator = true;
            shownName.remove_suffix(kSpectator.size());
        }
        player.Name = std::string(shownName);
        player.Team = std::string(tail->Team);
        // MatchTail already checked that both of these read as numbers, so the optionals hold
        // values.
        player.Ping = *Number(tail->Ping, true);
        player.Score = *Number(tail->Score, true);
        player.Address = std::string(tail->Address);
        players.push_back(std::move(player));
        // The next row starts where this one's tail ended.
        list = tail->Rest;
    }
    return players;
}

std::optional<std::vector<PolicyEntry>> ParsePolicyPage(std::string_view page, std::string& error) {
    const std::string name(kPolicyPage);
    constexpr std::string_view kNewForm = "<form method=\"post\" action=\"defaults_ippolicy\">";
    constexpr std::string_view kEntryForm =
        "<form method=\"post\" action=\"defaults_ippolicy?PolicyNo=";
    // The last form of this kind is the blank one for adding an entry. Only the text before it is
    // searched for entries.
    const std::size_t newForm = page.rfind(kNewForm);
    if (newForm == std::string_view::npos) {
        // Entry forms without the new-entry form mean the page stopped partway; neither form means
        // it is another page.
        if (page.find(kEntryForm) == std::string_view::npos) {
            error = name + ": not the IP policy list: the server answered " + Answered(page);
        } else {
            error = name + ": the page ends before its list does (cut off)";
        }
        return std::nullopt;
    }
    {
        // The new-entry form must still have its mask field, its Update button and the form's end
        // after the button, or the page counts as cut off.
        std::string_view last = page.substr(newForm + kNewForm.size());
        const std::size_t update = last.find("name=\"Update\"");
        if (last.find("name=\"IPMask\"") == std::string_view::npos ||
            update == std::string_view::npos ||
            last.find("</form>", update) == std::string_view::npos) {
            error = name + ": the page ends before its list does (cut off)";
            return std::nullopt;
        }
    }

    std::vector<PolicyEntry> entries;
    std::string_view rest = page.substr(0, newForm);
    std::size_t at = 0;
    // Each pass takes the next entry form. Its number, the text up to `">`, must equal the count
    // read so far, so entries must come as 0, 1, 2 with no gaps.
    while ((at = rest.find(kEntryForm)) != std::string_view::npos) {
        rest.remove_prefix(at + kEntryForm.size());
        const std::string entryName = name + ": entry " + std::to_string(entries.size());
        const std::size_t close = rest.find("\">");
        const std::optional<int> index =
            close == std::string_view::npos ? std::nullopt : Number(rest.substr(0, close), false);
        if (!index || *index != static_cast<int>(entries.size())) {
            error = entryName + " cannot be read whole: the entries are not numbered 0, 1, "
                                "2, ... as the game lists them";
            return std::nullopt;
        }
        rest.remove_prefix(close + 2);
        // The block of the entry: up to its Update button.
        const std::size_t update = rest.find("<input type=\"Submit\" name=\"Update\"");
        const std::size_t end = update == std::string_view::npos ? std::string_view::npos
                                                                 : rest.find("</form>", update);
        if (end == std::string_view::npos) {
            error = entryName + " cannot be read whole: no Update button and form end";
            return std::nullopt;
        }
        // The block stops at the Update button, so the radio and mask searches cannot reach into
        // the next entry.
        const std::string_view block = rest.substr(0, update);
        // Finds the AcceptDeny radio with this value and reports whether "checked" appears among
        // its attributes before the tag's ">". It gives nothing when the radio or the tag's end is
        // missing.
        const auto checked = [&block](std::string_view value) -> std::optional<bool> {
            const std::string radio =
                "<input type=\"radio\" name=\"AcceptDeny\" value=\"" + std::string(value) + "\"";
            const std::size_t start = block.find(radio);
            if (start == std::string_view::npos) {
                return std::nullopt;
            }
            const std::size_t tagEnd = block.find('>', start + radio.size());
            if (tagEnd == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view attributes =
                block.substr(start + radio.size(), tagEnd - start - radio.size());
            return attributes.find("checked") != std::string_view::npos;
        };
        const std::optional<bool> accept = checked("ACCEPT");
        const std::optional<bool> deny = checked("DENY");
        constexpr std::string_view kMask = "name=\"IPMask\"";
        const std::size_t mask = block.find(kMask);
        // The value starts 7 bytes after `value="`, the length of that text, following the IPMask
        // name.
        const std::size_t value =
            mask == std::string_view::npos ? mask : block.find("value=\"", mask + kMask.size());
        // The mask runs to the last `">` in the block, so a mask that itself holds `">` is kept
        // whole: `value="1.2.3.*">` gives "1.2.3.*".
        const std::size_t valueEnd = block.rfind("\">");
        // Exactly one of ACCEPT and DENY must be checked, and the mask's end may not come before
        // its start.
        if (!accept || !deny || *accept == *deny || value == std::string_view::npos ||
            valueEnd == std::string_view::npos || valueEnd < value + 7) {
            error = entryName + " cannot be read whole: no ACCEPT or DENY choice and mask as "
                                "the game writes them";
            return std::nullopt;
        }
        PolicyEntry entry;
        entry.Index = *index;
        entry.Deny = *deny;
        entry.Mask = std::string(block.substr(value + 7, valueEnd - value - 7));
        entries.push_back(std::move(entry));
        // end was found within rest, so the next search starts at this entry's form end.
        rest.remove_prefix(end);
    }
    return entries;
}

std::vector<std::string> PolicyTexts(const std::vector<PolicyEntry>& entries) {
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    for (const PolicyEntry& entry : entries) {
        texts.push_back(entry.Text());
    }
    return texts;
}

} // namespace tovra
