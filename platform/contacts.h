#pragma once
// The user's address book: whether it may be read, and every entry of it with the fields a text
// message needs (names, nickname, organization, phone numbers, e-mail addresses). Calls may
// block on the backend (Evolution Data Server over D-Bus); each answers through a task so that
// the caller's thread is never held.

#include "core/messages/contact_card.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kestro::platform {

enum class ContactsAuthorization { authorized, notDetermined, denied };

// Why the address book could not be read, as a sentence fragment.
struct ContactsError {
  std::string message;
  friend bool operator==(const ContactsError&, const ContactsError&) = default;
};

class Contacts {
 public:
  virtual ~Contacts() = default;

  virtual QCoro::Task<ContactsAuthorization> authorizationStatus() = 0;
  // Asks the user where the platform has such a prompt; true when access is granted.
  virtual QCoro::Task<bool> requestAccess() = 0;
  // Every entry of every enabled address book, in the store's order.
  virtual QCoro::Task<std::variant<std::vector<ContactCard>, ContactsError>> allContacts() = 0;
};

// Every enabled address book of Evolution Data Server. It has no permission of its own, so the
// status is always authorized; a store that cannot be reached is an enumeration error.
std::unique_ptr<Contacts> makeEvolutionContacts();

}  // namespace kestro::platform
