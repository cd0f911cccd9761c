#include "app/net/proxy_choice.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/scoped_env.h"

namespace kestro {

namespace ProxyChoice {
void PrintTo(const Proxy& proxy, std::ostream* out) { *out << proxy.variable << "=" << proxy.address; }
}  // namespace ProxyChoice

namespace {

const char* const kLoopbackSpellings[] = {
    "localhost",     "LOCALHOST",         "localhost.",         "foo.localhost",    "a.b.LocalHost.",
    "127.0.0.1",     "127.255.255.254",   "127.1",              "127.0.1",          "2130706433",
    "0x7f.1",        "0x7f000001",        "0177.0.0.1",         "127.000.000.001",  "127.0.0.1.",
    "0.0.0.0",       "0",                 "0.0.0.0.",           "[::1]",            "::1",
    "[0:0:0:0:0:0:0:1]", "[::]",          "[::ffff:127.0.0.1]", "[::ffff:7f00:1]",  "[::FFFF:127.9.8.7]",
    "[::ffff:0.0.0.0]"};
const char* const kOtherSpellings[] = {
    "",           "example.com", "localhost.example.com", "localhostx",        "xlocalhost",        "localhost..",
    "xn--localhost", "10.0.0.1", "128.0.0.1",             "0.0.0.1",           "126.255.255.255",   "127.0.0.1.example",
    "127.0.0.1 ", "[::2]",       "[fe80::1]",             "[::127.0.0.1]",     "[::ffff:10.0.0.1]", "[64:ff9b::7f00:1]"};

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the proxy variables to `values` (by name) and takes every other one away, for as long as
// it lives.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* variable : kProxyVariables) {
      const auto value = values.find(variable);
      const char* set = value == values.end() ? nullptr : value->second.c_str();
      set_.push_back(std::make_unique<testing::ScopedEnv>(variable, set));
    }
  }

 private:
  std::vector<std::unique_ptr<testing::ScopedEnv>> set_;
};

// A host names loopback as libcurl and the resolver read it, not by a list of its spellings.
TEST(ProxyChoice, ReadsEverySpellingOfLoopback) {
  for (const char* host : kLoopbackSpellings) EXPECT_TRUE(ProxyChoice::namesLoopback(host)) << host;
  for (const char* host : kOtherSpellings) EXPECT_FALSE(ProxyChoice::namesLoopback(host)) << host;
}

