#pragma once
// The human label of a web result's site ("YouTube", "Best Buy", "My Local News"): a fixed
// table for well-known sites, otherwise the host's left-most label made presentable.

#include <string>
#include <string_view>

namespace kestro::SourceSiteLabel {

// "Web" when the text is not a URL or has no (or an empty) host; otherwise resolveHost.
std::string resolveURL(std::string_view urlString);
std::string resolveHost(std::string_view host);

}  // namespace kestro::SourceSiteLabel
