// GLib's headers come before any Qt header: Qt defines `signals` as a keyword, which GLib's
// headers use as a name. The fixture writes contacts with libebook itself; the backend under
// test reads them on its own worker thread.
#include <libebook/libebook.h>
#include <libedataserver/libedataserver.h>

#include "platform/linux/evolution_contacts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/testing/event_loop.h"

namespace kestro::platform {
namespace {

using testing::runTask;

struct Entry {
  const char* given;
  const char* family;
  const char* nickname;
  const char* organization;
  std::vector<const char*> phones;  // mobile, then home
  std::vector<const char*> emails;
};

// Runs only on the private bus that with_evolution.sh starts; elsewhere it would write into the
// developer's own address books.
class EvolutionContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRO_REAL_EVOLUTION"))
      GTEST_SKIP() << "needs the private Evolution Data Server that the platform_linux_evolution_contacts test starts";
    testing::ensureCoreApplication();
    GError* error = nullptr;
    registry = e_source_registry_new_sync(nullptr, &error);
    ASSERT_NE(registry, nullptr) << (error ? error->message : "no registry");
  }
  void TearDown() override {
    if (registry) g_object_unref(registry);
  }

  // A new local address book, enabled or not, holding the entries.
  std::string addBook(const char* name, const std::vector<Entry>& entries, bool enabled) {
    GError* error = nullptr;
    ESource* source = e_source_new(nullptr, nullptr, &error);
    e_source_set_parent(source, "local-stub");
    e_source_set_display_name(source, name);
    auto* book = static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK));
    e_source_backend_set_backend_name(book, "local");
    EXPECT_TRUE(e_source_registry_commit_source_sync(registry, source, nullptr, &error)) << (error ? error->message : "");
    const std::string uid = e_source_get_uid(source);
    g_object_unref(source);
    ESource* committed = e_source_registry_ref_source(registry, uid.c_str());
    EXPECT_NE(committed, nullptr);
    fill(committed, entries);
    if (!enabled) {
      e_source_set_enabled(committed, FALSE);
      EXPECT_TRUE(e_source_write_sync(committed, nullptr, &error)) << (error ? error->message : "");
    }
    g_object_unref(committed);
    return uid;
  }

  void fill(ESource* source, const std::vector<Entry>& entries) {
    GError* error = nullptr;
    EClient* client = nullptr;
    // A book just committed reaches the address-book factory's own list of sources a moment
    // later; until then connecting to it fails with "No such source". Wait for the factory.
    testing::waitUntil([&] {
      g_clear_error(&error);
      client = e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &error);
      return client != nullptr;
    }, std::chrono::seconds(60));
    ASSERT_NE(client, nullptr) << (error ? error->message : "no client");
    g_clear_error(&error);
    for (const Entry& entry : entries) {
      EContact* contact = e_contact_new();
      if (entry.given) e_contact_set(contact, E_CONTACT_GIVEN_NAME, entry.given);
      if (entry.family) e_contact_set(contact, E_CONTACT_FAMILY_NAME, entry.family);
      if (entry.nickname) e_contact_set(contact, E_CONTACT_NICKNAME, entry.nickname);
      if (entry.organization) e_contact_set(contact, E_CONTACT_ORG, entry.organization);
      const EContactField phoneFields[] = {E_CONTACT_PHONE_MOBILE, E_CONTACT_PHONE_HOME};
      for (std::size_t i = 0; i < entry.phones.size() && i < 2; ++i) e_contact_set(contact, phoneFields[i], entry.phones[i]);
      const EContactField emailFields[] = {E_CONTACT_EMAIL_1, E_CONTACT_EMAIL_2};
      for (std::size_t i = 0; i < entry.emails.size() && i < 2; ++i) e_contact_set(contact, emailFields[i], entry.emails[i]);
      gchar* uid = nullptr;
      EXPECT_TRUE(e_book_client_add_contact_sync(E_BOOK_CLIENT(client), contact, E_BOOK_OPERATION_FLAG_NONE, &uid,
                                                 nullptr, &error))
          << (error ? error->message : "");
      g_free(uid);
      g_object_unref(contact);
    }
    g_object_unref(client);
  }

  ESourceRegistry* registry = nullptr;
};

const ContactCard* findGiven(const std::vector<ContactCard>& cards, const std::string& given) {
  for (const auto& card : cards) {
    if (card.givenName == given) return &card;
  }
  return nullptr;
}

TEST_F(EvolutionContactsTest, EveryEnabledAddressBookIsReadWithNamesPhonesAndAddresses) {
  ESource* system = e_source_registry_ref_builtin_address_book(registry);
  ASSERT_NE(system, nullptr);
  fill(system, {{"Anna", "Berg", "Nan", nullptr, {"+1 (555) 123-4567", "555 000 1111"}, {"Anna@Example.com", "anna@work.test"}},
                {nullptr, nullptr, nullptr, "Acme Plumbing", {"+46 8 123 456"}, {}}});
  g_object_unref(system);
  addBook("Work", {{"Sam", "Okafor", nullptr, "Kestro Labs", {}, {"sam@kestro.test"}}}, true);
  addBook("Old phone", {{"Ghost", "Entry", nullptr, nullptr, {"999"}, {}}}, false);

  EvolutionContacts contacts;
  EXPECT_EQ(runTask(contacts.authorizationStatus()), ContactsAuthorization::authorized);
  auto listed = runTask(contacts.allContacts());
  ASSERT_TRUE(std::holds_alternative<std::vector<ContactCard>>(listed)) << std::get<ContactsError>(listed).message;
  const auto& cards = std::get<std::vector<ContactCard>>(listed);
  EXPECT_EQ(cards.size(), 3u);

  const ContactCard* anna = findGiven(cards, "Anna");
  ASSERT_NE(anna, nullptr);
  EXPECT_EQ(anna->familyName, "Berg");
  EXPECT_EQ(anna->nickname, "Nan");
  EXPECT_EQ(anna->phoneNumbers, (std::vector<std::string>{"+1 (555) 123-4567", "555 000 1111"}));
  EXPECT_EQ(anna->emailAddresses, (std::vector<std::string>{"Anna@Example.com", "anna@work.test"}));

  const ContactCard* sam = findGiven(cards, "Sam");
  ASSERT_NE(sam, nullptr);  // from the second address book
  EXPECT_EQ(sam->organization, "Kestro Labs");
  EXPECT_EQ(sam->emailAddresses, (std::vector<std::string>{"sam@kestro.test"}));

  bool plumbing = false;
  for (const auto& card : cards) plumbing = plumbing || (card.organization == "Acme Plumbing" && card.givenName.empty());
  EXPECT_TRUE(plumbing);
  EXPECT_EQ(findGiven(cards, "Ghost"), nullptr);  // its book is disabled
}

}  // namespace
}  // namespace kestro::platform
