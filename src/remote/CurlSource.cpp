/*
 * Lists a remote folder and reads remote files over FTP, FTPS or SFTP through one reused libcurl
 * easy handle. ListWith and Read set the URL, the request and the byte range, then call Perform.
 * Perform applies the options every transfer shares, runs the transfer, and sorts the outcome into
 * failure_ and a printable reason. The libcurl callbacks share State through their context
 * pointer: OnData feeds a caller's sink or collects a listing, OnReply keeps the last FTP reply,
 * OnProgress turns a stop request into an abort, and OnHostKey checks and may record SFTP host
 * keys. List retries SFTP logins with each key file and then an asked password, and falls back
 * from MLSD to LIST.
 */
#include "remote/CurlSource.h"

#include "platform/FileServices.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "remote/HostKey.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace tovra::remote {

namespace {

// Caps the characters kept of a server line or error text, so a long reply does not swell the
// message.
constexpr std::size_t kMaxReplyLine = 512;

// libcurl's global setup runs once per process, made by whichever CurlSource is constructed first.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A line of the server's shown as text: control bytes as "?", at most kMaxReplyLine.
std::string Printable(std::string_view line) {
    // For example, "550 No\tfile" becomes "550 No?file". Bytes 0x80 and above pass unchanged, so
    // UTF-8 text survives.
    std::string text;
    for (const char c : line.substr(0, kMaxReplyLine)) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    return text;
}

} // namespace

// Per-handle data the callbacks reach through their context pointer. Perform resets the
// per-transfer fields before each run, while sink, limit and listing are set by Read or ListWith.
struct CurlSource::State {
    CURL* curl = nullptr;
    // libcurl writes its detailed error text here. Perform clears the first byte before each
    // transfer so an old message is not reported.
    char errors[CURL_ERROR_SIZE] = {};
    // What the transfer in hand does with the bytes it gets.
    const Sink* sink = nullptr;
    std::string listing;
    bool listingTooLarge = false;
    bool sinkEnded = false;
    // The byte count Read asked for; 0 means up to the end of the file.
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    // The server's last reply line (FTP), and what the host key check found (SFTP).
    std::string lastReply;
    std::string hostKeyProblem;
    bool unknownHost = false;
    bool changedHost = false;
    // Points at the owning CurlSource's options_, read by OnHostKey.
    const ConnectOptions* options = nullptr;
};

namespace {

// Write callback. Returning a count other than the bytes offered makes libcurl end the transfer
// with a write error, which Perform tells apart through listingTooLarge and sinkEnded.
size_t OnData(char* data, size_t size, size_t count, void* context) {
    auto* state = static_cast<CurlSource::State*>(context);
    std::string_view piece(data, size * count);
    if (state->sink == nullptr) {
        if (state->listing.size() + piece.size() > kMaxListingBytes) {
            state->listingTooLarge = true;
            return 0;
        }
        state->listing.append(piece);
        return piece.size();
    }
    if (state->limit != 0) {
        // For example, with limit 100, received 90 and a piece of 30 bytes, room is 10. So 10
        // bytes reach the sink and received becomes 100, and later pieces get room 0. The min
        // keeps room from wrapping below zero.
        const std::uint64_t room = state->limit - std::min(state->limit, state->received);
        piece =
            piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size())));
    }
    state->received += piece.size();
    if (!piece.empty() && !(*state->sink)(piece)) {
        state->sinkEnded = true;
        return 0;
    }
    // Past the limit the bytes are dropped, not refused: the transfer ends as the range
    // asked, and the connection stays fit for the next request.
    return size * count;
}

// Header callback. For FTP, each server reply line arrives here, and only the last non-empty one
// is kept, for Perform's failure text and List's MLSD fallback.
size_t OnReply(char* data, size_t size, size_t count, void* context) {
    auto* state = static_cast<CurlSource::State*>(context);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (!line.empty()) {
        state->lastReply = Printable(line);
    }
    return size * count;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which is how a stop request
// ends a transfer that is waiting on the network.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const StopToken*>(context);
    return stop->StopRequested() ? 1 : 0;
}

} // namespace

namespace {

// The host key check: known keys pass, a changed key never does, an unknown one only when
// the user asked to accept it, and then it is added to known_hosts (ssh's accept-new).
int OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
              void* context) {
    CurlSource::State& state = *static_cast<CurlSource::State*>(context);
    const ConnectOptions& options = *state.options;
    if (match == CURLKHMATCH_OK) {
        return CURLKHSTAT_FINE;
    }
    std::string blob;
    // A zero length yields an empty blob, which shows as "unknown" and can never be accepted as
    // new below.
    if (found != nullptr && found->key != nullptr) {
        blob = found->len != 0 ? std::string(found->key, found->len) : std::string();
    }
    const std::string fingerprint = blob.empty() ? "unknown" : HostKeyFingerprint(blob);
    const std::string host = KnownHostsName(options.Url.Host, options.Url.EffectivePort());
    if (match == CURLKHMATCH_MISMATCH) {
        state.changedHost = true;
        state.hostKeyProblem = "the host key of " + host + " has changed (" + fingerprint +
                               " is not the key known_hosts holds for it): refused. Someone may "
                               "be intercepting the connection; if the server's key was "
                               "replaced, remove its old line from " +
                               options.KnownHosts;
        return CURLKHSTAT_REJECT;
    }
    // A host known_hosts names with another key that the library did not take in (a key
    // type it cannot read) has changed for all this program knows: never accepted as new.
    std::string known;
    // known_hosts is read whole up to 16 MiB. If it cannot be read, the check falls through to the
    // unknown-host path.
    if (ReadWholeFile(options.KnownHosts, std::size_t{16} << 20, known) == ReadWhole::Read &&
        KnownHostsNamesHost(known, options.Url.Host, options.Url.EffectivePort())) {
        state.changedHost = true;
        state.hostKeyProblem = "the host key of " + host + " (" + fingerprint +
                               ") is not the one known_hosts holds for it: refused. If the "
                               "server's key was replaced, remove its old line from " +
                               options.KnownHosts;
        return CURLKHSTAT_REJECT;
    }
    // An unknown host is accepted only with AcceptNewHost and a key whose type HostKeyType
    // recognises. Otherwise the message gives the type and fingerprint to check.
    if (!options.AcceptNewHost || blob.empty() || HostKeyType(blob).empty()) {
        state.unknownHost = true;
        state.hostKeyProblem = "the host " + host + " is not known (" + HostKeyType(blob) + " " +
                               fingerprint +
                               "). Check the fingerprint with the server's host, then fetch "
                               "again with --accept-new-host to add it to " +
                               options.KnownHosts;
        return CURLKHSTAT_REJECT;
    }
    int error = 0;
    // The folders are made first so that a known_hosts in a folder that does not exist yet can be
    // created by the append.
    if (!MakeParentFolders(options.KnownHosts, &error)) {
        state.unknownHost = true;
        state.hostKeyProblem = "could not add " + host + " to " + options.KnownHosts + " (" +
                               SystemReason(error) + ")";
        return CURLKHSTAT_REJECT;
    }
    FileHandle file = OpenForAppending(options.KnownHosts, true, &error);
    // A file that does not end its last line gets one before the new line.
    std::string line = KnownHostsLine(options.Url.Host, options.Url.EffectivePort(), blob);
    // The last byte is read through a second handle. An empty or unreadable file adds no line
    // break.
    if (file.IsValid()) {
        FileHandle reader = OpenForReading(options.KnownHosts);
        const long long size = reader.IsValid() ? RegularFileSize(reader.Get()) : 0;
        if (size > 0) {
            char last = '\n';
            if (ReadFromFileAt(reader.Get(), &last, 1, static_cast<std::uint64_t>(size - 1)) == 1 &&
                last != '\n') {
                line.insert(line.begin(), '\n');
            }
        }
    }
    // The new line is flushed to disk before the key is let through, so the accepted key is
    // recorded before the connection goes on.
    if (!file.IsValid() || !AppendToFile(file.Get(), line, &error) ||
        !FlushToDisk(file.Get(), &error)) {
        state.unknownHost = true;
        state.hostKeyProblem = "could not add " + host + " to " + options.KnownHosts + " (" +
                               SystemReason(error) + ")";
        return CURLKHSTAT_REJECT;
    }
    return CURLKHSTAT_FINE;
}

} // namespace

// curl_easy_init may give null. Perform then reports "libcurl could not be started" on each call
// instead of the constructor failing.
CurlSource::CurlSource(ConnectOptions options, const StopToken& stop)
    : options_(std::move(options)), stop_(stop), state_(std::make_unique<State>()) {
    GlobalInitOnce();
    state_->options = &options_;
    state_->curl = curl_easy_init();
}

