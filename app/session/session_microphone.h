#pragma once
// The session's microphone check over the listening side's MicPermission: the answer comes on a
// worker thread and is handed back on the main thread, where the session awaits it.

#include <QCoro/QCoroTask>

#include <functional>

namespace kestro {

class MicPermission;

// An asker for SessionServices::requestMicPermission. `permission` must outlive it.
std::function<QCoro::Task<bool>()> sessionMicPermission(MicPermission& permission);

}  // namespace kestro
