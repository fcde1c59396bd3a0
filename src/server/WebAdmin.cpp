/*
 * Carries out the web admin's operations on top of WebAdminClient. Each read goes through
 * ReadPage, which sends a GET, or a POST when a form is given, and decodes the reply to UTF-8 text
 * that is then parsed as the players or policy page. PlayersOnline only reads. KickBan reads the
 * players again, checks that the number still names the same player, posts the ban, and then reads
 * the policy list to see whether the address is now denied. PushBans reads the policy list, plans
 * the DENY entries, posts them one at a time and finally reads the list back, and that last read
 * decides what counts as added. The client's ServerVersion is copied into results after a read,
 * since each reply that names a version updates it.
 */
#include "server/WebAdmin.h"

#include "server/WebAdminText.h"

#include <algorithm>

namespace tovra {

namespace {

// A page read (or the reply of a form posted to it) as UTF-8 text.
WebAdminError ReadPage(WebAdminClient& client, std::string_view page, const FormFields* form,
                       std::string& text) {
    HttpReply reply;
    // A null form means a plain GET, so the same helper serves both page reads and form posts,
    // whose replies are the same page.
    WebAdminError error =
        form != nullptr ? client.Post(page, *form, reply) : client.Get(page, reply);
    if (error) {
        return error;
    }
    std::string why;
    // On failure the page name is put before the reason, so the message says which page could not
    // be read.
    std::optional<std::string> decoded = DecodePage(reply.ContentType, reply.Body, why);
    if (!decoded) {
        return {WebAdminFailure::Page, std::string(page) + ": " + why};
    }
    text = std::move(*decoded);
    return {};
}

// Reads the players page, posting the form first when one is given (as the ban does), and parses
// it. The vector is assigned only on success, so on any failure the caller's vector is left as it
// was.
WebAdminError ReadPlayers(WebAdminClient& client, const FormFields* form,
                          std::vector<OnlinePlayer>& players) {
    std::string text;
    if (WebAdminError error = ReadPage(client, kPlayersPage, form, text)) {
        return error;
    }
    std::string why;
    std::optional<std::vector<OnlinePlayer>> parsed = ParsePlayersPage(text, why);
    if (!parsed) {
        return {WebAdminFailure::Page, why};
    }
    players = std::move(*parsed);
    return {};
}

// The same as ReadPlayers, for the policy page: entries is assigned only when the reply was read
// and parsed whole.
WebAdminError ReadPolicies(WebAdminClient& client, const FormFields* form,
                           std::vector<PolicyEntry>& entries) {
    std::string text;
    if (WebAdminError error = ReadPage(client, kPolicyPage, form, text)) {
        return error;
    }
    std::string why;
    std::optional<std::vector<PolicyEntry>> parsed = ParsePolicyPage(text, why);
    if (!parsed) {
        return {WebAdminFailure::Page, why};
    }
    entries = std::move(*parsed);
    return {};
}

// Names a player in messages by number, name (through ShownText, limited to 80) and address, where
// an empty address reads "no address".
std::string Describe(const OnlinePlayer& player) {
    return "player " + std::to_string(player.Number) + " (" + ShownText(player.Name, 80) + ", " +
           (player.Address.empty() ? std::string("no address") : player.Address) + ")";
}

// Compares only Deny and Mask, so an entry matches whatever position it was built with in
// PushBans.
bool SameEntry(const PolicyEntry& a, const PolicyEntry& b) {
    return a.Deny == b.Deny && a.Mask == b.Mask;
}

} // namespace

PlayersResult PlayersOnline(WebAdminClient& client) {
    PlayersResult result;
    result.Error = ReadPlayers(client, nullptr, result.Players);
    // The version is taken even when the read failed, since a reply that failed later checks may
    // still have carried the Server header.
    result.ServerVersion = client.ServerVersion();
    if (result.Error) {
        // Players is left empty whenever Error is set.
        result.Players.clear();
    }
    return result;
}

KickBanResult KickBan(WebAdminClient& client, const OnlinePlayer& player) {
    KickBanResult result;
    // Every refusal made before the ban uses Kind Refused and ends in ": nothing sent", so the
    // caller knows the server was not asked to ban anyone.
    const auto refuse = [&result](std::string why) {
        result.Error = {WebAdminFailure::Refused, std::move(why) + ": nothing sent"};
        return result;
    };
    if (player.Bot || player.Number < 0) {
        return refuse("a bot has no ban control");
    }
    if (player.Address.empty()) {
        return refuse(Describe(player) + " has no address to ban");
    }

    // The number must still name the same player just before the ban is sent: numbers
    // start again with every match.
    std::vector<OnlinePlayer> now;
    if (WebAdminError error = ReadPlayers(client, nullptr, now)) {
        // A failed re-read keeps its own Kind, but its message says no ban went out.
        result.Error = {error.Kind, error.Message + " (read before the ban: nothing sent)"};
        return result;
    }
    // Bots are skipped, so a bot now holding the number counts as the player having left.
    const auto same = std::find_if(now.begin(), now.end(), [&player](const OnlinePlayer& p) {
        return !p.Bot && p.Number == player.Number;
    });
    if (same == now.end()) {
        return refuse(Describe(player) + " is no longer on the server");
    }
    // Name and address must both match: the same number with another name or address belongs to
    // someone else now, and the ban would hit the wrong player.
    if (same->Name != player.Name || same->Address != player.Address) {
        return refuse("player number " + std::to_string(player.Number) + " is now " +
                      ShownText(same->Name, 80) + " (" + same->Address + "), not " +
                      ShownText(player.Name, 80) + " (" + player.Address + ")");
    }

    // The ban is a POST of BanPlayer<number>=ban to the players page (number 7 gives
    // BanPlayer7=ban), and its reply is the players list again.
    const FormFields ban = {{"BanPlayer" + std::to_string(player.Number), "ban"}};
    // Sent is set before posting: once the request may have reached the server, no later failure
    // may report that nothing happened.
    result.Sent = true;
    std::vector<OnlinePlayer> after;
    if (WebAdminError error = ReadPlayers(client, &ban, after)) {
        result.Error = {error.Kind, error.Message + " (the ban of " + Describe(player) +
                                        " was sent; its reply could not be read)"};
        return result;
    }
    // The player counts as still there if a non-bot still has the number, or if the same name and
    // address appear under any number.
    const bool stillThere =
        std::any_of(after.begin(), after.end(), [&player](const OnlinePlayer& p) {
            return !p.Bot && (p.Number == player.Number ||
                              (p.Name == player.Name && p.Address == player.Address));
        });
    if (stillThere) {
        result.Error = {WebAdminFailure::NotTaken, std::string(kPlayersPage) +
                                                       ": the server still lists " +
                                                       Describe(player) + " after the ban"};
        return result;
    }
    // From here on, Error stays empty: a failed policy read only fills PolicyError and leaves
    // AddressDenied unset.
    result.Removed = true;

    std::vector<PolicyEntry> entries;
    if (WebAdminError error = ReadPolicies(client, nullptr, entries)) {
        result.PolicyError = error.Message;
        return result;
    }
    result.ListSize = PolicyListSize(client.ServerVersion());
    result.PolicyEntries = static_cast<int>(entries.size());
    // CheckIPPolicy is true when the list lets the address in, so its negation says whether an
    // entry now turns the address away.
    result.AddressDenied = !CheckIPPolicy(PolicyTexts(entries), player.Address);
    return result;
}

PushBansResult PushBans(WebAdminClient& client, std::span<const std::string> addresses,
                        const PushBansOptions& options) {
    PushBansResult result;
    // ServerVersion is kept even when this first read failed; after a failure nothing is planned
    // or sent.
    result.Error = ReadPolicies(client, nullptr, result.Before);
    result.ServerVersion = client.ServerVersion();
    if (result.Error) {
        return result;
    }
    // ListSize is never below the number of entries read: 10 expected by the version with 12 read
    // gives 12.
    result.ListSize =
        std::max(PolicyListSize(result.ServerVersion), static_cast<int>(result.Before.size()));
    // MaxEntries defaults to ListSize and can only lower it, so asking for 50 on a list of 20
    // gives 20.
    result.MaxEntries = std::min(options.MaxEntries.value_or(result.ListSize), result.ListSize);
    const std::vector<std::string> before = PolicyTexts(result.Before);
    result.Plan = PlanPolicyBans(before, addresses, result.MaxEntries, result.ListSize);
    // A dry run, or a plan with nothing to add, sends no request and returns After equal to
    // Before.
    if (options.DryRun || result.Plan.Add.empty()) {
        result.After = result.Before;
        return result;
    }

    // list is the server's list as the replies so far show it, and its size is the position where
    // the next new entry is expected.
    std::vector<PolicyEntry> list = result.Before;
    // next outlives the loop, so every address after a stop can be moved to NotSent.
    std::size_t next = 0;
    for (; next < result.Plan.Add.size(); ++next) {
        const std::string& address = result.Plan.Add[next];
        // The "New" form: no PolicyNo, so the server writes its first empty entry.
        const FormFields form = {{"AcceptDeny", "DENY"}, {"IPMask", address}, {"Update", "New"}};
        std::vector<PolicyEntry> reply;
        // A failed post goes to NotTaken rather than NotSent because it may have reached the
        // server; ++next before break keeps it out of NotSent.
        if (WebAdminError error = ReadPolicies(client, &form, reply)) {
            result.Error = {error.Kind, error.Message + " (sent: DENY," + address + ")"};
            result.NotTaken.push_back(address); // sent, not known to be taken
            ++next;
            break;
        }
        const PolicyEntry added{static_cast<int>(list.size()), true, address};
        // The reply must be longer than the known list and hold the new entry at the old size:
        // with 4 known entries, reply[4] must be DENY of the address.
        if (reply.size() > list.size() && SameEntry(reply[list.size()], added)) {
            // Taken where it was meant to go; entries after it were hidden behind the gap
            // it filled.
            for (std::size_t i = list.size() + 1; i < reply.size(); ++i) {
                result.Revealed.push_back(reply[i]);
            }
            result.Added.push_back(address);
            list = std::move(reply);
            continue;
        }
        // Otherwise the address still counts as added when the reply's list as a whole denies it.
        if (!CheckIPPolicy(PolicyTexts(reply), address)) {
            // Denied now, though not by an entry where this one was meant to go: the list
            // changed meanwhile.
            result.Added.push_back(address);
            list = std::move(reply);
            continue;
        }
        // Neither check passed: the server answered but still lets the address in, so the push
        // stops here.
        result.NotTaken.push_back(address);
        result.Error = {WebAdminFailure::NotTaken,
                        std::string(kPolicyPage) + ": the server did not take DENY," + address +
                            " (its list holds " + std::to_string(reply.size()) +
                            " entries; full, or the server refused it)"};
        ++next;
        break;
    }
    // Every planned address from next on was never sent.
    for (; next < result.Plan.Add.size(); ++next) {
        result.NotSent.push_back(result.Plan.Add[next]);
    }

    // Read back: what the server holds now is what counts.
    WebAdminError readBack = ReadPolicies(client, nullptr, result.After);
    // A failed read-back keeps any earlier error, and Added and NotTaken stay as the replies
    // judged them.
    if (readBack) {
        if (!result.Error) {
            result.Error = {readBack.Kind, readBack.Message + " (reading the list back)"};
        }
        return result;
    }
    // Every address sent, as the list read back decides: one whose reply was lost may
    // have been taken after all, one whose reply showed it may have gone meanwhile.
    const std::vector<std::string> after = PolicyTexts(result.After);
    // Added and NotTaken are merged and sorted again by the read-back list: an address whose post
    // failed moves to Added if the list now denies it.
    std::vector<std::string> sent = std::move(result.Added);
    sent.insert(sent.end(), result.NotTaken.begin(), result.NotTaken.end());
    result.Added.clear();
    result.NotTaken.clear();
    for (std::string& address : sent) {
        (CheckIPPolicy(after, address) ? result.NotTaken : result.Added)
            .push_back(std::move(address));
    }
    // Error is set here only when none was set before, so the first failure's message is kept.
    if (!result.Error && !result.NotTaken.empty()) {
        result.Error = {WebAdminFailure::NotTaken,
                        std::string(kPolicyPage) + ": read back, the list does not deny " +
                            std::to_string(result.NotTaken.size()) + " of the addresses sent"};
    }
    return result;
}

} // namespace tovra
