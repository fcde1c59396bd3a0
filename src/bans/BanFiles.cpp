/*
 * Chooses the text addresses to ban from the identities and writes ban lists. Flagged or chosen
 * address indexes, optionally widened to every address of the same identity, are sorted and made
 * unique by index before they become text. An ini is handled in two steps: PlanIniFile reads it
 * and plans the merge, then WriteIniBans reads it again, stops if it changed, and writes a backup
 * followed by the merged text, both through WriteLike. Every failure reports its message through
 * the reporter before returning.
 */
#include "bans/BanFiles.h"

#include "output/SaveFile.h"
#include "platform/FileServices.h"
#include "platform/WholeFile.h"
#include "text/Messages.h"

#include <algorithm>

namespace tovra {

namespace {

// Sorting and uniqueness apply to indexes, so the order is by address index; for example, {5, 2,
// 5} gives the texts of 2 and then 5.
std::vector<std::string> TextsOf(const Identities& identities, std::vector<int> addresses) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const int address : addresses) {
        texts.push_back(identities.AddressText(address));
    }
    return texts;
}

// Writes bytes through a temporary file beside the target, with the owner and
// permissions of model when one is given; the message shown on failure.
bool WriteLike(Reporter& reporter, const std::string& target, const std::string& model,
               std::string_view bytes) {
    OutputFile file(target);
    if (!model.empty()) {
        // With a model, the written file takes that file's owner and permissions; an empty model
        // leaves them to OutputFile.
        file.KeepOwnerAndPermissionsOf(model);
    }
    if (file.Open()) {
        file.Write(bytes);
        if (file.Commit()) {
            return true;
        }
    }
    const std::string text = std::string(kFileOperationsFailure) + " FileName: " + target;
    // A nonzero error code adds the system's reason to the message. An Open failure skips Write
    // and Commit and reaches this message too.
    if (file.Error() != 0) {
        reporter.ShowFileError(text, kFileErrorCaption, SystemReason(file.Error()));
    } else {
        reporter.ShowMessage(text, kFileErrorCaption);
    }
    return false;
}

} // namespace

std::vector<std::string> FlaggedAddresses(const Identities& identities, bool linked) {
    std::vector<int> flagged;
    // Every address index is checked; an address is flagged when it has at least one finding.
    for (int address = 0; address < identities.AddressCount(); ++address) {
        if (!identities.FindingsOf(address).empty()) {
            flagged.push_back(address);
        }
    }
    return AddressesToBan(identities, flagged, linked);
}

std::vector<std::string> AddressesToBan(const Identities& identities,
                                        std::span<const int> addresses, bool linked) {
    std::vector<int> chosen;
    for (const int address : addresses) {
        // Indexes outside 0 to AddressCount - 1 are skipped without a message.
        if (address < 0 || address >= identities.AddressCount()) {
            continue;
        }
        if (!linked) {
            chosen.push_back(address);
            continue;
        }
        // With linked, each address brings every address of its identity, itself included; when
        // two addresses share an identity, TextsOf removes the repeats.
        const std::span<const int> all =
            identities.AddressesOfIdentity(identities.IdentityOf(address));
        chosen.insert(chosen.end(), all.begin(), all.end());
    }
    return TextsOf(identities, std::move(chosen));
}

std::optional<IniBanStep> PlanIniFile(Reporter& reporter, const std::string& path,
                                      std::span<const std::string> addresses, int maxEntries) {
    IniBanStep step;
    step.Path = path;
    int error = 0;
    switch (ReadWholeFile(path, kMaxIniBytes, step.Original, &error)) {
    case ReadWhole::Read:
        break;
    // A file that is too large is returned as a refused step, not as nothing, so the caller shows
    // RefusalText; the shift by 20 states the limit in MiB.
    case ReadWhole::TooLarge:
        step.Plan.Refused = true;
        step.Plan.Reason = "the file is larger than " + std::to_string(kMaxIniBytes >> 20) +
                           " MiB: not a server's ini";
        return step;
    case ReadWhole::Failed:
        reporter.ShowFileError("Could not read the server's ini. FileName: " + path,
                               kFileErrorCaption, SystemReason(error));
        return std::nullopt;
    }
    // Content that cannot be understood also yields a refused plan, which is returned as a step.
    step.Plan = PlanIniBans(step.Original, addresses, maxEntries);
    return step;
}

std::string RefusalText(const IniBanStep& step) {
    return "The server's ini was left as it is: " + step.Plan.Reason + ". FileName: " + step.Path;
}

// The backup sits beside the path as named, not beside a link's target: "server.ini" gives
// "server.ini.bak".
std::string BackupPath(const std::string& path) {
    return path + ".bak";
}

BanWrite WriteIniBans(Reporter& reporter, const IniBanStep& step) {
    // A refused or unchanged plan writes nothing, not even the backup.
    if (step.Plan.Refused || !step.Plan.Changed) {
        return BanWrite::NoChange;
    }
    // Reading, checking and writing all use the file the path leads to, while messages and the
    // backup name use the path as given.
    const std::string target = LinkTarget(step.Path);
    std::string now;
    int error = 0;
    // Any result other than Read fails here, including a file that has grown too large since it
    // was planned.
    if (ReadWholeFile(target, kMaxIniBytes, now, &error) != ReadWhole::Read) {
        reporter.ShowFileError("Could not read the server's ini. FileName: " + step.Path,
                               kFileErrorCaption, SystemReason(error));
        return BanWrite::Failed;
    }
    // Replacing the file needs only the directory's permission; an ini this user may
    // not write is not this user's to replace.
    if (!MayWrite(target, &error)) {
        reporter.ShowFileError(std::string(kFileOperationsFailure) + " FileName: " + step.Path,
                               kFileErrorCaption, SystemReason(error));
        return BanWrite::Failed;
    }
    // The whole file is compared byte for byte, so any change at all since planning stops the
    // write.
    if (now != step.Original) {
        reporter.ShowMessage("The server's ini changed since it was read (is the server "
                             "running?); nothing was written. FileName: " +
                                 step.Path,
                             kBanListCaption, Buttons::Ok);
        return BanWrite::Failed;
    }
    // The backup is written first and takes the target's owner and permissions; if it fails, the
    // ini is not touched. If the second write fails, the backup stays.
    if (!WriteLike(reporter, BackupPath(step.Path), target, step.Original) ||
        !WriteLike(reporter, target, target, step.Plan.Text)) {
        return BanWrite::Failed;
    }
    return BanWrite::Written;
}

BanWrite WriteBanEntries(Reporter& reporter, const std::string& path, const BanPlan& plan) {
    // With no entries to add, an existing file at path is left untouched.
    if (plan.Added.empty()) {
        return BanWrite::NoChange;
    }
    // An ordinary output: it keeps the permissions of a file it replaces.
    return WriteLike(reporter, path, {}, plan.Text) ? BanWrite::Written : BanWrite::Failed;
}

} // namespace tovra
