#include "app/net/proxy_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/scoped_env.h"

namespace kestro {
namespace {

// A host names loopback as libcurl and the resolver read it, not by a list of its spellings.
TEST(ProxyChoice, ReadsEverySpellingOfLoopback) {
  for (const char* host : {"localhost", "LOCALHOST", "localhost.", "foo.localhost", "a.b.LocalHost.", "127.0.0.1",
                           "127.255.255.254", "127.1", "127.0.1", "2130706433", "0x7f.1", "0x7f000001", "0177.0.0.1",
                           "127.000.000.001", "127.0.0.1.", "0.0.0.0", "0", "0.0.0.0.", "[::1]", "::1",
                           "[0:0:0:0:0:0:0:1]", "[::]", "[::ffff:127.0.0.1]", "[::ffff:7f00:1]", "[::FFFF:127.9.8.7]",
                           "[::ffff:0.0.0.0]"})
    EXPECT_TRUE(ProxyChoice::namesLoopback(host)) << host;
  for (const char* host : {"", "example.com", "localhost.example.com", "localhostx", "xlocalhost", "localhost..",
                           "xn--localhost", "10.0.0.1", "128.0.0.1", "0.0.0.1", "126.255.255.255", "127.0.0.1.example",
                           "127.0.0.1 ", "[::2]", "[fe80::1]", "[::127.0.0.1]", "[::ffff:10.0.0.1]", "[64:ff9b::7f00:1]"})
    EXPECT_FALSE(ProxyChoice::namesLoopback(host)) << host;
}

// The proxy a request gets, from the environment as libcurl reads it.
TEST(ProxyChoice, TakesTheProxyFromTheEnvironmentAsLibcurlDoes) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* url;
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases = {
      {"none", {}, "http://example.com/", std::nullopt},
      {"http's own", {{"http_proxy", "http://p:1"}}, "http://example.com/", "http://p:1"},
      {"never HTTP_PROXY", {{"HTTP_PROXY", "http://p:1"}}, "http://example.com/", std::nullopt},
      {"not https's", {{"http_proxy", "http://p:1"}}, "https://example.com/", std::nullopt},
      {"https's own", {{"https_proxy", "http://p:2"}}, "https://example.com/", "http://p:2"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:2"}}, "https://example.com/", "http://p:2"},
      {"lower case first", {{"https_proxy", "http://p:2"}, {"HTTPS_PROXY", "http://q:2"}}, "https://example.com/",
       "http://p:2"},
      {"all_proxy", {{"all_proxy", "socks5h://p:3"}}, "https://example.com/", "socks5h://p:3"},
      {"ALL_PROXY", {{"ALL_PROXY", "http://p:3"}}, "http://example.com/", "http://p:3"},
      {"the scheme's before all_proxy", {{"http_proxy", "http://p:1"}, {"all_proxy", "http://q:3"}},
       "http://example.com/", "http://p:1"},
      {"an empty one ends the search", {{"http_proxy", ""}, {"all_proxy", "http://q:3"}}, "http://example.com/",
       std::nullopt},
      {"loopback", {{"http_proxy", "http://p:1"}}, "http://localhost.:8080/", std::nullopt},
      {"loopback by number", {{"http_proxy", "http://p:1"}}, "http://2130706433/", std::nullopt},
      {"loopback in IPv6", {{"http_proxy", "http://p:1"}}, "http://[::ffff:127.0.0.1]:9/", std::nullopt},
      {"no_proxy *", {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, "http://example.com/", std::nullopt},
      {"no_proxy the host", {{"http_proxy", "http://p:1"}, {"no_proxy", "other.org, Example.COM"}},
       "http://example.com/", std::nullopt},
      {"no_proxy a domain", {{"http_proxy", "http://p:1"}, {"no_proxy", ".example.com."}}, "http://api.example.com/",
       std::nullopt},
      {"no_proxy not a suffix", {{"http_proxy", "http://p:1"}, {"no_proxy", "ample.com"}}, "http://example.com/",
       "http://p:1"},
      {"NO_PROXY", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "example.com"}}, "http://example.com/", std::nullopt},
      {"no_proxy before NO_PROXY", {{"http_proxy", "http://p:1"}, {"no_proxy", "other.org"}, {"NO_PROXY", "example.com"}},
       "http://example.com/", "http://p:1"},
      {"no_proxy a network", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://10.1.2.3/", std::nullopt},
      {"no_proxy another network", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://11.1.2.3/",
       "http://p:1"},
      {"no_proxy an IPv6 network", {{"http_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}}, "http://[fd12::1]/",
       std::nullopt},
  };
  const char* const variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                   "ALL_PROXY",  "no_proxy",   "NO_PROXY"};
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<testing::ScopedEnv>> environment;
    for (const char* variable : variables) {
      const char* value = nullptr;
      for (const auto& [name, set] : c.environment)
        if (std::string(name) == variable) value = set;
      environment.push_back(std::make_unique<testing::ScopedEnv>(variable, value));
    }
    EXPECT_EQ(ProxyChoice::proxyFor(c.url), c.proxy) << c.what;
  }
}

// A proxy is named by its host and port, never by what else its address carries.
TEST(ProxyChoice, NamesAProxyWithoutItsPassword) {
  EXPECT_EQ(ProxyChoice::nameOf("http://someone:pass%40word@proxy.example:3128/"), "proxy.example:3128");
  EXPECT_EQ(ProxyChoice::nameOf("proxy.example"), "proxy.example");
  EXPECT_EQ(ProxyChoice::nameOf("socks5h://[::1]:1080"), "[::1]:1080");
  EXPECT_EQ(ProxyChoice::secretsOf("http://someone:pass%40word@proxy.example:3128/"),
            (std::vector<std::string>{"someone", "pass%40word", "pass@word"}));
  EXPECT_EQ(ProxyChoice::secretsOf("http://proxy.example:3128"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestro
