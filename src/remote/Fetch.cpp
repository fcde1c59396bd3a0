/*
 * Runs a fetch from a remote address into a local directory. It checks the options first: usage
 * errors return 2 and an unreadable CA file returns 1, all before any connection. It then builds
 * the connection settings from the address, the netrc file, the environment and the SSH folder.
 * SFTP leaves asking for a password to the source, while FTP and FTPS ask before connecting when a
 * user has no password. Finally it mirrors through a CurlSource and turns the summary into the
 * exit status.
 */
#include "remote/Fetch.h"

#include "platform/FileServices.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "remote/CurlSource.h"
#include "remote/Netrc.h"
#include "remote/RemoteUrl.h"

#include <cstdlib>

namespace tovra::remote {

namespace {

// Returns nullopt only when the variable is unset, so a variable set to an empty string still
// counts as given.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// A missing path, an absent file or a failed read (including a file past the 1 MiB limit) yields
// no entries, so the credentials fall back to the address and the environment.
std::vector<NetrcEntry> ReadNetrc(const std::string& path) {
    if (path.empty() || !FileExists(path)) {
        return {};
    }
    std::string bytes;
    if (ReadWholeFile(path, std::size_t{1} << 20, bytes) != ReadWhole::Read) {
        return {};
    }
    return ParseNetrc(bytes);
}

std::string Where(const RemoteUrl& url, const std::string& user) {
    return user + "@" + url.Host;
}

} // namespace

FetchEnvironment FetchEnvironment::OfUser() {
    FetchEnvironment environment;
    environment.NetrcPath = tovra::NetrcPath();
    const std::string home = HomeFolder();
    environment.SshFolder = home.empty() ? std::string() : home + "/.ssh";
    environment.PasswordVariable = Variable("TOVRA_PASSWORD");
    // Takes the first of these that is set and non-empty; when none is, LocalUser stays empty and
    // an SFTP address without a user is then a usage error.
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        if (const std::optional<std::string> user = Variable(name); user && !user->empty()) {
            environment.LocalUser = *user;
            break;
        }
    }
    return environment;
}

int RunFetch(const FetchOptions& options, Reporter& reporter, std::FILE* out,
             const FetchEnvironment& environment) {
    const UrlResult parsed = ParseRemoteUrl(options.From);
    if (!parsed.Url) {
        reporter.ShowMessage("--from: " + parsed.Error, kFetchCaption, Buttons::Ok);
        return 2;
    }
    if (options.Dir.empty()) {
        reporter.ShowMessage("--dir: the local directory to fetch into is missing", kFetchCaption,
                             Buttons::Ok);
        return 2;
    }
    const RemoteUrl& url = *parsed.Url;
    if (!options.CaFile.empty() && url.Protocol != Scheme::Ftps) {
        reporter.ShowMessage("--ca-file is for ftps:// addresses only", kFetchCaption, Buttons::Ok);
        return 2;
    }
    if (options.AcceptNewHost && url.Protocol != Scheme::Sftp) {
        reporter.ShowMessage("--accept-new-host is for sftp:// addresses only", kFetchCaption,
                             Buttons::Ok);
        return 2;
    }
    // An unreadable CA file is a failure (1) rather than a usage error (2), and its system reason
    // is shown.
    if (!options.CaFile.empty() && ReadableError(options.CaFile) != 0) {
        reporter.ShowFileError("Could not read the CA file " + options.CaFile, kFetchCaption,
                               SystemReason(ReadableError(options.CaFile)));
        return 1;
    }

    ConnectOptions connect;
    connect.Url = url;
    connect.CaFile = options.CaFile;
    connect.AcceptNewHost = options.AcceptNewHost;
    connect.ConnectSeconds = options.ConnectSeconds;
    connect.LowSpeedSeconds = options.LowSpeedSeconds;
    connect.User = url.User;

    const std::vector<NetrcEntry> netrc = ReadNetrc(environment.NetrcPath);
    // The lookup uses the address's user, which may be empty; a login from netrc is used only when
    // the address names no user.
    std::optional<NetrcEntry> entry = FindNetrcEntry(netrc, url.Host, connect.User);
    if (connect.User.empty() && entry && !entry->Login.empty()) {
        connect.User = entry->Login;
    }
    // A netrc password takes precedence over TOVRA_PASSWORD, even when the netrc entry's password
    // is empty.
    if (entry && entry->HasPassword) {
        connect.Password = entry->Password;
    } else if (environment.PasswordVariable) {
        connect.Password = environment.PasswordVariable;
    }
    // Gives nullopt without touching the terminal when asking is not allowed; the terminal's error
    // code is not used.
    auto ask = [&]() -> std::optional<std::string> {
        if (!environment.MayAsk) {
            return std::nullopt;
        }
        int error = 0;
        return ReadSecretFromTerminal("Password for " + Where(url, connect.User) + ": ", &error);
    };

    // For SFTP a user is required, falling back to the local login name; the keys are offered in
    // the order listed, and only those that can be read.
    if (url.Protocol == Scheme::Sftp) {
        if (connect.User.empty()) {
            connect.User = environment.LocalUser;
        }
        if (connect.User.empty()) {
            reporter.ShowMessage("--from: name the user in the address (sftp://USER@HOST/...)",
                                 kFetchCaption, Buttons::Ok);
            return 2;
        }
        if (!environment.SshFolder.empty()) {
            connect.KnownHosts = environment.SshFolder + "/known_hosts";
            for (const char* key : {"id_ed25519", "id_ecdsa", "id_rsa", "id_dsa"}) {
                const std::string path = environment.SshFolder + "/" + key;
                if (ReadableError(path) == 0) {
                    connect.KeyFiles.push_back(path);
                }
            }
        }
        // KnownHosts is empty only when there is no SSH folder; the fetch then stops rather than
        // connecting with an unchecked host key.
        if (connect.KnownHosts.empty()) {
            reporter.ShowMessage("No home folder: the server's host key cannot be checked "
                                 "against ~/.ssh/known_hosts",
                                 kFetchCaption, Buttons::Ok);
            return 1;
        }
        connect.AskPassword = ask;
    } else if (!connect.User.empty() && !connect.Password) {
        connect.Password = ask();
        if (!connect.Password) {
            reporter.ShowMessage("No password for " + Where(url, connect.User) +
                                     ": put it in ~/.netrc (machine " + url.Host + " login " +
                                     connect.User +
                                     " password ...) or in the environment variable "
                                     "TOVRA_PASSWORD; there is no terminal to ask on",
                                 kFetchCaption, Buttons::Ok);
            return 1;
        }
    }

    CurlSource source(std::move(connect), reporter.Stop());
    const MirrorSummary summary = MirrorDirectory(source, url.Shown(), options.Dir, reporter);
    // When the listing failed there is no summary line; the failure has already gone through the
    // reporter.
    if (!summary.ListFailed) {
        std::fprintf(out, "%s\n", SummaryLine(summary).c_str());
        std::fflush(out);
    }
    // Any file that failed, or a stop, makes the status 1, even when other files were fetched.
    return summary.Failed != 0 || summary.Stopped ? 1 : 0;
}

} // namespace tovra::remote
