#include "app/net/proxy_choice.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/text/text.h"

namespace kestro::ProxyChoice {

namespace {

// A variable's value as libcurl reads the environment: one set to nothing is not set.
std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// An IPv4 address in the host's order, read as the resolver reads a numeric host (inet_aton: any
// of one to four parts, each decimal, octal or hexadecimal).
std::optional<std::uint32_t> ipv4(const std::string& text) {
  in_addr address{};
  if (text.empty() || text.find_first_not_of("0123456789abcdefx.") != std::string::npos ||
      ::inet_aton(text.c_str(), &address) == 0)
    return std::nullopt;
  return ntohl(address.s_addr);
}

bool isLoopbackOrAny(std::uint32_t address) { return (address >> 24) == 127 || address == 0; }

// `host` without the brackets an IPv6 address stands in within a URL.
std::string_view unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Whether `address` lies in `network` ("address" or "address/bits", as inet_pton reads `family`).
template <int family, std::size_t bytes>
bool inNetwork(std::string_view address, std::string_view network) {
  std::size_t bits = bytes * 8;
  if (const std::size_t slash = network.find('/'); slash != std::string_view::npos) {
    const std::string_view count = network.substr(slash + 1);
    if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos || count.size() > 3) return false;
    bits = static_cast<std::size_t>(std::strtoul(std::string(count).c_str(), nullptr, 10));
    if (bits > bytes * 8) return false;
    if (bits == 0) bits = bytes * 8;  // as libcurl reads "/0": the address itself
    network = network.substr(0, slash);
  }
  unsigned char wanted[bytes];
  unsigned char have[bytes];
  if (::inet_pton(family, std::string(network).c_str(), wanted) != 1 ||
      ::inet_pton(family, std::string(address).c_str(), have) != 1)
    return false;
  for (std::size_t bit = 0; bit < bits; ++bit) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    if ((wanted[bit / 8] & mask) != (have[bit / 8] & mask)) return false;
  }
  return true;
}

// Whether no_proxy's `list` exempts `host`.
bool exempts(std::string_view list, std::string_view host) {
  if (list.empty()) return false;
  if (list == "*") return true;
  enum class Kind { name, ipv4, ipv6 } kind = Kind::name;
  std::string name = text::asciiLower(unbracketed(host));
  in_addr ignored4{};
  if (host.size() != name.size() || name.find(':') != std::string::npos) kind = Kind::ipv6;
  else if (::inet_pton(AF_INET, name.c_str(), &ignored4) == 1) kind = Kind::ipv4;
  else if (!name.empty() && name.back() == '.') name.pop_back();
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of(", \t", at);
    std::string token = text::asciiLower(list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? list.size() : end + 1;
    if (token.empty()) continue;
    switch (kind) {
      case Kind::name:
        if (token.back() == '.') token.pop_back();
        if (!token.empty() && token.front() == '.') token.erase(0, 1);
        if (!token.empty() && (name == token || text::endsWith(name, "." + token))) return true;
        break;
      case Kind::ipv4:
        if (inNetwork<AF_INET, 4>(name, token)) return true;
        break;
      case Kind::ipv6:
        if (inNetwork<AF_INET6, 16>(name, token)) return true;
        break;
    }
  }
  return false;
}

// How libcurl reads a proxy's address: any scheme (SOCKS's too), http when it names none.
constexpr unsigned kProxyFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

// A URL as libcurl reads it.
class Parsed {
 public:
  Parsed(std::string_view url, unsigned flags) : url_(curl_url()) {
    const std::string text(url);
    if (url_ != nullptr && curl_url_set(url_, CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
      curl_url_cleanup(url_);
      url_ = nullptr;
    }
  }
  ~Parsed() { curl_url_cleanup(url_); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  // The part, empty when the URL has none or could not be read.
  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* value = nullptr;
    if (url_ == nullptr || curl_url_get(url_, which, &value, flags) != CURLUE_OK) return {};
    std::string text(value);
    curl_free(value);
    return text;
  }

 private:
  CURLU* url_;
};

}  // namespace

bool namesLoopback(std::string_view host) {
  std::string name = text::asciiLower(host);
  if (std::string_view bare = unbracketed(name); bare.size() != name.size() || bare.find(':') != std::string_view::npos) {
    in6_addr address{};
    if (::inet_pton(AF_INET6, std::string(bare).c_str(), &address) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
    if (!IN6_IS_ADDR_V4MAPPED(&address)) return false;
    std::uint32_t mapped = 0;
    std::memcpy(&mapped, address.s6_addr + 12, sizeof mapped);
    return isLoopbackOrAny(ntohl(mapped));
  }
  // An absolute name, as the resolver reads it.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name == "localhost" || text::endsWith(name, ".localhost")) return true;
  const std::optional<std::uint32_t> address = ipv4(name);
  return address && isLoopbackOrAny(*address);
}

Route routeFor(std::string_view url) {
  const Parsed parsed(url, 0);
  const std::string scheme = parsed.part(CURLUPART_SCHEME);
  const std::string host = parsed.part(CURLUPART_HOST);
  if (scheme.empty() || host.empty()) return {};
  if (namesLoopback(host)) return {true, std::nullopt};
  const std::string lower = text::asciiLower(scheme);
  std::vector<std::string> names{lower + "_proxy"};
  if (lower != "http") names.push_back(text::uppercased(lower) + "_PROXY");
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  std::optional<Proxy> proxy;
  for (const std::string& name : names) {
    if (std::optional<std::string> value = variable(name)) {
      proxy = Proxy{std::move(*value), name};
      break;
    }
  }
  if (!proxy) return {};
  std::optional<std::string> exempt = variable("no_proxy");
  if (!exempt) exempt = variable("NO_PROXY");
  if (exempt && exempts(*exempt, host)) return {};
  return {false, std::move(proxy)};
}

bool readable(std::string_view proxy) { return !Parsed(proxy, kProxyFlags).part(CURLUPART_HOST).empty(); }

bool speaksHttp(std::string_view proxy) {
  const std::string scheme = text::asciiLower(Parsed(proxy, kProxyFlags).part(CURLUPART_SCHEME));
  return scheme == "http" || scheme == "https";
}

std::string nameOf(std::string_view proxy) {
  const Parsed parsed(proxy, kProxyFlags);
  const std::string host = parsed.part(CURLUPART_HOST);
  if (host.empty()) {
    // Past any user name and password.
    const std::size_t at = proxy.rfind('@');
    return std::string(proxy.substr(at == std::string_view::npos ? 0 : at + 1));
  }
  const std::string port = parsed.part(CURLUPART_PORT);
  return port.empty() ? host : host + ":" + port;
}

std::vector<std::string> secretsOf(std::string_view proxy) {
  const Parsed parsed(proxy, kProxyFlags);
  std::vector<std::string> secrets;
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
    const std::string written = parsed.part(part);
    const std::string meant = parsed.part(part, CURLU_URLDECODE);
    if (!written.empty()) secrets.push_back(written);
    if (!meant.empty() && meant != written) secrets.push_back(meant);
  }
  return secrets;
}

}  // namespace kestro::ProxyChoice
