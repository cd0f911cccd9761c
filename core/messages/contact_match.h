#pragma once
// Who a spoken name means. Every contact is scored against the name: 3 when its full name or
// nickname is the name, or one of its handles is what the name spells (a phone number or an
// e-mail address); 2 when the name is one word of its full name; 1 when the name is part of its
// full name, nickname or organization. A handle is how the Messages database names a
// correspondent: a phone number's decimal digits ("+" kept in front when the number had one) or
// a lower-case e-mail address.

#include "core/messages/contact_card.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro::messages {

// Given and family name, each trimmed, the empty ones dropped, joined by one space.
std::string formattedFullName(const ContactCard& contact);

// Phones first, then e-mails, each handle once. A phone without any decimal digit (of any
// script; digits are kept as they are) and a blank address give none.
std::vector<std::string> collectHandles(const ContactCard& contact);

// The handle a typed text spells: a lower-cased address when it holds "@"; the digits (with
// "+") when it is a phone number, that is decimal digits with only spaces, "+", "-", ".", "(" and
// ")" between them; absent otherwise.
std::optional<std::string> handleSpelledBy(std::string_view text);

struct ContactCandidate {
  std::string displayName;  // the full name, else the nickname (may be empty)
  std::vector<std::string> handles;  // never empty
  int score = 0;                     // 1, 2 or 3
  // Where a message goes: the handle the name spelled, else the first e-mail address, else the
  // first phone.
  std::string sendHandle;
  friend bool operator==(const ContactCandidate&, const ContactCandidate&) = default;
};

// The contacts that match the name (already trimmed, not empty), in the order given; contacts
// without a handle are left out.
std::vector<ContactCandidate> matchContacts(const std::vector<ContactCard>& contacts, std::string_view name);

// The first candidate of the highest score; null when there is none.
const ContactCandidate* bestCandidate(const std::vector<ContactCandidate>& candidates);

// The first handle with "@", else the first handle; absent for none.
std::optional<std::string> pickPreferredHandle(const std::vector<std::string>& handles);

struct Recipient {
  std::string displayName;
  std::string handle;
  friend bool operator==(const Recipient&, const Recipient&) = default;
};

// Whom a message may go to without asking: the one exact match (several exact matches that all
// lead to the same handle are one person saved twice). Otherwise the sentence that names the
// best candidates with their handles and asks the model to check with the user first.
// `candidates` is not empty.
std::variant<Recipient, std::string> chooseRecipient(const std::vector<ContactCandidate>& candidates);

}  // namespace kestro::messages
