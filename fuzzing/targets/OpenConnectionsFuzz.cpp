// "Get Open Connections" over an arbitrary server log, from the file to the storage
// file. Checked: the storage file holds, for every address value of the counted lines,
// its count, sorted by value and written as the value reads back; at most 35000
// addresses, and the file is CR LF only; without counted lines no file is asked for.
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "commands/Commands.h"

#include "connections/OpenConnections.h"
#include "connections/ValueToIP.h"
#include "store/Capacities.h"
#include "text/IPToValue.h"

#include <map>

namespace tovra::fuzz {

int FuzzOpenConnectionLine(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string input = ScratchDir() + "/server.log";
    const std::string output = ScratchDir() + "/conns.log";
    WriteBytes(input, bytes);
    RemoveFile(output);

    // What the file should hold, from the line reader's model.
    std::map<std::uint32_t, long long> expected;
    bool full = false;
    for (const std::string& line : ReferenceLines(bytes)) {
        if (line.find("NetComeGo: Open ") == std::string::npos) {
            continue;
        }
        const std::uint32_t value = IPToValue(ConnectionAddress(line));
        FUZZ_CHECK_EQ(IPToValue(ValueToIP(value)), value);
        if (expected.contains(value)) {
            ++expected[value];
        } else if (expected.size() < static_cast<std::size_t>(kMaxConnections)) {
            expected[value] = 1;
        } else {
            full = true;
            break;
        }
    }

    DataStore store;
    FuzzHost host;
    host.Answer(input);
    host.Answer(output);
    const CommandResult result = GetOpenConnections(store, host);
    FUZZ_CHECK_EQ(StrayScratchFiles().size(), std::size_t{0});
    if (expected.empty()) {
        FUZZ_CHECK(result.outcome == Outcome::Ended);
        FUZZ_CHECK_EQ(host.messages.size(), std::size_t{1});
        FUZZ_CHECK_EQ(host.messages[0].Caption, "Error Message");
        FUZZ_CHECK(!PathExists(output));
        return 0;
    }
    FUZZ_CHECK(result.outcome == Outcome::Written);
    FUZZ_CHECK_EQ(host.messages.size(), std::size_t{full ? 1u : 0u});
    std::string file;
    for (const auto& [value, count] : expected) {
        file += ValueToIP(value) + ":" + std::to_string(count) + "\r\n";
    }
    const std::string written = ReadBytes(output);
    FUZZ_CHECK(CrLfOnly(written));
    FUZZ_CHECK_EQ(written, file);
    return 0;
}

} // namespace tovra::fuzz
