/*
 * Sends the web admin's HTTP requests with libcurl and checks their replies. ParseWebAdminUrl
 * turns the given address into a base URL, and EncodeForm builds POST bodies. WebAdminClient::Send
 * runs each attempt on a fresh easy handle, collecting the body through OnBody under a size cap
 * and the headers through OnHeader, which also reads the engine build from the Server header.
 * Every outcome that is not a whole 200 reply becomes a WebAdminError whose message names the page
 * and the shown address. curl's global setup runs once, before the parser or any client makes a
 * handle or URL.
 */
#include "server/WebAdminClient.h"

#include "server/WebAdminText.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tovra {

namespace {

void InitCurlOnce() {
    static std::once_flag once;
    // call_once lets the parser and every client constructor call this without repeating curl's
    // global setup.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies one part of a parsed URL and frees curl's copy. A part the URL lacks, or any error, gives
// nothing, and callers use that to test whether a part is present.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    curl_free(value);
    return text;
}

// ASCII-only case folding, so header names match in any case; bytes outside A to Z are compared
// unchanged.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Only letters, digits, '_' and '-', so a page appended to the base cannot add a path, query or
// host.
bool IsPageName(std::string_view page) {
    return !page.empty() && std::all_of(page.begin(), page.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// What a transfer collects.
struct Transfer {
    // The body's cap, copied from the client's limits.
    std::size_t maxBytes = 0;
    // Set when the cap stops the transfer, so Send reports TooLarge rather than curl's write
    // error.
    bool tooLarge = false;
    // The reply being filled by both callbacks.
    HttpReply* reply = nullptr;
};

// A chunk that would push the body past maxBytes is refused whole: with a 4 MiB cap and 10 bytes
// short of it held, a 100-byte chunk ends the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->reply->Body.size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0; // ends the transfer
    }
    transfer->reply->Body.append(data, bytes);
    return bytes;
}

// Leading blanks are spaces and tabs; trailing ones also include CR and LF, since header lines
// arrive with their line end.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Called once per header line; it always returns the full count, so no header ever stops the
// transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<Transfer*>(user)->reply;
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new reply (after a redirect or an interim one): its own headers only.
        reply->ContentType.clear();
        reply->Location.clear();
        reply->ServerVersion.reset();
        return bytes;
    }
    // Lines without a colon, such as the blank line ending the headers, are skipped.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return bytes;
    }
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Type")) {
        // Values are cut to 200 and 2000 characters, so an overlong header cannot grow the reply
        // without bound.
        reply->ContentType = std::string(value.substr(0, 200));
    } else if (EqualsNoCase(name, "Location")) {
        reply->Location = std::string(value.substr(0, 2000));
    } else if (EqualsNoCase(name, "Server")) {
        // A Server header that is not the game's sets ServerVersion to nothing.
        reply->ServerVersion = UWebServerVersion(value);
    }
    return bytes;
}