CurlSource::~CurlSource() {
    if (state_->curl != nullptr) {
        curl_easy_cleanup(state_->curl);
    }
}

// Takes effect at the next Perform, which passes Password to libcurl on every transfer.
void CurlSource::SetPassword(std::string password) {
    options_.Password = std::move(password);
}

bool CurlSource::Perform(std::string& reason) {
    CURL* curl = state_->curl;
    if (curl == nullptr) {
        reason = "libcurl could not be started";
        failure_ = Failure::Other;
        return false;
    }
    const bool sftp = options_.Url.Protocol == Scheme::Sftp;

    // The handle and State are reused across transfers, so every flag the callbacks set must start
    // clear.
    state_->errors[0] = '\0';
    state_->lastReply.clear();
    state_->hostKeyProblem.clear();
    state_->unknownHost = state_->changedHost = false;
    state_->sinkEnded = false;
    state_->listingTooLarge = false;
    state_->received = 0;

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, state_->errors);
    // Keeps libcurl from using signals, which it needs when transfers run outside the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Restricts the handle to the chosen scheme, so the transfer cannot switch to another
    // protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, sftp ? "sftp" : "ftp");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, state_.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, state_.get());
    // Progress reporting must be on for OnProgress to be called at all.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop_);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.ConnectSeconds);
    // A transfer moving less than 1 byte per second for LowSpeedSeconds is aborted, so a stalled
    // connection ends.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.LowSpeedSeconds);
    // Credentials come only from the options, never from a netrc file.
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    if (!options_.User.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, options_.User.c_str());
    }
    // Set on every transfer, null when there is none, so a password set before is replaced and not
    // kept.
    curl_easy_setopt(curl, CURLOPT_PASSWORD,
                     options_.Password ? options_.Password->c_str() : nullptr);
    if (sftp) {
        // Password and keyboard-interactive logins are offered only once a password is known.
        // Until then only the key files and the agent are tried.
        long types = CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_AGENT;
        if (options_.Password) {
            types |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        }
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, types);
        // The key at keyIndex_, which List advances after each refused login; null when there are
        // no key files.
        curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE,
                         keyIndex_ < options_.KeyFiles.size() ? options_.KeyFiles[keyIndex_].c_str()
                                                              : nullptr);
        curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, options_.KnownHosts.c_str());
        curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, OnHostKey);
        curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, state_.get());
    } else {
        // One CWD to the full folder path instead of one per path part.
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, options_.LowSpeedSeconds);
        // The data connection uses the control connection's address rather than the one in the
        // server's PASV reply.
        curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        if (options_.Url.Protocol == Scheme::Ftps) {
            // TLS is required on both the control and data connections, with the certificate and
            // host name verified.
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!options_.CaFile.empty()) {
                curl_easy_setopt(curl, CURLOPT_CAINFO, options_.CaFile.c_str());
            }
        }
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        failure_ = Failure::None;
        return true;
    }
    // A sink that returned false makes OnData refuse the bytes, so libcurl reports a write error.
    // That is not a failure of the transfer, and failure_ None with false lets Read decide whether
    // the sink had all it wanted.
    if (code == CURLE_WRITE_ERROR && state_->sinkEnded) {
        failure_ = Failure::None;
        return false; // the caller ended it: its own reason
    }
    failure_ = Failure::Other;
    // The stop is checked before the listing, host key and code checks, since an abort can surface
    // through any of these codes.
    if (stop_.StopRequested() || code == CURLE_ABORTED_BY_CALLBACK) {
        failure_ = Failure::Stopped;
        reason = "stopped";
        return false;
    }
    if (state_->listingTooLarge) {
        reason = "the listing is larger than " + std::to_string(kMaxListingBytes >> 20) + " MiB";
        return false;
    }
    if (state_->unknownHost || state_->changedHost) {
        failure_ = state_->unknownHost ? Failure::UnknownHost : Failure::ChangedHost;
        reason = state_->hostKeyProblem;
        return false;
    }
    // Codes not named here stay Failure::Other, which List reads as a possible MLSD refusal.
    if (code == CURLE_LOGIN_DENIED) {
        failure_ = Failure::LoginDenied;
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
               code == CURLE_FTP_WEIRD_SERVER_REPLY || code == CURLE_SSL_CONNECT_ERROR ||
               code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSH) {
        failure_ = Failure::Unreachable;
    }
    reason = state_->errors[0] != '\0' ? std::string(state_->errors)
                                       : std::string(curl_easy_strerror(code));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    reason = Printable(reason);
    // For example, a refused FTP download whose last reply was "550 No such file" gets " (the
    // server said "550 No such file")" appended, unless the reason already holds it. Replies
    // starting with 4 or 5 are FTP's failure replies.
    if (!sftp && !state_->lastReply.empty() &&
        (state_->lastReply.front() == '4' || state_->lastReply.front() == '5') &&
        reason.find(state_->lastReply) == std::string::npos) {
        reason += " (the server said \"" + state_->lastReply + "\")";
    }
    return false;
}

