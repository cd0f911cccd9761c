#include "platform/desktop_launch.h"

#include "platform/process_runner.h"
#include "platform/workspace.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <chrono>

namespace kestro::platform {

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
  const bool finished = co_await qCoro(process).waitForFinished(std::chrono::seconds(5));
  if (!finished) {
    // The application it started is in front of the user: leave both running; the process
    // object goes when xdg-open ends.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    co_return true;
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