// 10000 gives "10 s", and 2500 gives "2500 ms".
std::string Seconds(long ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// A Location header as a whole address, resolved against the page asked for.
std::optional<std::string> ResolvedLocation(const std::string& requestUrl,
                                            const std::string& location) {
    // The Location is set over the requested URL, so curl resolves a relative one against it,
    // keeping the scheme and host of the page asked for.
    UrlHandle url(curl_url());
    if (!url || location.empty() ||
        curl_url_set(url.get(), CURLUPART_URL, requestUrl.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    return UrlPart(url.get(), CURLUPART_URL);
}

} // namespace

std::optional<WebAdminUrl> ParseWebAdminUrl(std::string_view text, std::string& error) {
    InitCurlOnce();
    UrlHandle url(curl_url());
    // Whitespace anywhere is refused before curl parses the text, which needs a terminated string.
    const std::string input(text);
    if (!url || input.find_first_of(" \t\r\n") != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) {
        error = "not a web address: " + ShownText(text, 200);
        return std::nullopt;
    }
    const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME).value_or("");
    if (scheme != "http" && scheme != "https") {
        error = "the web admin's address must start with http://";
        return std::nullopt;
    }
    // Any password part curl reports refuses the address, whatever it holds.
    if (UrlPart(url.get(), CURLUPART_PASSWORD)) {
        error = "a password in the address is refused: give it through ~/.netrc, "
                "TOVRA_PASSWORD or the prompt";
        return std::nullopt;
    }
    if (UrlPart(url.get(), CURLUPART_QUERY) || UrlPart(url.get(), CURLUPART_FRAGMENT)) {
        error = "the web admin's address has no query or fragment: " + ShownText(text, 200);
        return std::nullopt;
    }
    const std::string host = UrlPart(url.get(), CURLUPART_HOST).value_or("");
    if (host.empty()) {
        error = "the web admin's address names no host";
        return std::nullopt;
    }
    WebAdminUrl result;
    result.User = UrlPart(url.get(), CURLUPART_USER).value_or("");
    // A missing path or "/" becomes "/ServerAdmin/"; any other path gets a final "/" so page names
    // can be appended, so "/admin" gives "/admin/".
    std::string path = UrlPart(url.get(), CURLUPART_PATH).value_or("/");
    if (path.empty() || path == "/") {
        path = "/ServerAdmin/";
    } else if (path.back() != '/') {
        path += '/';
    }
    // The port appears only when the address gives one; the user is kept out of Base and Shown.
    const std::optional<std::string> port = UrlPart(url.get(), CURLUPART_PORT);
    result.Base = scheme + "://" + host + (port ? ":" + *port : "") + path;
    result.Shown = result.Base;
    return result;
}

std::optional<std::string> EncodeForm(const FormFields& fields) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [name, value] = fields[i];
        if (name.empty()) {
            return std::nullopt;
        }
        // Each name is compared with every earlier one; the first empty or repeated name gives
        // nothing.
        for (std::size_t j = 0; j < i; ++j) {
            if (fields[j].first == name) {
                return std::nullopt;
            }
        }
        if (!body.empty()) {
            body += '&';
        }
        bool ok = true;
        // Any byte below 0x20 or above 0x7E clears ok, and the field is checked once both name and
        // value are written.
        const auto append = [&body, &ok](std::string_view text) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (const char c : text) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte > 0x7E) {
                    ok = false;
                } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
                    body += c;
                } else {
                    // Any other printable byte becomes % and two uppercase hex digits, so a space
                    // gives %20 and "=" gives %3D.
                    body += '%';
                    body += kHex[byte >> 4];
                    body += kHex[byte & 15];
                }
            }
        };
        append(name);
        body += '=';
        append(value);
        if (!ok) {
            return std::nullopt;
        }
    }
    return body;
}

