#pragma once
// Which proxy carries a request of HttpClient's (app/net only).
//
// Read from the environment as libcurl reads it: for http the variable http_proxy (never
// HTTP_PROXY, which a web server's CGI sets from a request's Proxy header), for https https_proxy
// or else HTTPS_PROXY, and then all_proxy or else ALL_PROXY; a variable set to nothing counts as
// not set. no_proxy (or else NO_PROXY) exempts hosts: "*" every host, a name itself and the names
// under it (a leading dot and a trailing one ignored), an address or a network of them
// ("10.0.0.0/8", "[fe80::]/10" written without brackets). Kestro departs from libcurl twice, each
// time towards a request that stays off the proxy: an IPv6 host is exempted by its address and
// network, as no_proxy's entries are meant (libcurl 7.88 compares it with each entry as a name,
// so no network exempts it); and a host that names this machine's loopback, however it is
// spelled, is never proxied: what goes to it (a local server's token, over plain http) never
// leaves the machine.
//
// HttpClient hands libcurl this choice and keeps libcurl from reading the environment itself, so
// that what Kestro knows of a request's proxy is what happened to it: a proxy that refuses the
// connection, or asks Kestro to sign in, is told as the proxy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::ProxyChoice {

// Whether `host` (as libcurl reads it from the request's URL: IPv6 in brackets) names this
// machine's loopback as libcurl and the resolver read it, without a look-up: "localhost" and
// every name under it (libcurl answers those itself), each also as an absolute name with its
// trailing dot; 127.0.0.0/8 and 0.0.0.0 in every notation the resolver reads (127.1, 2130706433,
// 0x7f.1, 0177.0.0.1), also with a trailing dot; ::1, :: and the IPv4-mapped forms of the above.
bool namesLoopback(std::string_view host);

struct Proxy {
  std::string address;   // its URL, as the environment names it
  std::string variable;  // the variable that names it ("https_proxy")
  friend bool operator==(const Proxy&, const Proxy&) = default;
};

// How a request to `url` (as libcurl is given it, whose scheme and host are read as libcurl reads
// them) goes. Both of HttpClient's loopback rules stand on `loopback`: such a request is never
// proxied, and it is the only one that may carry a credential over plain http.
struct Route {
  bool loopback = false;       // its host names loopback (namesLoopback)
  std::optional<Proxy> proxy;  // none: it goes directly
};
Route routeFor(std::string_view url);

// Whether libcurl can read `proxy` as a proxy's address (its scheme guessed when it names none).
// A user name or password with an @, /, #, ? or space of its own that is not percent-encoded
// cannot be read.
bool readable(std::string_view proxy);

// Whether `proxy` speaks HTTP (http or https, or no scheme at all), not SOCKS: a plain http request
// then goes to the proxy whole, and an https request's tunnel is the proxy's until it answers.
bool speaksHttp(std::string_view proxy);

// How a sentence names a proxy: its host and, when named, its port ("proxy.example:3128"), never
// its user name or password.
std::string nameOf(std::string_view proxy);

// The user name and password a proxy's URL carries, to mask wherever libcurl's words are quoted.
std::vector<std::string> secretsOf(std::string_view proxy);

}  // namespace kestro::ProxyChoice
