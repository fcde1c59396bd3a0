// `tovra fetch`: the logs of one remote directory mirrored into a local one, with the
// credentials and keys found where the user keeps them (never on the command line).
#pragma once

#include "platform/Host.h"
#include "remote/Mirror.h"

#include <cstdio>
#include <optional>
#include <string>

namespace tovra::remote {

struct FetchOptions {
    std::string From; // the remote directory's address
    std::string Dir;  // the local directory
    bool AcceptNewHost = false;
    std::string CaFile;
    long ConnectSeconds = 30;
    long LowSpeedSeconds = 60;
};

// Where a fetch finds the user's files and secrets; the defaults are the user's own.
struct FetchEnvironment {
    std::string NetrcPath;                       // the netrc file ("" for none)
    std::string SshFolder;                       // known_hosts and the id_* keys ("" for none)
    std::optional<std::string> PasswordVariable; // TOVRA_PASSWORD when set
    std::string LocalUser; // the SFTP user when neither the address nor netrc names one
    bool MayAsk = true;    // a password may be asked on the terminal

    static FetchEnvironment OfUser();
};

// The exit status of `tovra fetch`: 0 when every log was fetched, 1 when one (or the
// listing, the connection or the login) failed, each named through the reporter, 2 for a
// usage error (a bad address, a password in it, a missing value). The summary line
// goes to out when the remote directory was listed.
int RunFetch(const FetchOptions& options, Reporter& reporter, std::FILE* out,
             const FetchEnvironment& environment = FetchEnvironment::OfUser());

// The caption of every message of the fetch.
inline constexpr std::string_view kFetchCaption = "Fetch";

} // namespace tovra::remote