std::optional<int> UWebServerVersion(std::string_view serverHeader) {
    constexpr std::string_view kPrefix = "UnrealEngine UWeb Web Server Build ";
    serverHeader = TrimBlanks(serverHeader);
    if (!serverHeader.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const std::string_view digits = serverHeader.substr(kPrefix.size());
    // The build must be one to six digits after the exact prefix, so stoi cannot overflow: "Build
    // 469" gives 469, and "Build 4x" gives nothing.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoi(std::string(digits));
}

WebAdminClient::WebAdminClient(WebAdminUrl url, WebAdminCredentials credentials,
                               WebAdminLimits limits)
    : url_(std::move(url)), credentials_(std::move(credentials)), limits_(limits) {
    // curl's global setup is made sure of even when no address was parsed first.
    InitCurlOnce();
}

// The password's bytes are overwritten with zeros before the string is freed.
WebAdminClient::~WebAdminClient() {
    // The password goes with the client.
    std::fill(credentials_.Password.begin(), credentials_.Password.end(), '\0');
}

WebAdminError WebAdminClient::Get(std::string_view page, HttpReply& reply) {
    return Send(page, nullptr, reply);
}

WebAdminError WebAdminClient::Post(std::string_view page, const FormFields& fields,
                                   HttpReply& reply) {
    // The form is encoded before anything is sent, so a bad form is refused without a request.
    const std::optional<std::string> body = EncodeForm(fields);
    if (!body) {
        return {WebAdminFailure::Refused,
                std::string(page) + ": the form cannot be sent as the game reads it (a name "
                                    "given twice, or not plain ASCII)"};
    }
    return Send(page, &*body, reply);
}

WebAdminError WebAdminClient::Send(std::string_view page, const std::string* body,
                                   HttpReply& reply) {
    // The page is checked first, so a bad name never reaches curl.
    if (!IsPageName(page)) {
        return {WebAdminFailure::Refused, "not a page of the web admin: " + ShownText(page, 80)};
    }
    // asked is the full page address the redirect check compares against; where, built from Shown,
    // begins every message and holds no user or password.
    const std::string asked = url_.Base + std::string(page);
    const std::string where = std::string(page) + " at " + url_.Shown;
    std::string target = asked;

    // Two attempts: the second runs only after a redirect to the same page, and a redirect on the
    // second attempt is reported as not followed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // reply is reset on each attempt, so nothing from a redirect reply stays in the final one.
        reply = HttpReply{};
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
        if (!curl) {
            return {WebAdminFailure::Connect, where + ": the HTTP library could not start"};
        }
        CURL* handle = curl.get();
        // transfer lives in this frame and is handed to both callbacks, which run only inside
        // curl_easy_perform.
        Transfer transfer{limits_.MaxReplyBytes, false, &reply};
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // curl never follows redirects itself; they are checked below.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its time-outs.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // One request per connection, as the game serves them.
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        // Basic authentication only, so the credentials go with the first request rather than
        // after a challenge.
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(handle, CURLOPT_USERNAME, credentials_.User.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, credentials_.Password.c_str());
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits_.ConnectMs);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits_.TotalMs);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "tovra");
        // Straight to the server: the password goes to no proxy the environment names.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        curl_slist* headers = nullptr;
        if (body != nullptr) {
            // The body is sent at once, without waiting for a "100 Continue" the game
            // never sends; curl's Content-Type is the game's exactly, without a charset.
            headers = curl_slist_append(headers, "Expect:");
            headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        }
        const CURLcode code = curl_easy_perform(handle);
        // The header list is freed as soon as the transfer ends; for a GET it is null.
        curl_slist_free_all(headers);
        // The status is read even after a failed transfer; it stays 0 when no status line came.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.Status);
        // The client's version changes only when this reply named one, so a reply without the
        // header keeps the last known version.
        if (reply.ServerVersion) {
            serverVersion_ = reply.ServerVersion;
        }

        // Checked before curl's code, because refusing a chunk makes curl report a write error;
        // the limit is shown in KiB, so 4 MiB reads 4096 KiB.
        if (transfer.tooLarge) {
            return {WebAdminFailure::TooLarge, where + ": the reply is larger than " +
                                                   std::to_string(limits_.MaxReplyBytes >> 10) +
                                                   " KiB: not the web admin"};
        }
        if (code == CURLE_OPERATION_TIMEDOUT) {
            curl_off_t connected = 0;
            // A zero connect time means no connection was made, so the message names the connect
            // limit; otherwise it names the total one.
            curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
            return {WebAdminFailure::TimedOut,
                    where + (connected == 0
                                 ? ": timed out: no connection within " + Seconds(limits_.ConnectMs)
                                 : ": timed out: the server did not answer within " +
                                       Seconds(limits_.TotalMs))};
        }
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
            code == CURLE_COULDNT_RESOLVE_PROXY) {
            return {WebAdminFailure::Connect,
                    where + ": cannot connect (" + ShownText(errorText, 200) + ")"};
        }
        if (code != CURLE_OK) {
            return {
                WebAdminFailure::Http,
                where + ": the transfer failed (" +
                    ShownText(errorText[0] != '\0' ? errorText : curl_easy_strerror(code), 200) +
                    ")"};
        }
        // Checked only after a transfer that succeeded, so Unauthorized means the server itself
        // answered 401.
        if (reply.Status == 401) {
            return {WebAdminFailure::Unauthorized,
                    where + ": wrong user or password (the server answered 401)"};
        }
        if (reply.Status == 302 || reply.Status == 301 || reply.Status == 303 ||
            reply.Status == 307) {
            // The game sends "/ServerAdmin" on to "/ServerAdmin/": the same page on the
            // same server. Anywhere else is not followed.
            const std::optional<std::string> location = ResolvedLocation(target, reply.Location);
            // Followed only on the first attempt, and only to the page asked for or to it with a
            // final "/", such as ".../current_players/" after ".../current_players".
            if (attempt == 0 && location && (*location == asked || *location == asked + "/")) {
                target = *location;
                continue;
            }
            return {WebAdminFailure::Http, where + ": the server sent elsewhere (" +
                                               std::to_string(reply.Status) + " to " +
                                               ShownText(reply.Location, 200) + "): not followed"};
        }
        if (reply.Status != 200) {
            return {WebAdminFailure::Http,
                    where + ": the server answered " + std::to_string(reply.Status)};
        }
        return {};
    }
    return {WebAdminFailure::Http, where + ": redirected again: not followed"};
}

} // namespace tovra
