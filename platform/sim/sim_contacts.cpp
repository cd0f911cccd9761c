#include "platform/sim/sim_contacts.h"

namespace kestro::platform {

QCoro::Task<ContactsAuthorization> SimContacts::authorizationStatus() { co_return status_; }

QCoro::Task<bool> SimContacts::requestAccess() {
  ++accessRequests_;
  if (grants_) status_ = ContactsAuthorization::authorized;
  else status_ = ContactsAuthorization::denied;
  co_return grants_;
}

QCoro::Task<std::variant<std::vector<ContactCard>, ContactsError>> SimContacts::allContacts() {
  ++enumerations_;
  if (error_) co_return *error_;
  co_return contacts_;
}

}  // namespace kestro::platform
