/*
 * Reads, writes and deletes secrets through libsecret's blocking calls, which find an item by its
 * service and account under one shared schema. Each operation passes a GError out-parameter, and
 * on failure consume() turns it into the message of the returned result.
 */
#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

namespace kestro::platform {

namespace {

// Static because callers get a pointer to it. The entry with the null name ends the attribute
// list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.kestro.app.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of a GError and answers its message; the message never holds the secret.
std::string consume(GError* error) {
  // Accepts null, since write() can fail without a GError; the text is copied before the error is
  // freed.
  std::string message = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

SecretReadResult SecretServiceStore::read(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (error) return SecretReadResult::failed(consume(error));
  // Null without an error means no item matched, which is kept apart from a failure.
  if (!value) return SecretReadResult::notFound();
  std::string out(value);
  secret_password_free(value);  // wipes the buffer
  return SecretReadResult::found(std::move(out));
}

std::optional<SecretError> SecretServiceStore::write(const std::string& service, const std::string& account,
                                                     const std::string& value) {
  GError* error = nullptr;
  std::string label = "Kestro: " + account;
  // Storing under attributes that already exist replaces that item. The label is only for display:
  // look-ups go by service and account.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                           nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                           nullptr);
  if (error || !ok) return SecretError{consume(error)};
  return std::nullopt;
}

std::optional<SecretError> SecretServiceStore::remove(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  // The returned flag is ignored: it is false when nothing matched, so removing an absent secret
  // succeeds.
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  if (error) return SecretError{consume(error)};
  return std::nullopt;
}

std::unique_ptr<SecretStore> makeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

}  // namespace kestro::platform
