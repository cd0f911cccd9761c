#include "app/session/session_microphone.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/voice/completion.h"
#include "app/voice/mic_permission.h"

namespace kestro {

namespace {

QCoro::Task<bool> ask(MicPermission* permission) {
  Completion<bool> answer;
  permission->requestIfNeeded([answer](bool granted) mutable {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answer, granted]() mutable { answer.complete(granted); }, Qt::QueuedConnection);
  });
  const bool granted = co_await answer;
  co_return granted;
}

}  // namespace

std::function<QCoro::Task<bool>()> sessionMicPermission(MicPermission& permission) {
  MicPermission* asked = &permission;
  return [asked] { return ask(asked); };
}

}  // namespace kestro
