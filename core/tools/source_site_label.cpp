#include "core/tools/source_site_label.h"

#include "core/text/text.h"
#include "core/tools/url_host.h"

#include <array>
#include <utility>

namespace kestro::SourceSiteLabel {
namespace {

constexpr std::string_view fallbackLabel = "Web";

// Registrable domain -> label; a domain matches exactly or as a dot-separated suffix.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> knownSites{{
    {"youtube.com", "YouTube"},   {"youtu.be", "YouTube"},       {"samsung.com", "Samsung"},
    {"apple.com", "Apple"},       {"bestbuy.com", "Best Buy"},   {"reddit.com", "Reddit"},
    {"github.com", "GitHub"},     {"nytimes.com", "New York Times"}, {"google.com", "Google"},
    {"bing.com", "Bing"},         {"cnn.com", "CNN"},            {"linkedin.com", "LinkedIn"},
    {"facebook.com", "Facebook"}, {"instagram.com", "Instagram"}, {"tiktok.com", "TikTok"},
    {"walmart.com", "Walmart"},   {"target.com", "Target"},      {"costco.com", "Costco"},
    {"homedepot.com", "Home Depot"}, {"lowes.com", "Lowe's"},    {"wikipedia.org", "Wikipedia"},
    {"amazon.com", "Amazon"},     {"amazon.co.uk", "Amazon"},    {"amazon.ca", "Amazon"},
    {"amazon.de", "Amazon"},      {"x.com", "X"},                {"twitter.com", "X"},
    {"bbc.com", "BBC"},           {"bbc.co.uk", "BBC"},
}};

std::string capitalisedFirst(std::string_view piece) {
  const std::size_t firstEnd = kestro::text::byteOffsetOfCharacter(piece, 1);
  return kestro::text::uppercased(piece.substr(0, firstEnd)) + std::string(piece.substr(firstEnd));
}

std::string prettifyDomain(std::string_view host) {
  const auto labels = kestro::text::split(host, '.');
  if (labels.empty()) return std::string(fallbackLabel);
  const std::string& first = labels.front();
  if (first.find('-') == std::string::npos) return capitalisedFirst(first);
  std::string words;
  for (const auto& piece : kestro::text::split(first, '-')) {
    if (!words.empty()) words += ' ';
    words += capitalisedFirst(kestro::text::lowercased(piece));
  }
  return words;
}

}  // namespace

std::string resolveURL(std::string_view urlString) {
  const auto host = urlHost(urlString);
  if (!host || host->empty()) return std::string(fallbackLabel);
  return resolveHost(*host);
}

std::string resolveHost(std::string_view host) {
  // Every "www." goes, not only a leading one: "newwww.com" reads as "newcom". Cosmetic, and
  // kept so that labels stay the same as those already shown.
  const std::string cleaned =
      kestro::text::replaceAll(kestro::text::lowercased(kestro::text::trimmed(host)), "www.", "");
  if (cleaned.empty()) return std::string(fallbackLabel);
  for (const auto& [domain, label] : knownSites) {
    if (cleaned == domain) return std::string(label);
  }
  for (const auto& [domain, label] : knownSites) {
    if (cleaned.size() > domain.size() && cleaned.ends_with(domain) &&
        cleaned[cleaned.size() - domain.size() - 1] == '.') {
      return std::string(label);
    }
  }
  return prettifyDomain(cleaned);
}

}  // namespace kestro::SourceSiteLabel
