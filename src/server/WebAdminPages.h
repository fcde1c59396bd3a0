// The two pages of the web admin this program reads, taken apart as the game writes
// them. The game writes names and masks as they are, without escaping them, so a name
// may hold "<", "&" or a quote: the pages are read by their fixed markup around those
// texts, never by an HTML parser's guess. A page that is not the one asked for (the game
// answers an unknown page with 200 and a line of text), or a row that cannot be read
// whole, is an error naming the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::string_view kPlayersPage = "current_players";
inline constexpr std::string_view kPolicyPage = "defaults_ippolicy";

struct OnlinePlayer {
    int Number = -1;  // the player's number in this match (a bot has none: -1)
    std::string Name; // UTF-8, as the game writes it
    std::string Team; // as the page shows it, empty when the game has no teams
    int Ping = 0;
    int Score = 0;
    std::string Address; // without its port; empty for a bot
    bool Bot = false;
    bool Spectator = false;
};

// The players of the player list page (its text in UTF-8), in the page's order.
std::optional<std::vector<OnlinePlayer>> ParsePlayersPage(std::string_view page,
                                                          std::string& error);

struct PolicyEntry {
    int Index = 0;
    bool Deny = false;
    std::string Mask;
    // "DENY,1.2.3.4" or "ACCEPT,*": what the entry holds, as far as the page shows it.
    std::string Text() const { return (Deny ? "DENY," : "ACCEPT,") + Mask; }
};

// The entries the IP policy page lists (those up to the first empty one, 0, 1, 2, ...).
// The page shows an entry the server skips (no comma, or another word than ACCEPT or
// DENY) as an ACCEPT of its text.
std::optional<std::vector<PolicyEntry>> ParsePolicyPage(std::string_view page, std::string& error);

std::vector<std::string> PolicyTexts(const std::vector<PolicyEntry>& entries);

} // namespace tovra