// A null sink sends the bytes to listing. Resume and range are cleared because Read may have set
// them on this handle. DIRLISTONLY 0 asks for full entries, which ParseMlsd or ParseList read.
bool CurlSource::ListWith(bool mlsd, std::vector<RemoteEntry>& entries, std::string& reason) {
    CURL* curl = state_->curl;
    state_->sink = nullptr;
    state_->listing.clear();
    const std::string url = options_.Url.CurlUrl();
    if (curl != nullptr) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, mlsd ? "MLSD" : nullptr);
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{0});
        curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
        curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    }
    const bool listed = Perform(reason);
    if (curl != nullptr) {
        // Cleared so that a later Read on this handle does not send MLSD.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    }
    if (listed) {
        entries = mlsd ? ParseMlsd(state_->listing) : ParseList(state_->listing);
    }
    // Swapping with an empty string frees the listing's memory, not just its length.
    std::string().swap(state_->listing);
    return listed;
}

bool CurlSource::List(std::vector<RemoteEntry>& entries, std::string& reason) {
    if (options_.Url.Protocol == Scheme::Sftp) {
        // Each private key in turn until one is let in.
        for (;;) {
            if (ListWith(false, entries, reason)) {
                return true;
            }
            if (failure_ != Failure::LoginDenied) {
                return false;
            }
            // Each key file is tried in order. After the last one, the password is asked for once,
            // and keyIndex_ returns to 0 so the keys are tried again with password logins added.
            if (keyIndex_ + 1 < options_.KeyFiles.size()) {
                ++keyIndex_;
                continue;
            }
            // A password that is already known, or no way to ask for one, ends the tries: every
            // key and any password were refused.
            if (options_.Password || !options_.AskPassword) {
                return false;
            }
            std::optional<std::string> password = options_.AskPassword();
            if (!password) {
                return false;
            }
            options_.Password = std::move(password);
            keyIndex_ = 0;
        }
    }
    if (ListWith(true, entries, reason)) {
        return true;
    }
    // A server without MLSD refuses it with a 500-class reply: its LIST then.
    if (failure_ != Failure::Other || state_->lastReply.empty() ||
        state_->lastReply.front() != '5') {
        return false;
    }
    std::string listReason;
    if (ListWith(false, entries, listReason)) {
        return true;
    }
    // The LIST attempt's reason replaces MLSD's, as it describes the last request made.
    reason = listReason;
    return false;
}

// With a limit, offset 100 and limit 50 ask for the range "100-149". Without one, the transfer
// resumes at offset and runs to the end of the file.
bool CurlSource::Read(const std::string& name, std::uint64_t offset, std::uint64_t limit,
                      const Sink& sink, std::string& reason) {
    CURL* curl = state_->curl;
    state_->sink = &sink;
    state_->limit = limit;
    const std::string url = options_.Url.CurlUrl(name);
    std::string range;
    if (curl != nullptr) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        if (limit != 0) {
            range = std::to_string(offset) + "-" + std::to_string(offset + limit - 1);
            curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{0});
            curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        } else {
            curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
            curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
        }
    }
    const bool read = Perform(reason);
    // The sink is the caller's object, so the pointer is cleared before it can outlive the call,
    // and a later List collects into listing again.
    state_->sink = nullptr;
    if (curl != nullptr) {
        curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{0});
    }
    if (!read && failure_ == Failure::None) {
        // Ended by the sink: complete when it had all it asked for.
        if (limit != 0 && state_->received >= limit) {
            return true;
        }
        reason = stop_.StopRequested() ? "stopped" : "ended early";
        return false;
    }
    return read;
}

} // namespace tovra::remote
