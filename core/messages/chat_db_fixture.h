#pragma once
// Builds a small Messages database for tests and benchmarks: the tables and columns the reader
// relies on, with handles, one-to-one chats (style 45), group chats (style 43) and messages.
// Header-only; the program itself never writes such a file.

#include "core/sqlite/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::messages {

inline constexpr int kOneToOneChatStyle = 45;
inline constexpr int kGroupChatStyle = 43;

class ChatDbFixture {
 public:
  // Creates (or replaces the contents of) the file at `path`.
  explicit ChatDbFixture(const std::string& path) {
    db_.open(path, sqlite::Database::ReadWrite | sqlite::Database::Create);
    db_.exec(
        "DROP TABLE IF EXISTS message; DROP TABLE IF EXISTS handle; DROP TABLE IF EXISTS chat;"
        "DROP TABLE IF EXISTS chat_message_join; DROP TABLE IF EXISTS chat_handle_join;"
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, service TEXT);"
        "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, style INTEGER, chat_identifier TEXT);"
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, attributedBody BLOB,"
        "  handle_id INTEGER DEFAULT 0, date INTEGER, is_from_me INTEGER DEFAULT 0);"
        "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));"
        "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE (chat_id, handle_id));"
        "CREATE INDEX message_date ON message (date);");
  }

  bool isOpen() const { return db_.isOpen(); }
  sqlite::Database& database() { return db_; }

  std::int64_t addHandle(const std::string& id) {
    auto st = db_.prepare("INSERT INTO handle (id, service) VALUES (?, 'iMessage')");
    st->bindText(1, id);
    st->step();
    return db_.lastInsertRowId();
  }

  std::int64_t addChat(int style, const std::vector<std::int64_t>& handles) {
    auto st = db_.prepare("INSERT INTO chat (style) VALUES (?)");
    st->bindInt64(1, style);
    st->step();
    const std::int64_t chat = db_.lastInsertRowId();
    for (std::int64_t handle : handles) {
      auto join = db_.prepare("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)");
      join->bindInt64(1, chat);
      join->bindInt64(2, handle);
      join->step();
    }
    return chat;
  }

  // `text` and `body` absent are stored as NULL. The sender is `handle` (for the user's own
  // messages, the chat's correspondent, as the database keeps it).
  std::int64_t addMessage(std::int64_t chat, std::int64_t handle, std::optional<std::string> text,
                          std::optional<std::string> body, std::int64_t rawDate, bool fromMe) {
    auto st = db_.prepare(
        "INSERT INTO message (text, attributedBody, handle_id, date, is_from_me) VALUES (?, ?, ?, ?, ?)");
    if (text) st->bindText(1, *text); else st->bindNull(1);
    if (body) st->bindBlob(2, std::string_view(*body)); else st->bindNull(2);
    st->bindInt64(3, handle);
    st->bindInt64(4, rawDate);
    st->bindInt64(5, fromMe ? 1 : 0);
    st->step();
    const std::int64_t message = db_.lastInsertRowId();
    auto join = db_.prepare("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)");
    join->bindInt64(1, chat);
    join->bindInt64(2, message);
    join->step();
    return message;
  }

  void begin() { db_.exec("BEGIN"); }
  void commit() { db_.exec("COMMIT"); }

  // Seconds since 2001-01-01 UTC for a Unix time, as older rows store it.
  static std::int64_t secondsDate(std::int64_t unixSeconds) { return unixSeconds - 978'307'200; }
  // Nanoseconds since 2001-01-01 UTC, as newer rows store it.
  static std::int64_t nanosecondsDate(std::int64_t unixSeconds) { return secondsDate(unixSeconds) * 1'000'000'000; }

  // The shape of a legacy archive of a message body: the format marker, class names, keys and
  // the text itself among binary bytes (here with a binary byte right before the text).
  static std::string archivedBody(const std::string& text) {
    using namespace std::string_literals;
    std::string blob = "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x19"s + "NSMutableAttributedString"s +
                       "\x00\x84\x84\x12"s + "NSAttributedString"s + "\x00\x84\x84\x08"s + "NSObject"s +
                       "\x00\x85\x92\x84\x84\x84\x0f"s + "NSMutableString"s + "\x01\x94\x84\x01\x92"s;
    blob += text;
    blob += "\x86\x84\x02"s + "iI"s + "\x01\x0c\x92\x84\x84\x84\x0c"s + "NSDictionary"s + "\x00\x94\x84\x01"s + "i"s +
            "\x01\x92\x84\x96\x96\x1d"s + "__kIMMessagePartAttributeName"s + "\x86\x92\x84\x84\x84\x08"s + "NSNumber"s +
            "\x00\x84\x84\x07"s + "NSValue"s + "\x00\x94\x84\x01\x2a\x84\x99\x99\x00\x86\x86\x86"s;
    return blob;
  }

 private:
  sqlite::Database db_;
};

}  // namespace kestro::messages
