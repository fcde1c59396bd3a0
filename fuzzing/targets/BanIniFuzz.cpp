// The merge of addresses into a server's ini, over arbitrary bytes. The input's first
// byte gives the limit, the second how many addresses follow (four bytes each, as a
// dotted address, or a raw text when its first byte is odd); the rest is the ini.
// Checked: every address is accounted for once; a refusal names its line; a second run
// over the merged file adds nothing and changes nothing; an unchanged plan leaves the
// bytes as they were; a list that grew stays within the limit.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "bans/IniBans.h"

#include <set>

namespace tovra::fuzz {

int FuzzBanIni(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    InputCursor input(data, size);
    const int maxEntries = 1 + input.Byte() % kLargestBanList;
    const int count = input.Byte() % 16;
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i) {
        const std::string_view bytes = input.Take(4);
        if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1) != 0) {
            addresses.emplace_back(bytes);
            continue;
        }
        std::string address;
        for (std::size_t b = 0; b < 4; ++b) {
            const unsigned value = b < bytes.size() ? static_cast<unsigned char>(bytes[b]) : 0;
            if (b != 0) {
                address += '.';
            }
            address += std::to_string(value % 16);
        }
        addresses.push_back(address);
    }
    const std::string_view ini = input.Rest();

    const BanPlan plan = PlanIniBans(ini, addresses, maxEntries);
    if (plan.Refused) {
        FUZZ_CHECK(plan.Reason.starts_with("line ") ||
                   plan.Reason.find("single-byte") != std::string::npos);
        FUZZ_CHECK(plan.Added.empty());
        return 0;
    }
    const std::set<std::string> distinct(addresses.begin(), addresses.end());
    FUZZ_CHECK_EQ(plan.Added.size() + plan.AlreadyDenied.size() + plan.Accepted.size() +
                      plan.OverLimit.size() + plan.NotAddresses.size(),
                  distinct.size());
    for (const std::string& address : plan.Added) {
        FUZZ_CHECK(IsBannableAddress(address));
        FUZZ_CHECK(plan.Text.find("=DENY," + address) != std::string::npos);
    }
    if (!plan.Added.empty()) {
        FUZZ_CHECK(plan.EntryCount <= maxEntries);
    }
    if (!plan.Changed) {
        FUZZ_CHECK_EQ(plan.Text, ini);
    }

    const BanPlan again = PlanIniBans(plan.Text, addresses, maxEntries);
    FUZZ_CHECK(!again.Refused);
    FUZZ_CHECK(!again.Changed);
    FUZZ_CHECK_EQ(again.Added.size(), std::size_t{0});
    FUZZ_CHECK_EQ(again.Text, plan.Text);
    FUZZ_CHECK_EQ(again.AlreadyDenied.size(), plan.AlreadyDenied.size() + plan.Added.size());
    return 0;
}

} // namespace tovra::fuzz
