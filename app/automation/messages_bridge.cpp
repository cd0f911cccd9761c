#include "app/automation/messages_bridge.h"

#include "core/messages/contact_match.h"
#include "core/messages/history_search.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "platform/messages_store.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kestro {

namespace {

using messages::ContactCandidate;
using platform::MessagesStoreError;

std::string storeErrorMessage(const MessagesStoreError& error, const std::string& failedTo) {
  switch (error.kind) {
    case MessagesStoreError::Kind::notConfigured:
      return platform::MessagesStore::notConfiguredMessage();
    case MessagesStoreError::Kind::locked:
      return platform::MessagesStore::lockedMessage();
    case MessagesStoreError::Kind::database:
      break;
  }
  return "Couldn't " + failedTo + " your iMessage history: " + error.detail;
}

}  // namespace

struct MessagesBridge::Lookup {
  enum class Kind { found, contactsError, noMatch, accessDenied };
  Kind kind = Kind::noMatch;
  std::vector<ContactCandidate> candidates;  // found: never empty
  std::string error;                         // contactsError: the store's description

  const ContactCandidate& best() const { return *messages::bestCandidate(candidates); }
  // The answer for every kind but found. `purpose` ends the access sentence ("find", "text").
  MessagesBridgeResult failure(const std::string& name, const std::string& purpose) const {
    switch (kind) {
      case Kind::contactsError:
        return MessagesBridgeResult::failure("Couldn't read your contacts: " + error);
      case Kind::accessDenied:
        return MessagesBridgeResult::failure(
            "Contacts access is off — turn on your address books in your desktop's contacts settings (Evolution Data "
            "Server) so I can " +
            purpose + " " + name + ".");
      case Kind::noMatch:
      case Kind::found:
        break;
    }
    return MessagesBridgeResult::failure("I don't see anyone named " + name + " in your Contacts.");
  }
};

MessagesBridge::MessagesBridge(Services services, Dates dates) : services_(std::move(services)), dates_(std::move(dates)) {}

const std::string& MessagesBridge::sendScript() {
  static const std::string script = text::join(
      {
          "on run argv",
          "    set theHandle to item 1 of argv",
          "    set theBody to item 2 of argv",
          "    tell application \"Messages\"",
          "        try",
          "            set targetService to 1st service whose service type = iMessage",
          "            send theBody to buddy theHandle of targetService",
          "        on error",
          "            set smsService to 1st service whose service type = SMS",
          "            send theBody to buddy theHandle of smsService",
          "        end try",
          "    end tell",
          "end run",
      },
      "\n");
  return script;
}

QCoro::Task<MessagesBridge::Lookup> MessagesBridge::lookUp(std::string name) {
  Lookup lookup;
  platform::ContactsAuthorization status = co_await services_.contacts.authorizationStatus();
  if (status == platform::ContactsAuthorization::notDetermined) {
    const bool granted = co_await services_.contacts.requestAccess();
    status = granted ? platform::ContactsAuthorization::authorized : platform::ContactsAuthorization::denied;
  }
  if (status != platform::ContactsAuthorization::authorized) {
    lookup.kind = Lookup::Kind::accessDenied;
    co_return lookup;
  }
  auto listed = co_await services_.contacts.allContacts();
  if (auto* error = std::get_if<platform::ContactsError>(&listed)) {
    lookup.kind = Lookup::Kind::contactsError;
    lookup.error = error->message;
    co_return lookup;
  }
  lookup.candidates = messages::matchContacts(std::get<std::vector<ContactCard>>(listed), name);
  lookup.kind = lookup.candidates.empty() ? Lookup::Kind::noMatch : Lookup::Kind::found;
  co_return lookup;
}

