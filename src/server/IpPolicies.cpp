/*
 * Mirrors how the game server reads its IPPolicies list and plans DENY entries from it.
 * DecidingPolicy finds the last matching entry, CheckIPPolicy turns that into let in or not, and
 * PlanPolicyBans uses both to sort each address into the plan's lists.
 */
#include "server/IpPolicies.h"

#include "bans/IniBans.h"

#include <algorithm>
#include <unordered_set>

namespace tovra {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        // Only ASCII letters are folded. Strings of different length never match.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

bool MaskMatches(std::string_view mask, std::string_view address) {
    const std::size_t star = mask.find('*');
    if (star == std::string_view::npos) {
        return mask == address;
    }
    return address.starts_with(mask.substr(0, star));
}

} // namespace

int PolicyListSize(std::optional<int> serverVersion) {
    // The higher threshold is tested first: 469 gives 255, 460 gives 256, and 440 or no version
    // gives 50.
    if (serverVersion && *serverVersion >= 469) {
        return 255;
    }
    if (serverVersion && *serverVersion >= 451) {
        return 256;
    }
    return 50;
}

std::optional<std::size_t> DecidingPolicy(std::span<const std::string> policies,
                                          std::string_view address) {
    address = address.substr(0, address.find(':'));
    std::optional<std::size_t> deciding;
    for (std::size_t i = 0; i < policies.size() && !policies[i].empty(); ++i) {
        const std::string_view entry = policies[i];
        const std::size_t comma = entry.find(',');
        if (comma == std::string_view::npos) {
            continue;
        }
        const std::string_view policy = entry.substr(0, comma);
        if (!EqualsNoCase(policy, "ACCEPT") && !EqualsNoCase(policy, "DENY")) {
            continue;
        }
        if (MaskMatches(entry.substr(comma + 1), address)) {
            deciding = i;
        }
    }
    return deciding;
}

bool CheckIPPolicy(std::span<const std::string> policies, std::string_view address) {
    const std::optional<std::size_t> deciding = DecidingPolicy(policies, address);
    // The deciding entry's word is ACCEPT or DENY, so its first four characters tell them apart.
    return !deciding || !EqualsNoCase(std::string_view(policies[*deciding]).substr(0, 4), "DENY");
}

PolicyPlan PlanPolicyBans(std::span<const std::string> policies,
                          std::span<const std::string> addresses, int maxEntries, int listSize) {
    PolicyPlan plan;
    // The entries the server reads: up to the first empty one.
    std::size_t existing = 0;
    while (existing < policies.size() && !policies[existing].empty()) {
        ++existing;
    }
    const std::span<const std::string> read = policies.first(existing);
    const int limit = std::min(maxEntries, listSize);
    // For example, maxEntries 100, listSize 50 and 48 existing entries leave room for 2. More
    // existing entries than the limit leave 0.
    int room = std::max(0, limit - static_cast<int>(existing));

    std::unordered_set<std::string_view> seen;
    for (const std::string& address : addresses) {
        // A repeated address is skipped without landing in any list.
        if (!seen.insert(address).second) {
            continue;
        }
        if (!IsBannableAddress(address)) {
            plan.NotAddresses.push_back(address);
            continue;
        }
        const std::optional<std::size_t> deciding = DecidingPolicy(read, address);
        if (deciding) {
            const std::string& entry = read[*deciding];
            const std::string_view mask = std::string_view(entry).substr(entry.find(',') + 1);
            if (!CheckIPPolicy(read, address)) {
                plan.AlreadyDenied.push_back(address);
                continue;
            }
            // A DENY added behind a specific ACCEPT would become the last match and override it,
            // so the address is left out. Behind an ACCEPT whose mask starts with "*", the address
            // falls through to be added.
            if (!mask.starts_with('*')) {
                plan.Accepted.push_back({address, *deciding, entry});
                continue;
            }
        }
        if (room > 0) {
            plan.Add.push_back(address);
            --room;
        } else {
            plan.OverLimit.push_back(address);
        }
    }
    return plan;
}

std::string PolicyPlanCounts(const PolicyPlan& plan) {
    return BanCounts(plan.Add.size(), plan.AlreadyDenied.size(), plan.Accepted.size(),
                     plan.OverLimit.size(), plan.NotAddresses.size());
}

} // namespace tovra
