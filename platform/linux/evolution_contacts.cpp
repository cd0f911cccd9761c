#include "platform/linux/evolution_contacts.h"

#include "platform/linux/eds_contacts_store.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestro::platform {

EvolutionContacts::EvolutionContacts() {
  pool_.setMaxThreadCount(1);
  pool_.setExpiryTimeout(-1);  // GLib objects stay with the thread that made them
}

EvolutionContacts::~EvolutionContacts() {
  // The store's GLib objects are released on the worker, then the worker is joined.
  auto store = std::move(store_);
  if (store) QtConcurrent::run(&pool_, [s = std::move(store)]() mutable { s.reset(); }).waitForFinished();
  pool_.waitForDone();
}

QCoro::Task<ContactsAuthorization> EvolutionContacts::authorizationStatus() { co_return ContactsAuthorization::authorized; }

QCoro::Task<bool> EvolutionContacts::requestAccess() { co_return true; }

QCoro::Task<std::variant<std::vector<ContactCard>, ContactsError>> EvolutionContacts::allContacts() {
  auto future = QtConcurrent::run(&pool_, [this]() -> std::variant<std::vector<ContactCard>, ContactsError> {
    if (!store_) store_ = loadEdsContactsStore();
    auto listed = store_->allContacts();
    if (auto* error = std::get_if<std::string>(&listed)) return ContactsError{*error};
    return std::get<std::vector<ContactCard>>(std::move(listed));
  });
  co_return co_await future;
}

std::unique_ptr<Contacts> makeEvolutionContacts() { return std::make_unique<EvolutionContacts>(); }

}  // namespace kestro::platform
