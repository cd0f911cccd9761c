#pragma once
// One entry of the user's address book, as far as text messages need it: the name fields and
// the phone numbers and e-mail addresses as the user saved them (not normalised).

#include <string>
#include <vector>

namespace kestro {

struct ContactCard {
  std::string givenName;
  std::string familyName;
  std::string nickname;
  std::string organization;
  std::vector<std::string> phoneNumbers;
  std::vector<std::string> emailAddresses;

  friend bool operator==(const ContactCard&, const ContactCard&) = default;
};

}  // namespace kestro
