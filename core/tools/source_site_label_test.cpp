#include "core/tools/source_site_label.h"

#include "core/tools/url_host.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(SourceSiteLabel, ResolvesHosts) {
  struct Case {
    const char* host;
    const char* label;
  };
  const Case cases[] = {
      {"m.youtube.com", "YouTube"},     {"www.bestbuy.com", "Best Buy"}, {"WWW.AMAZON.CO.UK", "Amazon"},
      {"youtu.be", "YouTube"},          {"news.bbc.co.uk", "BBC"},       {"twitter.com", "X"},
      {"my-local-news.com", "My Local News"}, {"blog.example.org", "Blog"}, {"box.com", "Box"},
      {"  ", "Web"},                    {"www.", "Web"},                 {"...", "Web"},
      {"en.wikipedia.org", "Wikipedia"}, {"lowes.com", "Lowe's"},      {"notamazon.com", "Notamazon"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceSiteLabel::resolveHost(c.host), c.label) << c.host;
}

TEST(SourceSiteLabel, ResolvesUrlTexts) {
  struct Case {
    const char* url;
    const char* label;
  };
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=1", "YouTube"},
      {"https://user:pw@shop.target.com:8443/p", "Target"},
      {"not a url", "Web"},
      {"mailto:someone@example.com", "Web"},
      {"/Users/someone/file.pdf", "Web"},
      {"file:///Users/someone/file.pdf", "Web"},
      {"", "Web"},
      {"https://the-daily-report.net/a", "The Daily Report"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceSiteLabel::resolveURL(c.url), c.label) << c.url;
}

TEST(UrlHost, ReadsTheAuthority) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://Example.COM/path", "Example.COM"},
      {"http://[::1]:8080/", "::1"},
      {"//cdn.example.net/x.js", "cdn.example.net"},
      {"https://a@b@c.example/", "c.example"},
      {"ftp://host:21", "host"},
      {"file:///tmp/x", ""},
      {"https://host:80x/", std::nullopt},
      {"https://bad host/", std::nullopt},
      {"https://host/%zz", std::nullopt},
      {"1http://host/", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"www.example.com", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(urlHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace kestro
