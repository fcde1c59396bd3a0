#include "cli/WhoCommand.h"

#include "cli/CliHost.h"
#include "detect/ParseLogLine.h"
#include "identities/Cp1252.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"
#include "logs/LogFileList.h"
#include "logs/PerFileLoop.h"
#include "logs/SavePrompt.h"
#include "playerlist/DroppedRecords.h"
#include "playerlist/PlayerListImport.h"
#include "store/DataStore.h"

#include "platform/FileServices.h"
#include "text/Text.h"

#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::cli {

namespace {

// The tables as "parse" leaves them before it writes its list: the player lists
// imported in order, then every line of the log directory through the classifier.
Identities BuildIdentities(const IdentityOptions& options, CliHost& host) {
    DataStore store;
    for (const std::string& file : options.Imports) {
        host.Answer(file);
        ImportPlayerListFile1Click(store, host);
    }
    if (!options.Dir.empty()) {
        store.LogDirectory = options.Dir.back() == '/' ? options.Dir : options.Dir + "/";
        StartRunOverImportedData(store, host);
        DroppedRecords dropped;
        ForEachLogLine(store, host, kZakmOpenFailure, ClassifierMarkers(),
                       [&](std::string_view line) { ParseLogLine(store, host, line, dropped); });
        ReportDroppedRecords(host, dropped);
    }
    return Identities::Build(store, options.MaxNameSpread);
}

constexpr const char* kUsage =
    "Usage: tovra who [--dir DIR] [--import FILE]... [--max-name-spread N] QUERY\n"
    "       tovra identities [--dir DIR] [--import FILE]... [--max-name-spread N]\n"
    "                        --output FILE.csv\n"
    "(tovra --help describes every command)\n";

int UsageError(std::FILE* err, const std::string& text) {
    std::fprintf(err, "tovra: %s\n\n%s", text.c_str(), kUsage);
    return 2;
}

bool IsReadableFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

} // namespace

int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    const Identities identities = BuildIdentities(options, host);
    // Names are Windows-1252 bytes; a query typed in a UTF-8 terminal is converted to
    // them when it can be.
    const std::string query = Utf8ToCp1252(options.Query).value_or(options.Query);
    const SearchResult result = SearchIdentities(identities, query);
    for (std::size_t i = 0; i < result.Identities.size(); ++i) {
        if (i != 0) {
            std::fputc('\n', out);
        }
        const std::string text = DescribeIdentity(identities, result.Identities[i]);
        std::fwrite(text.data(), 1, text.size(), out);
    }
    std::fflush(out);
    return result.Identities.empty() ? 1 : 0;
}

int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err) {
    CliHost host(err);
    const Identities identities = BuildIdentities(options, host);
    std::vector<int> all(static_cast<std::size_t>(identities.IdentityCount()));
    std::iota(all.begin(), all.end(), 0);
    const Outcome outcome = WriteOutputFile(host, options.Output, [&](OutputFile& file) {
        file.Write(IdentitiesCsv(identities, all));
    });
    if (outcome != Outcome::Written) {
        return 1;
    }
    std::fprintf(out, "identities: %d identities of %d addresses; written to %s\n",
                 identities.IdentityCount(), identities.AddressCount(), options.Output.c_str());
    return 0;
}

int RunIdentityCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    const std::string_view name = argv[1];
    const bool who = name == "who";
    IdentityOptions options;
    bool haveQuery = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, out);
            return 0;
        }
        if (!arg.starts_with("--")) {
            if (!who || haveQuery) {
                return UsageError(err, "unexpected argument '" + std::string(arg) + "' for " +
                                           std::string(name));
            }
            options.Query = arg;
            haveQuery = true;
            continue;
        }
        std::string_view option = arg;
        std::string value;
        if (const std::size_t eq = arg.find('='); eq != arg.npos) {
            option = arg.substr(0, eq);
            value = std::string(arg.substr(eq + 1));
        } else if (option == "--") {
            return UsageError(err, "unknown option '--' for " + std::string(name));
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return UsageError(err, std::string(option) + " needs a value");
        }
        if (value.empty()) {
            return UsageError(err, std::string(option) + " needs a non-empty value");
        }
        if (option == "--dir") {
            options.Dir = value;
        } else if (option == "--import") {
            options.Imports.push_back(value);
        } else if (option == "--max-name-spread") {
            std::int32_t spread = 0;
            if (value.find_first_not_of("0123456789") != std::string::npos ||
                !TryParseDecimal(value, spread)) {
                return UsageError(err, "--max-name-spread needs a whole number of 0 or more");
            }
            options.MaxNameSpread = spread;
        } else if (option == "--output" && !who) {
            options.Output = value;
        } else {
            return UsageError(err,
                              "unknown option '" + std::string(arg) + "' for " + std::string(name));
        }
    }
    if (who && (!haveQuery || options.Query.empty())) {
        return UsageError(err, "who needs a QUERY");
    }
    if (!who && options.Output.empty()) {
        return UsageError(err, "identities needs --output FILE");
    }
    if (!options.Dir.empty() && !IsDirectory(options.Dir)) {
        std::fprintf(err, "tovra: the log directory '%s' does not exist or is not a directory\n",
                     options.Dir.c_str());
        return 2;
    }
    for (const std::string& file : options.Imports) {
        if (!IsReadableFile(file)) {
            std::fprintf(err, "tovra: the player list '%s' cannot be read\n", file.c_str());
            return 2;
        }
    }
    return who ? RunWho(options, out, err) : RunIdentitiesExport(options, out, err);
}

} // namespace tovra::cli
