#pragma once
// Calls on the user's session bus with a time limit of their own, so that a service that hangs
// cannot hold the assistant, and the few error kinds the callers tell apart.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <optional>

namespace kestro::platform {

// The session bus, when this session has one: its address is in the environment, or the
// user's runtime folder holds its socket. Never starts a bus of its own (libdbus would launch a
// daemon that outlives Kestro where neither is present).
std::optional<QDBusConnection> sessionBusIfPresent();

// Sends `call` and waits at most `limit` for its answer (an error message when it did not come).
QCoro::Task<QDBusMessage> callWithin(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds limit);

enum class BusErrorKind {
  none,        // a reply
  timedOut,    // no reply within the limit
  noService,   // nobody owns the name and it cannot be started
  other,
};
BusErrorKind busErrorKind(const QDBusMessage& reply);

// The error's own sentence, else its name.
std::string busErrorText(const QDBusMessage& reply);

}  // namespace kestro::platform
