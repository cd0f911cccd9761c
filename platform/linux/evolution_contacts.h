#pragma once
// platform::Contacts over Evolution Data Server. Every call runs on one worker thread of its own
// (libebook's calls block on D-Bus), so calls are answered in order and the caller's thread is
// never held.

#include "platform/contacts.h"

#include <QThreadPool>

#include <memory>

namespace kestro::platform {

class EdsContactsStore;

class EvolutionContacts final : public Contacts {
 public:
  EvolutionContacts();
  ~EvolutionContacts() override;

  // Evolution Data Server has no permission of its own: always authorized.
  QCoro::Task<ContactsAuthorization> authorizationStatus() override;
  QCoro::Task<bool> requestAccess() override;
  QCoro::Task<std::variant<std::vector<ContactCard>, ContactsError>> allContacts() override;

 private:
  QThreadPool pool_;
  std::shared_ptr<EdsContactsStore> store_;  // created, used and released on the worker
};

}  // namespace kestro::platform
