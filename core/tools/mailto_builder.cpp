#include "core/tools/mailto_builder.h"

#include "core/text/text.h"
#include "core/tools/percent_encoding.h"

namespace kestro::MailtoBuilder {
namespace {

// Characters a URL path keeps as they are (the recipient list is the address's path).
constexpr std::string_view kPathAllowed = "!$&'()*+,;=:@/";
// RFC 6068 lets a header value keep these; "+" is escaped too, since some mail programs read
// it as a space.
constexpr std::string_view kHeaderValueAllowed = "!$'()*,;:@";

}  // namespace

std::optional<std::string> build(std::string_view to, std::string_view subject,
                                 std::string_view body) {
  const std::string recipient = text::trimmed(to);
  const std::string subjectText = text::trimmed(subject);
  const std::string bodyText = text::trimmed(body);
  if (text::startsWith(recipient, "//")) return std::nullopt;

  std::string out = "mailto:" + percentEncoded(recipient, kPathAllowed);
  std::string query;
  if (!subjectText.empty()) query += "subject=" + percentEncoded(subjectText, kHeaderValueAllowed);
  if (!bodyText.empty()) {
    if (!query.empty()) query += '&';
    query += "body=" + percentEncoded(bodyText, kHeaderValueAllowed);
  }
  if (!query.empty()) out += "?" + query;
  return out;
}

}  // namespace kestro::MailtoBuilder
