#pragma once
// The provider's endpoint addresses built from a base address. Pure text work: each answers the
// address text, or nothing when the address cannot be made; callers parse and check the scheme.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::LLMURLBuilder {

// The Messages API's public base address.
inline constexpr std::string_view anthropicPublicBase = "https://api.anthropic.com";

// Trimmed of white space and line breaks, then trailing "/" removed one at a time while at
// least two characters remain.
std::string trimBase(std::string_view base);
// Trimmed base plus "/v1/messages" unless it already ends with it.
std::string anthropicMessagesURL(std::string_view base);
// Trimmed base when it ends with "/v1/messages/batches"; plus "/batches" when it ends with
// "/v1/messages"; else plus "/v1/messages/batches".
std::string anthropicBatchesURL(std::string_view base);
// Nothing when the trimmed id is empty or holds anything but letters, digits and "-._~"; else
// the trimmed base without a trailing "/v1/messages" and then "/v1", plus "/v1/files/", the id
// and "/content".
std::optional<std::string> anthropicFileContentURL(std::string_view base, std::string_view fileID);

}  // namespace kestro::LLMURLBuilder
