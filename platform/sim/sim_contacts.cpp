#include "platform/sim/sim_contacts.h"

namespace kestro::platform {

QCoro::Task<ContactsAuthorization> SimContacts::authorizationStatus() {
  const ContactsAuthorization status = status_;
  co_return status;
}

QCoro::Task<bool> SimContacts::requestAccess() {
  ++accessRequests_;
  if (grants_) status_ = ContactsAuthorization::authorized;
  else status_ = ContactsAuthorization::denied;
  co_return grants_;
}

QCoro::Task<std::variant<std::vector<ContactCard>, ContactsError>> SimContacts::allContacts() {
  ++enumerations_;
  // Copies: QCoro's co_return of a value of another type moves from it, even from a member.
  std::variant<std::vector<ContactCard>, ContactsError> answer = contacts_;
  if (error_) answer = *error_;
  co_return answer;
}

}  // namespace kestro::platform
