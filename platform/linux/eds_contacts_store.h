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
  EdsContactsStore();
  ~EdsContactsStore();
  EdsContactsStore(const EdsContactsStore&) = delete;
  EdsContactsStore& operator=(const EdsContactsStore&) = delete;

  // Every contact of every enabled address book, books in the registry's order; the error
  // sentence fragment when the registry or a book cannot be read.
  std::variant<std::vector<ContactCard>, std::string> allContacts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestro::platform