// A listening socket on 127.0.0.1 that takes the connections made to it and closes them: one
// that a test stands in place of a proxy or a server, to see which of them a client goes to.
class Listener {
 public:
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no listening socket on 127.0.0.1";
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether a connection had come; it is closed at once.
  bool tookOne() {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    ::close(connection);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A connection to anywhere but 127.0.0.1 is never made.
curl_socket_t openOnlyToLoopback(void*, curlsocktype, curl_sockaddr* address) {
  const auto* inet = reinterpret_cast<const sockaddr_in*>(&address->addr);
  if (address->family != AF_INET || inet->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

// Where libcurl itself, reading the environment as it does, sends a request to `url`: the index
// of the listener among `proxies` that it connects to, or none when it connects to `direct`
// (where every connection of its own is sent, whatever the URL's host), or -1 when it connects to
// neither.
std::optional<int> libcurlsChoice(const std::string& url, std::vector<std::unique_ptr<Listener>>& proxies,
                                  Listener& direct) {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  const std::string connectTo = "::" + direct.address();
  curl_slist* connectToList = curl_slist_append(nullptr, connectTo.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectToList);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openOnlyToLoopback);
  curl_multi_add_handle(multi, easy);
  std::optional<int> through = -1;
  std::vector<curl_waitfd> listening;
  for (const auto& proxy : proxies) listening.push_back({proxy->fd(), CURL_WAIT_POLLIN, 0});
  listening.push_back({direct.fd(), CURL_WAIT_POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int running = 1; running > 0 && std::chrono::steady_clock::now() < deadline;) {
    curl_multi_perform(multi, &running);
    for (std::size_t i = 0; i < proxies.size(); ++i)
      if (proxies[i]->tookOne()) through = static_cast<int>(i);
    if (direct.tookOne()) through = std::nullopt;
    curl_multi_poll(multi, listening.data(), static_cast<unsigned>(listening.size()), 10, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(connectToList);
  return through;
}

// The proxy a request gets, from the environment as libcurl reads it, and libcurl itself agrees:
// with the same environment (each proxy it names a listener of the test's own), libcurl connects
// to that proxy, or directly. Where Kestro reads it otherwise, the case says why.
TEST(ProxyChoice, TakesTheProxyFromTheEnvironmentAsLibcurlDoes) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* url;
    std::optional<ProxyChoice::Proxy> proxy;
    const char* kestrosOwn = nullptr;  // why libcurl goes elsewhere
  };
  const char* const loopback = "loopback is never proxied: libcurl sends it to the proxy";
  const std::vector<Case> cases = {
      {"none", {}, "http://example.com/", std::nullopt},
      {"http's own", {{"http_proxy", "http://p:1"}}, "http://example.com/", {{"http://p:1", "http_proxy"}}},
      {"never HTTP_PROXY", {{"HTTP_PROXY", "http://p:1"}}, "http://example.com/", std::nullopt},
      {"not https's", {{"http_proxy", "http://p:1"}}, "https://example.com/", std::nullopt},
      {"https's own", {{"https_proxy", "http://p:2"}}, "https://example.com/", {{"http://p:2", "https_proxy"}}},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:2"}}, "https://example.com/", {{"http://p:2", "HTTPS_PROXY"}}},
      {"lower case first", {{"https_proxy", "http://p:2"}, {"HTTPS_PROXY", "http://q:2"}}, "https://example.com/",
       {{"http://p:2", "https_proxy"}}},
      {"all_proxy", {{"all_proxy", "socks5h://p:3"}}, "https://example.com/", {{"socks5h://p:3", "all_proxy"}}},
      {"ALL_PROXY", {{"ALL_PROXY", "http://p:3"}}, "http://example.com/", {{"http://p:3", "ALL_PROXY"}}},
      {"the scheme's before all_proxy", {{"http_proxy", "http://p:1"}, {"all_proxy", "http://q:3"}},
       "http://example.com/", {{"http://p:1", "http_proxy"}}},
      // A variable set to nothing is not set.
      {"an empty http_proxy", {{"http_proxy", ""}, {"all_proxy", "http://q:3"}}, "http://example.com/",
       {{"http://q:3", "all_proxy"}}},
      {"an empty https_proxy", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://q:2"}}, "https://example.com/",
       {{"http://q:2", "HTTPS_PROXY"}}},
      {"an empty all_proxy", {{"all_proxy", ""}, {"ALL_PROXY", "http://q:3"}}, "https://example.com/",
       {{"http://q:3", "ALL_PROXY"}}},
      {"only empty ones", {{"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", ""}},
       "https://example.com/", std::nullopt},
      {"an empty no_proxy", {{"http_proxy", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", ".corp.example"}},
       "http://intranet.corp.example/", std::nullopt},
      {"an empty no_proxy alone", {{"http_proxy", "http://p:1"}, {"no_proxy", ""}}, "http://example.com/",
       {{"http://p:1", "http_proxy"}}},
      {"loopback", {{"http_proxy", "http://p:1"}}, "http://localhost.:8080/", std::nullopt, loopback},
      {"loopback by number", {{"http_proxy", "http://p:1"}}, "http://2130706433/", std::nullopt, loopback},
      {"loopback in IPv6", {{"http_proxy", "http://p:1"}}, "http://[::ffff:127.0.0.1]:9/", std::nullopt, loopback},
      {"no_proxy *", {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, "http://example.com/", std::nullopt},
      {"no_proxy the host", {{"http_proxy", "http://p:1"}, {"no_proxy", "other.org, Example.COM"}},
       "http://example.com/", std::nullopt},
      {"no_proxy a domain", {{"http_proxy", "http://p:1"}, {"no_proxy", ".example.com."}}, "http://api.example.com/",
       std::nullopt},
      {"no_proxy not a suffix", {{"http_proxy", "http://p:1"}, {"no_proxy", "ample.com"}}, "http://example.com/",
       {{"http://p:1", "http_proxy"}}},
      {"NO_PROXY", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "example.com"}}, "http://example.com/", std::nullopt},
      {"no_proxy before NO_PROXY", {{"http_proxy", "http://p:1"}, {"no_proxy", "other.org"}, {"NO_PROXY", "example.com"}},
       "http://example.com/", {{"http://p:1", "http_proxy"}}},
      {"no_proxy a network", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://10.1.2.3/", std::nullopt},
      {"no_proxy another network", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://11.1.2.3/",
       {{"http://p:1", "http_proxy"}}},
      {"no_proxy an IPv6 address", {{"http_proxy", "http://p:1"}, {"no_proxy", "fd12::1"}}, "http://[fd12::1]/",
       std::nullopt},
      {"no_proxy an IPv6 network", {{"http_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}}, "http://[fd12::1]/",
       std::nullopt,
       "an IPv6 host is exempted by its network, as no_proxy's networks are meant: libcurl (7.88) compares it with "
       "each entry as a name, and sends it to the proxy"},
  };
  for (const Case& c : cases) {
    {
      const ProxyEnvironment environment(c.environment);
      EXPECT_EQ(ProxyChoice::routeFor(c.url).proxy, c.proxy) << c.what;
    }
    if (c.kestrosOwn) continue;
    // The same environment with a listener of the test's in place of each proxy it names.
    Listener direct;
    std::vector<std::unique_ptr<Listener>> proxies;
    std::vector<std::string> addresses;  // each listener's, in place of the proxy's
    std::map<std::string, std::string> environment = c.environment;
    for (auto& [name, value] : environment) {
      if (value.empty() || name == "no_proxy" || name == "NO_PROXY") continue;
      const std::string scheme = value.substr(0, value.find("://") + 3);
      proxies.push_back(std::make_unique<Listener>());
      value = addresses.emplace_back(scheme + proxies.back()->address());
    }
    const ProxyEnvironment substituted(environment);
    const std::optional<ProxyChoice::Proxy> chosen = ProxyChoice::routeFor(c.url).proxy;
    const std::optional<int> libcurls = libcurlsChoice(c.url, proxies, direct);
    ASSERT_NE(libcurls, std::optional<int>(-1)) << c.what << ": libcurl connected to no listener";
    EXPECT_EQ(chosen.has_value(), libcurls.has_value()) << c.what;
    if (chosen && libcurls) EXPECT_EQ(chosen->address, addresses[static_cast<std::size_t>(*libcurls)]) << c.what;
  }
}

// The credential rule and the proxy rule read a host alike: over plain http a credential goes
// to exactly the hosts that are never proxied, however loopback is spelled.
TEST(ProxyChoice, TheCredentialAndProxyRulesAgreeOnEverySpelling) {
  testing::ensureCoreApplication();
  const ProxyEnvironment environment(std::map<std::string, std::string>{{"http_proxy", "http://proxy.invalid:3128"}});
  HttpClient client;
  std::vector<const char*> hosts(std::begin(kLoopbackSpellings), std::end(kLoopbackSpellings));
  hosts.insert(hosts.end(), std::begin(kOtherSpellings), std::end(kOtherSpellings));
  for (const char* host : hosts) {
    const QUrl url(QString::fromStdString("http://" + std::string(host) + ":8080/mcp"));
    if (!url.isValid() || url.host().isEmpty()) continue;  // refused as no address at all
    // The address as HttpClient hands it to libcurl.
    const QByteArray sent = url.toEncoded(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    const bool proxied = ProxyChoice::routeFor(std::string_view(sent.constData(), sent.size())).proxy.has_value();
    // Judged before anything is sent: the stream is let go unsent.
    const auto stream = client.open({.url = url, .headers = {{"Authorization", "Bearer local-token"}}});
    const bool refused = stream->response().error.kind == HttpErrorKind::insecureCredentials;
    EXPECT_EQ(refused, proxied) << host;
  }
}

// A proxy is named by its host and port, never by what else its address carries; an address
// libcurl cannot read (a password's own @, /, #, ? or space not percent-encoded) is told apart.
TEST(ProxyChoice, NamesAProxyWithoutItsPassword) {
  EXPECT_EQ(ProxyChoice::nameOf("http://someone:pass%40word@proxy.example:3128/"), "proxy.example:3128");
  EXPECT_EQ(ProxyChoice::nameOf("proxy.example"), "proxy.example");
  EXPECT_EQ(ProxyChoice::nameOf("socks5h://[::1]:1080"), "[::1]:1080");
  EXPECT_EQ(ProxyChoice::secretsOf("http://someone:pass%40word@proxy.example:3128/"),
            (std::vector<std::string>{"someone", "pass%40word", "pass@word"}));
  EXPECT_EQ(ProxyChoice::secretsOf("http://proxy.example:3128"), std::vector<std::string>{});
  for (const char* readable : {"http://someone:pass%40word@proxy.example:3128/", "proxy.example", "proxy.example:3128",
                               "socks5h://[::1]:1080", "https://proxy.example"})
    EXPECT_TRUE(ProxyChoice::readable(readable)) << readable;
  for (const char* unreadable :
       {"http://someone:pass@word@proxy.example:3128", "http://someone:pa/ss@proxy.example:3128",
        "http://someone:pa#ss@proxy.example:3128", "http://someone:pa?ss@proxy.example:3128",
        "http://someone:pa ss@proxy.example:3128", "http://"})
    EXPECT_FALSE(ProxyChoice::readable(unreadable)) << unreadable;
  for (const auto& [proxy, http] : std::vector<std::pair<const char*, bool>>{{"http://p:1", true},
                                                                            {"HTTPS://p:1", true},
                                                                            {"p:1", true},
                                                                            {"socks5h://p:1", false},
                                                                            {"socks4://p:1", false}})
    EXPECT_EQ(ProxyChoice::speaksHttp(proxy), http) << proxy;
}

}  // namespace
}  // namespace kestro
