/*
 * Reads message history from a SQLite chat database, which each query opens anew and read-only.
 * Both queries turn the contact's handles into an SQL condition, bind its values and walk the rows
 * from newest to oldest. A message's body comes from the text column or, when that is NULL or
 * blank, from the archived column. Failures to open, prepare or bind are returned as a
 * MessagesStoreError, while finding nothing is an ordinary empty result.
 */
#include "platform/messages_store.h"

#include "core/messages/handle_clause.h"
#include "core/messages/message_body.h"
#include "core/sqlite/database.h"
#include "core/text/text.h"

#include <sqlite3.h>

#include <cerrno>
#include <unistd.h>

namespace kestro::platform {

namespace {

using messages::HandleClause;

std::variant<sqlite::Database, MessagesStoreError> openChatDatabase(const std::string& path) {
  using Kind = MessagesStoreError::Kind;
  if (path.empty()) return MessagesStoreError{Kind::notConfigured, {}};
  // Checking access first separates a file the user may not read (locked) from one that isn't
  // there (notConfigured). errno has to be read before another call can change it.
  if (::access(path.c_str(), R_OK) != 0) {
    if (errno == EACCES || errno == EPERM) return MessagesStoreError{Kind::locked, {}};
    return MessagesStoreError{Kind::notConfigured, {}};
  }
  sqlite::Database db;
  if (std::optional<sqlite::Error> error = db.open(path, sqlite::Database::ReadOnly)) {
    // Opening can still be denied after the check above, so a permission failure here is also
    // reported as locked. The message is lowercased so that the word matches in any case.
    if (error->primaryCode() == SQLITE_AUTH || text::contains(text::lowercased(error->message), "permission"))
      return MessagesStoreError{Kind::locked, {}};
    return MessagesStoreError{Kind::database, "open " + std::to_string(error->code) + ": " + error->message};
  }
  if (!db.isOpen()) return MessagesStoreError{Kind::database, "open returned no handle"};
  return db;
}

// Binds the clause's values to parameters 1, 2, 3 …
std::optional<sqlite::Error> bindValues(sqlite::Statement& statement, const HandleClause& clause) {
  for (std::size_t i = 0; i < clause.values.size(); ++i) {
    // Stops at the first failure, so an empty result means that every value is bound.
    if (auto error = statement.bindText(static_cast<int>(i) + 1, clause.values[i])) return error;
  }
  return std::nullopt;
}

// The text of column 0 and the archive of column 1 (absent when NULL), for the row-text rule.
std::optional<std::string> rowText(const sqlite::Statement& row) {
  std::optional<std::string_view> text;
  if (!row.isNull(0)) text = row.columnTextView(0);
  // Blank text counts as no text and falls through to the archive. A row with blank text and a
  // NULL archive therefore gives nothing.
  if (text && !text::isBlank(*text)) return messages::messageText(text, std::nullopt);
  if (row.isNull(1)) return std::nullopt;
  // The view passed below points into this vector, so it needs a name that lives through the call.
  const std::vector<std::uint8_t> blob = row.columnBlob(1);
  return messages::messageText(std::nullopt,
                               std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

}  // namespace

const std::string& MessagesStore::notConfiguredMessage() {
  // A function-local static is built on the first call and kept, so the returned reference stays
  // valid.
  static const std::string message =
      "Reading Messages history isn't available on this computer: Kestro has no Messages database to read "
      "here.";
  return message;
}

const std::string& MessagesStore::lockedMessage() {
  static const std::string message =
      "Messages history is locked. Give your user read access to the Messages database (check the file's "
      "permissions).";
  return message;
}

MessagesStoreResult<std::optional<InboundMessage>> MessagesStore::latestInbound(
    const std::vector<std::string>& handles) const {
  // Opening comes before the handles are examined, so a locked or missing database is reported
  // even when the handles give no condition.
  auto opened = openChatDatabase(path_);
  if (auto* error = std::get_if<MessagesStoreError>(&opened)) return *error;
  // The database stays inside opened, which must outlive this reference. The statement is declared
  // later and so is destroyed first.
  sqlite::Database& db = std::get<sqlite::Database>(opened);
  const std::optional<HandleClause> clause = messages::handleMatchClause(handles);
  if (!clause) return std::optional<InboundMessage>();
  // Only the condition's text is joined into the SQL; its values are bound as parameters. The
  // parentheses keep an OR inside the condition from escaping the is_from_me test.
  const std::string sql =
      "SELECT message.text, message.attributedBody, message.date\n"
      "FROM message\n"
      "JOIN handle ON message.handle_id = handle.ROWID\n"
      "WHERE message.is_from_me = 0\n"
      "  AND (" + clause->sql + ")\n"
      "ORDER BY message.date DESC\n"
      "LIMIT 25;";
  auto statement = db.prepare(sql);
  if (!statement) return MessagesStoreError{MessagesStoreError::Kind::database, "prepare: " + statement.error().message};
  if (auto error = bindValues(*statement, *clause))
    return MessagesStoreError{MessagesStoreError::Kind::database, "bind: " + error->message};
  // A step that gives no row (an error included) ends the walk.
  while (statement->step() == sqlite::StepResult::Row) {
    // Rows without usable text are skipped: if the two newest give none, the third is returned.
    // When none of the 25 rows read has text, the answer is empty.
    if (std::optional<std::string> text = rowText(*statement))
      return std::optional<InboundMessage>(InboundMessage{std::move(*text), messages::messageDate(statement->columnInt64(2))});
  }
  return std::optional<InboundMessage>();
}

MessagesStoreResult<messages::HistoryScan> MessagesStore::searchHistory(const std::vector<std::string>& handles,
                                                                        const std::vector<std::string>& words) const {
  messages::HistoryScan empty;
  // With no words or no handle condition there is nothing to look for, so the empty scan says the
  // history is exhausted.
  empty.exhaustedHistory = true;
  // This comes before opening, so a search without words succeeds even when there is no database.
  if (words.empty()) return empty;
  auto opened = openChatDatabase(path_);
  if (auto* error = std::get_if<MessagesStoreError>(&opened)) return *error;
  sqlite::Database& db = std::get<sqlite::Database>(opened);
  const std::optional<HandleClause> clause = messages::handleMatchClause(handles);
  if (!clause) return empty;
  // The messages of the contact's one-to-one chats (style 45; group chats are not searched),
  // each once even when several of the contact's handles lead to it. The set is taken with IN
  // rather than by grouping the joined rows: the same rows in the same order, without sorting
  // every joined row twice.
  const std::string sql =
      "SELECT message.text, message.attributedBody, message.date, message.is_from_me\n"
      "FROM message\n"
      "WHERE message.ROWID IN (\n"
      "  SELECT chat_message_join.message_id FROM chat_message_join\n"
      "  JOIN chat ON chat.ROWID = chat_message_join.chat_id AND chat.style = 45\n"
      "  JOIN chat_handle_join ON chat_handle_join.chat_id = chat.ROWID\n"
      "  JOIN handle ON handle.ROWID = chat_handle_join.handle_id\n"
      "  WHERE (" + clause->sql + "))\n"
      "ORDER BY message.date DESC\n"
      "LIMIT " + std::to_string(messages::kHistoryRowLimit) + ";";
  // The row limit is written into the SQL as a number, so the condition's placeholders are the
  // only parameters and bindValues can count from 1.
  auto statement = db.prepare(sql);
  if (!statement) return MessagesStoreError{MessagesStoreError::Kind::database, "prepare: " + statement.error().message};
  if (auto error = bindValues(*statement, *clause))
    return MessagesStoreError{MessagesStoreError::Kind::database, "bind: " + error->message};
  messages::HistoryWalk walk(words);
  while (statement->step() == sqlite::StepResult::Row) {
    std::optional<std::string_view> text;
    if (!statement->isNull(0)) text = statement->columnTextView(0);
    // Holds its own copy of the archive because blob ends with the block below, while the view
    // given to the walk must still point at live bytes.
    std::optional<std::string> archived;
    if ((!text || text::isBlank(*text)) && !statement->isNull(1)) {
      const std::vector<std::uint8_t> blob = statement->columnBlob(1);
      archived.emplace(reinterpret_cast<const char*>(blob.data()), blob.size());
      // Dropping the blank text leaves the walk with the archive alone. When the archive is NULL
      // this block is skipped, and blank text is passed on as it is.
      text.reset();
    }
    const bool stop = walk.take(text, archived ? std::optional<std::string_view>(*archived) : std::nullopt,
                                statement->columnInt64(2), statement->columnInt64(3) == 1);
    // The walk can end the loop before the row limit, so the remaining rows are never fetched.
    if (stop) break;
  }
  return std::move(walk).finish();
}

}  // namespace kestro::platform
