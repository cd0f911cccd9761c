#include "app/logs/receipt_log.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "core/text/iso_timestamp.h"
#include "app/base/serial_queue.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"
#include "core/redaction/log_redaction.h"
#include "core/text/text.h"

namespace kestro {

namespace {

SerialQueue& writeQueue() {
  // Never destroyed: any static destructor late in the process's exit may still record a line.
  static auto* queue = new SerialQueue("kestro.receiptlog");
  return *queue;
}

// Strings in a receipt are always written; bytes that are not UTF-8 become U+FFFD rather than
// costing the whole line.
std::string validUtf8(std::string_view s) {
  if (text::isValidUtf8(s)) return std::string(s);
  return text::fromUtf32(text::toUtf32(s));
}

}  // namespace

std::filesystem::path ReceiptLog::supportDir() { return supportFolder(); }

std::filesystem::path ReceiptLog::fileURL() { return supportDir() / "receipts.jsonl"; }

std::string ReceiptLog::redact(std::string_view input) { return redactForLog(input); }

std::string ReceiptLog::renderLine(std::chrono::system_clock::time_point at, std::string_view kind,
                                   const ReceiptDetail& detail, bool success,
                                   const std::optional<std::string>& errorMessage) {
  try {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["ts"] = isoTimestamp(at);
    object["kind"] = validUtf8(kind);
    object["success"] = success;
    nlohmann::ordered_json redacted = nlohmann::ordered_json::object();
    for (const auto& [key, value] : detail) redacted[validUtf8(key)] = redact(validUtf8(value));
    object["detail"] = std::move(redacted);
    if (errorMessage) object["error"] = redact(validUtf8(*errorMessage));
    return json::compactEscapingSlash(object);
  } catch (...) {
    return {};
  }
}

void ReceiptLog::append(std::string_view kind, const ReceiptDetail& detail, bool success,
                        std::optional<std::string> errorMessage) {
  const auto at = std::chrono::system_clock::now();
  // The file is named now, on the caller's thread: the event belongs to the support folder of its
  // moment, and the worker never reads the environment while another thread may change it.
  std::filesystem::path file = supportFolderPath(currentSupportFolderEnv()) / "receipts.jsonl";
  writeQueue().async([at, file = std::move(file), kind = std::string(kind), detail, success,
                      errorMessage = std::move(errorMessage)] {
    const std::string line = renderLine(at, kind, detail, success, errorMessage);
    if (line.empty()) return;
    // One O_APPEND write per line: an existing file is never replaced, a missing folder or file
    // is created again, and a line cut short by a crash does not swallow this one. A failed
    // write loses this line only.
    (void)fs::appendLine(file, line, fs::FileMode::Private);
  });
  if (!success) flush();
}

void ReceiptLog::flush() { writeQueue().barrier(); }

}  // namespace kestro