QCoro::Task<MessagesBridgeResult> MessagesBridge::readLatestInbound(std::string rawName) {
  const std::string name = text::trimmed(rawName);
  if (name.empty()) co_return MessagesBridgeResult::failure("I need a contact name to look up.");
  const Lookup lookup = co_await lookUp(name);
  if (lookup.kind != Lookup::Kind::found) co_return lookup.failure(name, "find");
  const ContactCandidate contact = lookup.best();

  const platform::MessagesStore store(services_.databasePath ? services_.databasePath() : std::string());
  auto future = QtConcurrent::run([store, handles = contact.handles] { return store.latestInbound(handles); });
  const auto read = co_await future;
  if (const auto* error = std::get_if<MessagesStoreError>(&read))
    co_return MessagesBridgeResult::failure(storeErrorMessage(*error, "read"));
  const auto& latest = std::get<std::optional<platform::InboundMessage>>(read);
  if (!latest)
    co_return MessagesBridgeResult::failure("I found " + contact.displayName + " but there are no recent messages from them.");
  const std::string when = text::relativeDatePhrase(latest->date, dates_.clock->now(), dates_.zoneId, dates_.localeId);
  co_return MessagesBridgeResult::success(contact.displayName + " (" + when + "): " + latest->text);
}

QCoro::Task<MessagesBridgeResult> MessagesBridge::searchHistory(std::string rawName, std::string rawQuery,
                                                               std::int64_t rawLimit) {
  const std::string name = text::trimmed(rawName);
  const std::string query = text::trimmed(rawQuery);
  if (name.empty()) co_return MessagesBridgeResult::failure("I need a contact name to search messages with.");
  if (query.empty()) co_return MessagesBridgeResult::failure("I need a few keywords to search for.");
  const int limit = static_cast<int>(std::clamp<std::int64_t>(rawLimit, 1, 10));
  const Lookup lookup = co_await lookUp(name);
  if (lookup.kind != Lookup::Kind::found) co_return lookup.failure(name, "find");
  const ContactCandidate contact = lookup.best();

  const platform::MessagesStore store(services_.databasePath ? services_.databasePath() : std::string());
  // Up to 10,000 rows: never on the caller's thread.
  auto future = QtConcurrent::run([store, handles = contact.handles, words = messages::searchWords(query)] {
    return store.searchHistory(handles, words);
  });
  const auto scanned = co_await future;
  if (const auto* error = std::get_if<MessagesStoreError>(&scanned))
    co_return MessagesBridgeResult::failure(storeErrorMessage(*error, "search"));
  co_return messages::formatSearchResult(std::get<messages::HistoryScan>(scanned), contact.displayName, query, limit,
                                         dates_.clock->now(), dates_.zoneId, dates_.localeId);
}

QCoro::Task<MessagesBridgeResult> MessagesBridge::send(std::string rawName, std::string rawBody) {
  const std::string name = text::trimmed(rawName);
  const std::string body = text::trimmed(rawBody);
  if (name.empty()) co_return MessagesBridgeResult::failure("I need a contact name to send to.");
  if (body.empty()) co_return MessagesBridgeResult::failure("I need a non-empty message body to send.");
  const Lookup lookup = co_await lookUp(name);
  if (lookup.kind != Lookup::Kind::found) co_return lookup.failure(name, "text");

  // Only one exact match is sent to; anything else asks first.
  auto chosen = messages::chooseRecipient(lookup.candidates);
  if (auto* question = std::get_if<std::string>(&chosen)) co_return MessagesBridgeResult::failure(std::move(*question));
  const messages::Recipient recipient = std::get<messages::Recipient>(chosen);
  const std::string shownName = recipient.displayName.empty() ? recipient.handle : recipient.displayName;
  if (recipient.handle.empty()) {
    co_return MessagesBridgeResult::failure("I found " + shownName +
                                            " but they don't have a phone number or iMessage email saved.");
  }

  std::vector<std::string> argv{recipient.handle, body};
  const platform::ScriptOutcome outcome = co_await services_.scripts.run(sendScript(), std::move(argv), "Messages");
  using Status = platform::ScriptOutcome::Status;
  if (outcome.status == Status::unavailable) co_return MessagesBridgeResult::failure(outcome.error);
  if (outcome.exitedZero()) co_return MessagesBridgeResult::success("Sent to " + shownName + ".");
  if (outcome.status == Status::timedOut) {
    co_return MessagesBridgeResult::failure(
        "Messages didn't respond in time, so I stopped. Open Messages.app and try once, then ask me again.");
  }
  const std::string detail = outcome.status == Status::failedToStart || !outcome.error.empty()
                                 ? outcome.error
                                 : "exit " + std::to_string(outcome.exitCode);
  co_return MessagesBridgeResult::failure("Couldn't send via Messages.app: " + detail);
}

}  // namespace kestro
