#include "app/tools/desktop_opener.h"

#include <QCoroProcess>
#include <QProcess>

#include <chrono>

namespace kestro {

namespace {

class XdgOpener final : public DesktopOpener {
 public:
  QCoro::Task<bool> open(std::string url) override {
    // Owned by itself once started: it outlives this call when the handler keeps running.
    auto* process = new QProcess();
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({QString::fromStdString(url)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) process->deleteLater();
    });
    process->start();
    if (!process->waitForStarted(5000)) co_return false;
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::seconds(5));
    if (!finished) co_return true;  // the application it started is still in front of the user
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    co_return opened;
  }
};

}  // namespace

std::unique_ptr<DesktopOpener> makeXdgOpener() { return std::make_unique<XdgOpener>(); }

}  // namespace kestro
