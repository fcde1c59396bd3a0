// The HTTP side of the game server's web admin (the engine's own small web server):
// plain HTTP with Basic authentication, one request per connection, each reply read to
// the connection's end (it sends no Content-Length), bounded in size and time.
//
// The credentials are held only by the client that sends them; no message, error or
// result of this folder ever holds the password.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

// What went wrong, for a front end that reacts to the kind (a time-out is retried by the
// watch, a wrong password is not).
enum class WebAdminFailure {
    None,
    BadUrl,       // the address given cannot be used
    Connect,      // no connection (refused, unknown host, unreachable)
    TimedOut,     // the server did not answer in time
    Unauthorized, // 401: wrong user or password
    Http,         // another status, a redirect not followed, a broken transfer
    TooLarge,     // the reply grew past the limit
    Page,         // the page is not the one asked for, or cannot be read whole
    Refused,      // this program refused to send the request (a check failed first)
    NotTaken,     // the server answered, but did not do what was asked
};

struct WebAdminError {
    WebAdminFailure Kind = WebAdminFailure::None;
    std::string Message;

    explicit operator bool() const { return Kind != WebAdminFailure::None; }
};

// Where the web admin is: "http://HOST:PORT/ServerAdmin/" and the user it names.
struct WebAdminUrl {
    std::string Base;  // scheme, host, port and path ending in "/", without a user
    std::string User;  // the user given in the address, if any
    std::string Shown; // the address as messages show it (no user)
};

// Reads a web admin address: http (or https, behind a proxy) with a host, an optional
// port and user, and a path (none, or "/", stands for "/ServerAdmin/"; a path gets its
// final "/"). A password in the address, a query or a fragment is refused: the password
// comes from the user's netrc, the environment or a prompt, never from a command line.
std::optional<WebAdminUrl> ParseWebAdminUrl(std::string_view text, std::string& error);

struct WebAdminCredentials {
    std::string User;
    std::string Password;
};

struct WebAdminLimits {
    long ConnectMs = 10000;
    long TotalMs = 20000; // the game itself gives up on a request after 30 s
    std::size_t MaxReplyBytes = 4u << 20;
};

struct HttpReply {
    long Status = 0;
    std::string Body;
    std::string ContentType;          // the header's value, as sent
    std::optional<int> ServerVersion; // from "Server: UnrealEngine UWeb Web Server Build N"
    std::string Location;             // of a redirect
};

// The form fields of a request: each name once, in its exact case.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The body of a form as the game decodes it: name=value joined by "&", every byte but
// letters, digits and "-_.~" written as %XX (a space too: the game reads "+" as one, but
// %20 says the same to any reader). Nothing when a name is empty or given twice, or a
// name or value holds a byte outside printable ASCII.
std::optional<std::string> EncodeForm(const FormFields& fields);

// The engine's version from its Server header, when it is the game's web server.
std::optional<int> UWebServerVersion(std::string_view serverHeader);

class WebAdminClient {
  public:
    WebAdminClient(WebAdminUrl url, WebAdminCredentials credentials, WebAdminLimits limits = {});
    ~WebAdminClient();
    WebAdminClient(const WebAdminClient&) = delete;
    WebAdminClient& operator=(const WebAdminClient&) = delete;

    const WebAdminUrl& Url() const { return url_; }

    // GET of a page of the web admin ("current_players"), or a POST of the form to it.
    // An error (of any kind but None) when no whole 200 reply came; a redirect is
    // followed once, and only to the same page.
    WebAdminError Get(std::string_view page, HttpReply& reply);
    WebAdminError Post(std::string_view page, const FormFields& fields, HttpReply& reply);

    // The server's version as its last reply said it.
    std::optional<int> ServerVersion() const { return serverVersion_; }

  private:
    WebAdminError Send(std::string_view page, const std::string* body, HttpReply& reply);

    WebAdminUrl url_;
    WebAdminCredentials credentials_;
    WebAdminLimits limits_;
    std::optional<int> serverVersion_;
};

} // namespace tovra
