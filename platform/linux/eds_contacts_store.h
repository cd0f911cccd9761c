#pragma once
// Blocking access to Evolution Data Server's address books through libebook. No Qt in this
// header or its source: GLib's headers and Qt's keywords do not mix. One thread at a time;
// EvolutionContacts runs every call on its own worker thread.

#include "core/messages/contact_card.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kestro::platform {

class EdsContactsStore {
 public:
  virtual ~EdsContactsStore() = default;

  // Every contact of every enabled address book, books in the registry's order; the error
  // sentence fragment when the registry or a book cannot be read.
  virtual std::variant<std::vector<ContactCard>, std::string> allContacts() = 0;
};

// libebook's store lives in the Evolution module (eds_calendar_store.h), loaded on the calling
// thread by the first call that needs it; when the module cannot be loaded, the store answered
// here fails with the reason.
std::unique_ptr<EdsContactsStore> loadEdsContactsStore();

}  // namespace kestro::platform
