#include "platform/linux/eds_contacts_store.h"

#include <libebook/libebook.h>
#include <libedataserver/libedataserver.h>

#include <map>
#include <optional>

namespace kestro::platform {

class LibebookContactsStore final : public EdsContactsStore {
 public:
  LibebookContactsStore();
  ~LibebookContactsStore() override;
  LibebookContactsStore(const LibebookContactsStore&) = delete;
  LibebookContactsStore& operator=(const LibebookContactsStore&) = delete;

  std::variant<std::vector<ContactCard>, std::string> allContacts() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace {

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  std::string message(const char* fallback) const {
    return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
  }
};

std::string stringField(EContact* contact, EContactField field) {
  const char* value = static_cast<const char*>(e_contact_get_const(contact, field));
  return value ? std::string(value) : std::string();
}

std::vector<std::string> listField(EContact* contact, EContactField field) {
  std::vector<std::string> out;
  GList* values = static_cast<GList*>(e_contact_get(contact, field));
  for (GList* it = values; it; it = it->next) {
    if (it->data) out.emplace_back(static_cast<const char*>(it->data));
  }
  g_list_free_full(values, g_free);
  return out;
}

ContactCard readContact(EContact* contact) {
  ContactCard card;
  card.givenName = stringField(contact, E_CONTACT_GIVEN_NAME);
  card.familyName = stringField(contact, E_CONTACT_FAMILY_NAME);
  card.nickname = stringField(contact, E_CONTACT_NICKNAME);
  card.organization = stringField(contact, E_CONTACT_ORG);
  card.phoneNumbers = listField(contact, E_CONTACT_TEL);
  card.emailAddresses = listField(contact, E_CONTACT_EMAIL);
  return card;
}

}  // namespace

struct LibebookContactsStore::Impl {
  ESourceRegistry* registry = nullptr;
  std::map<std::string, EClient*> clients;  // by source uid, kept for later calls

  ~Impl() {
    for (auto& [uid, client] : clients) g_object_unref(client);
    if (registry) g_object_unref(registry);
  }

  std::optional<std::string> connectRegistry() {
    if (registry) return std::nullopt;
    ErrorHolder error;
    registry = e_source_registry_new_sync(nullptr, error.out());
    if (!registry) return "couldn't reach Evolution Data Server: " + error.message("no answer");
    return std::nullopt;
  }

  std::variant<EBookClient*, std::string> client(ESource* source) {
    const std::string uid = e_source_get_uid(source);
    if (auto it = clients.find(uid); it != clients.end()) return E_BOOK_CLIENT(it->second);
    ErrorHolder error;
    // No wait for a remote book to report itself connected ((guint32)-1 skips it): a local book
    // never reports that, and a remote one answers from its cache meanwhile.
    EClient* made = e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, error.out());
    if (!made) {
      return "couldn't open the address book \"" + std::string(e_source_get_display_name(source)) +
             "\": " + error.message("it did not answer");
    }
    clients.emplace(uid, made);
    return E_BOOK_CLIENT(made);
  }
};

LibebookContactsStore::LibebookContactsStore() : impl_(std::make_unique<Impl>()) {}
LibebookContactsStore::~LibebookContactsStore() = default;

std::variant<std::vector<ContactCard>, std::string> LibebookContactsStore::allContacts() {
  if (auto error = impl_->connectRegistry()) return *error;
  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* sexp = e_book_query_to_string(query);
  e_book_query_unref(query);

  std::vector<ContactCard> cards;
  std::optional<std::string> failure;
  GList* sources = e_source_registry_list_enabled(impl_->registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
  for (GList* it = sources; it && !failure; it = it->next) {
    auto connected = impl_->client(E_SOURCE(it->data));
    if (auto* error = std::get_if<std::string>(&connected)) {
      failure = *error;
      break;
    }
    GSList* contacts = nullptr;
    ErrorHolder error;
    if (!e_book_client_get_contacts_sync(std::get<EBookClient*>(connected), sexp, &contacts, nullptr, error.out())) {
      failure = error.message("the address book could not be listed");
      break;
    }
    for (GSList* c = contacts; c; c = c->next) cards.push_back(readContact(E_CONTACT(c->data)));
    g_slist_free_full(contacts, g_object_unref);
  }
  g_list_free_full(sources, g_object_unref);
  g_free(sexp);
  if (failure) return *failure;
  return cards;
}

}  // namespace kestro::platform

extern "C" __attribute__((visibility("default"))) kestro::platform::EdsContactsStore* kestro_make_contacts_store() {
  return new kestro::platform::LibebookContactsStore();
}
