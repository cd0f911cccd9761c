#pragma once
// A scriptable address book for tests: the entries, the authorization status, what a request
// for access answers, and an enumeration error are whatever the test set.

#include "platform/contacts.h"

#include <optional>

namespace kestro::platform {

class SimContacts final : public Contacts {
 public:
  explicit SimContacts(std::vector<ContactCard> contacts = {}) : contacts_(std::move(contacts)) {}

  QCoro::Task<ContactsAuthorization> authorizationStatus() override;
  QCoro::Task<bool> requestAccess() override;
  QCoro::Task<std::variant<std::vector<ContactCard>, ContactsError>> allContacts() override;

  void setContacts(std::vector<ContactCard> contacts) { contacts_ = std::move(contacts); }
  void setStatus(ContactsAuthorization status) { status_ = status; }
  // What a request answers; a grant also makes the status authorized.
  void setGrantsAccess(bool grants) { grants_ = grants; }
  void setError(std::optional<ContactsError> error) { error_ = std::move(error); }

  int accessRequests() const { return accessRequests_; }
  int enumerations() const { return enumerations_; }

 private:
  std::vector<ContactCard> contacts_;
  ContactsAuthorization status_ = ContactsAuthorization::authorized;
  bool grants_ = true;
  std::optional<ContactsError> error_;
  int accessRequests_ = 0;
  int enumerations_ = 0;
};

}  // namespace kestro::platform
