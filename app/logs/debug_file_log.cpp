#include "app/logs/debug_file_log.h"

#include <charconv>

#include "core/fs/store_file.h"
#include "core/redaction/log_redaction.h"
#include "core/shell/support_folder.h"
#include "core/text/text.h"

namespace kestro {

std::filesystem::path DebugFileLog::fileURL() {
  if (auto runtime = runtimeFolder()) return *runtime / fileName;
  return supportFolder() / fileName;
}

std::string DebugFileLog::renderLine(WallTime now, std::string_view line) {
  // Whole seconds and the fraction added as doubles, so that 0.25 s past a second reads ".25".
  const auto whole = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  const double seconds = static_cast<double>(whole.count()) +
                         std::chrono::duration<double>(now.time_since_epoch() - whole).count();
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : text::fixedDecimals(seconds, 6);
  if (text.find('.') == std::string::npos) text += ".0";
  text.push_back(' ');
  text.append(line);
  return text;
}

void DebugFileLog::append(std::string_view line) {
  // One O_APPEND write, never through a symbolic link: lines from several threads never
  // overwrite each other.
  // Diagnostics quote server replies and the user's words: no credential reaches the file.
  (void)fs::appendLine(fileURL(), renderLine(Clock::system().now(), redactForLog(line)), fs::FileMode::Private);
}

}  // namespace kestro
