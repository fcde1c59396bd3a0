// What the program does through a game server's web admin: who is on the server now,
// kick-banning one of them, adding DENY entries to its IP policies while it runs. Each
// sends only what it is asked to, checks every reply, and says what it did and did not
// do; nothing here prints, and nothing holds the password but the client.
#pragma once

#include "server/IpPolicies.h"
#include "server/WebAdminClient.h"
#include "server/WebAdminPages.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra {

struct PlayersResult {
    WebAdminError Error;
    std::optional<int> ServerVersion;
    std::vector<OnlinePlayer> Players;
};

// The players on the server now.
PlayersResult PlayersOnline(WebAdminClient& client);

struct KickBanResult {
    // Why nothing was sent (Kind Refused), or what went wrong after the ban was sent.
    WebAdminError Error;
    bool Sent = false;    // the ban of the player's number went to the server
    bool Removed = false; // its reply no longer lists the player
    // Whether the server's IP policies now turn the address away, read after the ban
    // (the game adds the entry only when the list still lets the address in and has
    // room): nothing when the list could not be read (PolicyError says why).
    std::optional<bool> AddressDenied;
    std::string PolicyError;
    int PolicyEntries = 0; // the entries the list holds afterwards
    int ListSize = 0;      // the entries the server's version reads
};

// Kick-bans the player read earlier (number, name and address as the list showed them):
// the list is read again just before, and the ban is sent only when that number still
// shows the same name and address; the reply must no longer list the player.
KickBanResult KickBan(WebAdminClient& client, const OnlinePlayer& player);

struct PushBansOptions {
    std::optional<int> MaxEntries; // at most this many entries in the list; the list's size
    bool DryRun = false;           // read and plan, send nothing
};

struct PushBansResult {
    // Why the push stopped (what was done before is in the lists below).
    WebAdminError Error;
    std::optional<int> ServerVersion;
    int ListSize = 0;   // the entries this server's version reads
    int MaxEntries = 0; // the limit the plan kept to
    std::vector<PolicyEntry> Before;
    PolicyPlan Plan;
    std::vector<std::string> Added;    // sent, and the server's list denies them now
    std::vector<std::string> NotTaken; // sent, but the server's list does not deny them
    std::vector<std::string> NotSent;  // planned, not sent after the push stopped
    // Entries the server reads now that stood past an empty entry before (a new entry
    // filled the gap that hid them).
    std::vector<PolicyEntry> Revealed;
    std::vector<PolicyEntry> After; // the list read back at the end
};

// Adds a DENY entry for each address the list lets in (as PlanPolicyBans decides), one
// request each through the list's "New" form, which writes the first empty entry; never
// names an entry to overwrite and deletes nothing. Each reply is checked and the list is
// read back at the end: an address the server did not take is named, and the push stops
// at the first one the server did not take.
PushBansResult PushBans(WebAdminClient& client, std::span<const std::string> addresses,
                        const PushBansOptions& options = {});

} // namespace tovra
