/*
 * Builds the identities that hold a cheater finding and collects their addresses, or every address
 * of such an identity with --linked. With --ini the server's ini is planned and edited in place;
 * otherwise entries are written to the output file. Plan details go to err and a one-line summary
 * goes to out.
 */
#include "commands/BansCommand.h"

#include "bans/BanFiles.h"
#include "text/Messages.h"

namespace tovra {

namespace {

// The ban list needs the identities that hold a finding, no others, and none of the
// evidence.
const HistoryQuestion kFlagged{{}, true, true};

// Each detail line is prefixed with the ban list caption, and maxEntries is passed through to
// BanDetails.
void PrintDetails(std::FILE* err, const BanPlan& plan, int maxEntries) {
    for (const std::string& line : BanDetails(plan, maxEntries)) {
        std::fprintf(err, "%s: %s\n", std::string(kBanListCaption).c_str(), line.c_str());
    }
}

} // namespace

int RunBans(const BanOptions& options, const CommandOutput& output) {
    Host& host = output.host;
    std::FILE* const err = output.err;
    std::unique_ptr<BuiltIdentities> built = BuildOwnedIdentities(options.Source, host, &kFlagged);
    // Constructed before the first return, so every return path below runs its destructor.
    const LetGoAtScopeEnd letGo(built, output);
    if (!built) {
        return 1;
    }
    const std::vector<std::string> addresses = FlaggedAddresses(built->Found, options.Linked);
    std::string result;
    BanPlan plan;
    if (!options.Ini.empty()) {
        const std::optional<IniBanStep> step =
            PlanIniFile(host, options.Ini, addresses, options.Max);
        if (!step) {
            return 1;
        }
        // A refused plan is shown as a message and nothing is written.
        if (step->Plan.Refused) {
            host.ShowMessage(RefusalText(*step), kBanListCaption, Buttons::Ok);
            return 1;
        }
        plan = step->Plan;
        PrintDetails(err, plan, options.Max);
        switch (WriteIniBans(host, *step)) {
        case BanWrite::Written:
            result = "written to " + options.Ini + " (the old one kept as " +
                     BackupPath(options.Ini) + ")";
            break;
        case BanWrite::NoChange:
            result = options.Ini + " needed no change";
            break;
        case BanWrite::Failed:
            return 1;
        }
    } else {
        plan = PlanBanEntries(addresses, options.First, options.Max);
        PrintDetails(err, plan, options.Max);
        switch (WriteBanEntries(host, options.Output, plan)) {
        case BanWrite::Written:
            result = "written to " + options.Output;
            break;
        case BanWrite::NoChange:
            result = "no entries to write; " + options.Output + " was not written";
            break;
        case BanWrite::Failed:
            return 1;
        }
    }
    std::fprintf(output.out, "bans: %s; %s; %s\n", BanCounts(plan).c_str(), result.c_str(),
                 std::string(kStopServerReminder).c_str());
    std::fflush(output.out);
    // Even after the file was written, a history failure during the build makes the exit status 1.
    return built->HistoryFailed ? 1 : 0;
}

} // namespace tovra
