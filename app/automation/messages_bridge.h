#pragma once
// The user's text messages: the newest message a contact sent, a keyword search of the
// conversation with a contact, and sending a message to a contact, each answered with one
// sentence (or a short list). Contacts are looked up again on every call and the database is
// opened again on every read; nothing is cached. Database reads run on a worker thread, never
// on the caller's.
//
// A message is sent only to one exact match of the name (full name, nickname or one of the
// contact's handles); any weaker or ambiguous match sends nothing and answers who it would have
// been, so the model can check with the user first.

#include "app/base/clock.h"
#include "core/messages/messages_result.h"
#include "platform/contacts.h"
#include "platform/script_runner.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <string>

namespace kestro {

class MessagesBridge {
 public:
  struct Services {
    platform::Contacts& contacts;
    platform::ScriptRunner& scripts;
    // The Messages database's path, read at every call; empty (or no function): unset.
    std::function<std::string()> databasePath;
  };
  // Where and how dates are shown ("2 hours ago").
  struct Dates {
    const Clock* clock = &Clock::system();
    std::string zoneId;    // empty: the system's zone
    std::string localeId;  // empty: the user's locale
  };

  MessagesBridge(Services services, Dates dates);

  QCoro::Task<MessagesBridgeResult> readLatestInbound(std::string name);
  // `limit` is kept within 1 to 10.
  QCoro::Task<MessagesBridgeResult> searchHistory(std::string name, std::string query, std::int64_t limit);
  QCoro::Task<MessagesBridgeResult> send(std::string name, std::string body);

  // The Messages script of a send: iMessage first, SMS when that fails; the handle and the body
  // are its two arguments.
  static const std::string& sendScript();

 private:
  struct Lookup;
  QCoro::Task<Lookup> lookUp(std::string name);

  Services services_;
  Dates dates_;
};

}  // namespace kestro
