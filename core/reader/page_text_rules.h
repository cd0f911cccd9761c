#pragma once
// The page text the smart reader reads on this machine from the browser tab in front: the
// script that returns the body's rendered text, and when its answer counts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::PageTextRules {

// Runs in the tab; answers the body's rendered text (its raw text content where there is none),
// cut to 120,000 UTF-16 units, or '' on any script error.
inline constexpr std::string_view kScript =
    "(function(){try{var t=(document.body&&(document.body.innerText||document.body.textContent))||'';"
    "return String(t).slice(0,120000);}catch(e){return '';}})()";
// Shorter page or window texts are not worth reading.
inline constexpr std::size_t kMinCharacters = 40;

// The script's answer trimmed, when at least 40 characters are left.
std::optional<std::string> usablePageText(std::string_view scriptResult);
// A window's text as it comes (untrimmed), when it has at least 40 characters.
bool isUsableWindowText(std::string_view text);

}  // namespace kestro::PageTextRules
