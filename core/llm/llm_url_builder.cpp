#include "core/llm/llm_url_builder.h"

#include "core/text/text.h"

namespace kestro::LLMURLBuilder {

std::string trimBase(std::string_view base) {
  std::string out = text::trimmed(base);
  while (out.size() >= 2 && out.back() == '/') out.pop_back();
  return out;
}

std::string anthropicMessagesURL(std::string_view base) {
  std::string out = trimBase(base);
  if (!text::endsWith(out, "/v1/messages")) out += "/v1/messages";
  return out;
}

std::string anthropicBatchesURL(std::string_view base) {
  std::string out = trimBase(base);
  if (text::endsWith(out, "/v1/messages/batches")) return out;
  if (text::endsWith(out, "/v1/messages")) return out + "/batches";
  return out + "/v1/messages/batches";
}

std::optional<std::string> anthropicFileContentURL(std::string_view base, std::string_view fileID) {
  const std::string id = text::trimmed(fileID);
  if (id.empty()) return std::nullopt;
  for (char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~';
    if (!allowed) return std::nullopt;
  }
  std::string out = trimBase(base);
  if (text::endsWith(out, "/v1/messages")) out.resize(out.size() - std::string_view("/v1/messages").size());
  if (text::endsWith(out, "/v1")) out.resize(out.size() - 3);
  return out + "/v1/files/" + id + "/content";
}

}  // namespace kestro::LLMURLBuilder
