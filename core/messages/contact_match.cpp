#include "core/messages/contact_match.h"

#include "core/text/text.h"

#include <algorithm>

namespace kestro::messages {

namespace {

// The decimal digits of a text, each kept as it is (any script's digits).
std::string decimalDigits(std::string_view text) {
  std::u32string digits;
  for (char32_t c : text::toUtf32(text)) {
    if (text::isDigit(c)) digits.push_back(c);
  }
  return text::fromUtf32(digits);
}

std::string phoneHandle(std::string_view number) {
  const std::string trimmed = text::trimmed(number);
  if (trimmed.empty()) return {};
  const std::string digits = decimalDigits(trimmed);
  if (digits.empty()) return {};
  return trimmed.front() == '+' ? "+" + digits : digits;
}

void appendOnce(std::vector<std::string>& handles, std::string handle) {
  if (handle.empty()) return;
  if (std::find(handles.begin(), handles.end(), handle) == handles.end()) handles.push_back(std::move(handle));
}

bool hasWord(std::string_view fullNameLower, std::string_view query) {
  for (const std::string& piece : text::split(fullNameLower, ' ')) {
    if (piece == query) return true;
  }
  return false;
}

std::string describe(const ContactCandidate& c) {
  return c.displayName.empty() ? c.sendHandle : c.displayName + " (" + c.sendHandle + ")";
}

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

std::string formattedFullName(const ContactCard& contact) {
  std::vector<std::string> parts;
  for (const std::string* part : {&contact.givenName, &contact.familyName}) {
    std::string trimmed = text::trimmed(*part);
    if (!trimmed.empty()) parts.push_back(std::move(trimmed));
  }
  return text::join(parts, " ");
}

std::vector<std::string> collectHandles(const ContactCard& contact) {
  std::vector<std::string> handles;
  for (const std::string& number : contact.phoneNumbers) appendOnce(handles, phoneHandle(number));
  for (const std::string& address : contact.emailAddresses) appendOnce(handles, text::lowercased(text::trimmed(address)));
  return handles;
}

std::optional<std::string> handleSpelledBy(std::string_view typed) {
  const std::string trimmed = text::trimmed(typed);
  if (trimmed.empty()) return std::nullopt;
  if (text::contains(trimmed, "@")) return text::lowercased(trimmed);
  for (char32_t c : text::toUtf32(trimmed)) {
    const bool allowed = text::isDigit(c) || c == U' ' || c == U'+' || c == U'-' || c == U'.' || c == U'(' || c == U')';
    if (!allowed) return std::nullopt;
  }
  std::string handle = phoneHandle(trimmed);
  if (handle.empty()) return std::nullopt;
  return handle;
}

std::vector<ContactCandidate> matchContacts(const std::vector<ContactCard>& contacts, std::string_view name) {
  const std::string query = text::lowercased(name);
  const std::optional<std::string> spelled = handleSpelledBy(name);
  std::vector<ContactCandidate> candidates;
  for (const ContactCard& contact : contacts) {
    const std::string fullName = formattedFullName(contact);
    const std::string fullLower = text::lowercased(fullName);
    const std::string nickLower = text::lowercased(contact.nickname);
    std::vector<std::string> handles = collectHandles(contact);
    const bool spellsHandle =
        spelled && std::find(handles.begin(), handles.end(), *spelled) != handles.end();
    int score = 0;
    if (fullLower == query || nickLower == query || spellsHandle) {
      score = 3;
    } else if (hasWord(fullLower, query)) {
      score = 2;
    } else if (text::contains(fullLower, query) || text::contains(nickLower, query) ||
               text::contains(text::lowercased(contact.organization), query)) {
      score = 1;
    }
    if (score == 0 || handles.empty()) continue;
    ContactCandidate candidate;
    candidate.displayName = fullName.empty() ? contact.nickname : fullName;
    candidate.sendHandle = spellsHandle ? *spelled : *pickPreferredHandle(handles);
    candidate.handles = std::move(handles);
    candidate.score = score;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

const ContactCandidate* bestCandidate(const std::vector<ContactCandidate>& candidates) {
  const ContactCandidate* best = nullptr;
  for (const ContactCandidate& c : candidates) {
    if (!best || c.score > best->score) best = &c;
  }
  return best;
}

std::optional<std::string> pickPreferredHandle(const std::vector<std::string>& handles) {
  for (const std::string& handle : handles) {
    if (text::contains(handle, "@")) return handle;
  }
  if (handles.empty()) return std::nullopt;
  return handles.front();
}

std::variant<Recipient, std::string> chooseRecipient(const std::vector<ContactCandidate>& candidates) {
  const ContactCandidate* best = bestCandidate(candidates);
  if (!best) return std::string("I don't see anyone by that name in your Contacts.");
  std::vector<const ContactCandidate*> tops;
  for (const ContactCandidate& c : candidates) {
    if (c.score == best->score) tops.push_back(&c);
  }
  const bool oneHandle = std::all_of(tops.begin(), tops.end(),
                                     [&](const ContactCandidate* c) { return c->sendHandle == best->sendHandle; });
  if (best->score == 3 && oneHandle) return Recipient{best->displayName, best->sendHandle};

  std::vector<std::string> described;
  for (const ContactCandidate* c : tops) {
    std::string d = describe(*c);
    if (std::find(described.begin(), described.end(), d) == described.end()) described.push_back(std::move(d));
  }
  const std::string check = " — check with the user, then call send_imessage again with to set to ";
  if (described.size() == 1) {
    const std::string& address = best->displayName.empty() ? best->sendHandle : best->displayName;
    return "I'd send this to " + described.front() + check + "“" + address + "”.";
  }
  return "I'd send this to " + listed(described) + check + "the handle of the one they mean.";
}

}  // namespace kestro::messages
