#include "platform/desktop_launch.h"

#include "platform/process_runner.h"
#include "platform/process_tree.h"
#include "platform/workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <signal.h>

namespace kestro::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long an application must hold the address, xdg-open still waiting on it, to count as opened;
// and how long xdg-open may look for one before it is given up.
constexpr auto kHeldOpen = std::chrono::seconds(5);
constexpr auto kSearchLimit = std::chrono::seconds(30);
constexpr auto kLookEvery = std::chrono::milliseconds(100);

// Whether a program started with `arguments` was handed the address: one of them is the address
// or the file it names (xdg-open hands an application the file of a file:// address), or holds the
// address among other text (a BROWSER entry such as "--url=%s"). xdg-open's own search never
// passes the address to what it runs: its helpers are given MIME types and patterns, and the
// address on their standard input.
bool handedTheAddress(const std::vector<std::string>& arguments, const std::string& url, const std::string& file) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if ((!url.empty() && argument.find(url) != std::string::npos) || (!file.empty() && argument == file)) return true;
  }
  return false;
}

// What xdg-open is running: its children, and which of them were handed the address. A child once
// handed the address stays the application that holds it while it runs, whatever it later makes of
// its own command line. xdg-open's forks carry its own command line (the address with it) until
// they run something, so they are passed over.
class OpenerWatch {
 public:
  OpenerWatch(pid_t opener, std::string url, std::string file)
      : opener_(opener), openerArguments_(processArguments(opener)), url_(std::move(url)), file_(std::move(file)) {
    for (const ProcessEntry& entry : processTable())
      if (entry.pid == opener) openerStart_ = entry.startTime;
  }

  // The child that holds the address now, if any.
  std::optional<ProcessIdentity> holder() {
    std::optional<ProcessIdentity> found;
    for (const ProcessEntry& entry : children()) {
      const ProcessIdentity identity{entry.pid, entry.startTime};
      if (handed_.count(identity) == 0) {
        const std::vector<std::string> arguments = processArguments(entry.pid);
        if (arguments == openerArguments_ || !handedTheAddress(arguments, url_, file_)) continue;
        handed_.insert(identity);
      }
      if (!found) found = identity;
    }
    return found;
  }

  // Ends xdg-open and what its search is running, sparing every application it handed the address
  // to and what that started. Nothing is signalled once xdg-open's pid no longer names it.
  void stopSearch() {
    const std::vector<ProcessEntry> table = processTable();
    if (std::none_of(table.begin(), table.end(), [&](const ProcessEntry& entry) {
          return entry.pid == opener_ && entry.startTime == openerStart_;
        }))
      return;
    std::set<pid_t> searching;
    for (const ProcessEntry& entry : table)
      if (entry.parent == opener_ && entry.alive() && handed_.count({entry.pid, entry.startTime}) == 0)
        searching.insert(entry.pid);
    for (const ProcessEntry& entry : descendantsOf(table, searching))
      if (entry.alive()) ::kill(entry.pid, SIGKILL);
    for (const pid_t pid : searching) ::kill(pid, SIGKILL);
    ::kill(opener_, SIGKILL);
  }

 private:
  std::vector<ProcessEntry> children() const {
    std::vector<ProcessEntry> out;
    for (const ProcessEntry& entry : processTable())
      if (entry.parent == opener_ && entry.alive()) out.push_back(entry);
    return out;
  }

  pid_t opener_;
  std::uint64_t openerStart_ = 0;
  std::vector<std::string> openerArguments_;
  std::string url_;
  std::string file_;
  std::set<ProcessIdentity> handed_;
};

}  // namespace

QCoro::Task<bool> xdgOpen(std::string url) {
  auto* process = new QProcess();
  process->setProgram(QStringLiteral("xdg-open"));
  process->setArguments({QString::fromStdString(url)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted(5000)) {
    delete process;
    co_return false;
  }
  const QUrl address(QString::fromStdString(url));
  OpenerWatch watch(static_cast<pid_t>(process->processId()), url,
                    address.isLocalFile() ? address.toLocalFile().toStdString() : std::string());

  // xdg-open ends when it has handed the address over, except where the desktop has no opener of
  // its own: there it runs the application itself and waits for it. So a running xdg-open is
  // either still looking, which may take long on a busy machine and end in "nothing takes this",
  // or in front of an application the user now has open. Only the second counts as opened, once
  // the application has held the address long enough not to be one that refuses it and lets
  // xdg-open go on to the next.
  const Clock::time_point started = Clock::now();
  std::optional<ProcessIdentity> holder;
  Clock::time_point heldSince = started;
  while (!co_await processFinished(*process, kLookEvery)) {
    const Clock::time_point now = Clock::now();
    const std::optional<ProcessIdentity> current = watch.holder();
    if (current != holder) {
      holder = current;
      heldSince = now;
    }
    if (holder && now - heldSince >= kHeldOpen) {
      // Leave both running (stopping xdg-open could close what the user just opened); the process
      // object goes when xdg-open ends.
      QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
      co_return true;
    }
    if (!holder && now - started >= kSearchLimit) {
      watch.stopSearch();
      co_await processFinished(*process, std::chrono::seconds(5));
      process->deleteLater();
      co_return false;
    }
  }
  const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  process->deleteLater();
  co_return opened;
}

namespace {

bool entryMatches(const QString& path, const QString& wanted) {
  if (QFileInfo(path).completeBaseName().compare(wanted, Qt::CaseInsensitive) == 0) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  bool inMainGroup = false;
  bool matched = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[')) {
      if (inMainGroup) break;
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    if (line.compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0) return false;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    if (key == QLatin1String("Name") || key.startsWith(QLatin1String("Name["))) {
      if (line.mid(equals + 1).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) matched = true;
    }
  }
  return matched;
}

}  // namespace

std::optional<std::string> findDesktopEntry(const std::string& name) {
  const QString wanted = QString::fromStdString(name).trimmed();
  if (wanted.isEmpty()) return std::nullopt;
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    const QDir dir(folder);
    for (const QString& file : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name)) {
      const QString path = dir.filePath(file);
      if (entryMatches(path, wanted)) return path.toStdString();
    }
  }
  return std::nullopt;
}

QCoro::Task<std::optional<std::string>> launchApplication(std::string name) {
  const std::optional<std::string> entry = findDesktopEntry(name);
  if (!entry) co_return "No application named “" + name + "” is installed.";
  ProcessRequest request;
  request.program = QStringLiteral("gio");
  request.arguments = {QStringLiteral("launch"), QString::fromStdString(*entry)};
  request.timeout = std::chrono::seconds(30);
  const ProcessResult result = co_await runProcess(std::move(request));
  if (result.succeeded()) co_return std::nullopt;
  if (result.status == ProcessResult::Status::FailedToStart) co_return "Couldn't start gio: " + result.errorText.toStdString();
  if (result.status == ProcessResult::Status::TimedOut) co_return std::string("gio didn't finish within 30 seconds and was stopped.");
  std::string error = result.standardError.trimmed().toStdString();
  if (error.empty()) error = "Exit code " + std::to_string(result.exitCode);
  co_return error;
}

QCoro::Task<bool> Workspace::openURL(std::string url) { return xdgOpen(std::move(url)); }

QCoro::Task<std::optional<std::string>> Workspace::openApplication(std::string name) {
  return launchApplication(std::move(name));
}

}  // namespace kestro::platform
