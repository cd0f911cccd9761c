#pragma once
// An MCP server run as a child process of Kestro, spoken to over its standard input and output,
// one JSON message per line. The transport starts the child (in its own process group, standard
// error on the null device), writes requests and notifications to it, cuts its output into lines
// and hands each reply to the request that waits for its id, and stops it again.
//
// - The environment: the entry's map when it has one (then nothing else); otherwise Kestro's own,
//   without the session-bus and agent sockets (DBUS_SESSION_BUS_ADDRESS, SSH_AUTH_SOCK,
//   SSH_AGENT_PID, GPG_AGENT_INFO), which a server has no business reaching.
// - Output is read on the main thread whenever the pipe is readable (a socket notifier), at most
//   64 KiB per event-loop turn, so that a server flooding its output cannot hold the main thread;
//   input is written without blocking, the rest queued until the pipe takes it. A write to a child that
//   has gone fails the request with `notRunning`, never with SIGPIPE.
// - Only a reply carrying the integer id of a waiting request completes it; every other line
//   (notifications, server requests, text ids, unknown ids, garbage) is dropped.
// - When the output ends, every waiting request fails with `notRunning` and the child's whole
//   group is stopped and reaped: input closed, 1 s to leave, SIGTERM, 0.5 s, SIGKILL.
//   `shutdown()` runs the same steps (and waits for them when the output ended first); requests
//   still waiting then end with `cancelled`.
//
// Main thread. A transport is never restarted: the registry makes a new one.

#include <QSocketNotifier>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mcp/mcp_completion.h"
#include "app/mcp/mcp_transport.h"
#include "core/mcp/mcp_line_cutter.h"
#include "core/mcp/mcp_server_config.h"

namespace kestro {

class Scheduler;

namespace platform {
class ChildProcess;
}

class StdioTransport final : public MCPTransport, public std::enable_shared_from_this<StdioTransport> {
 public:
  enum class State { notStarted, running, stopped };

  // The inherited variables a child never gets (unless the entry's own environment names them).
  static const std::vector<std::string>& withheldVariables();
  // Kestro's environment without the withheld variables: what a child gets when it is given none.
  static MCPStringMap inheritedEnvironment();

  StdioTransport(std::string executable, std::vector<std::string> arguments, std::optional<MCPStringMap> env,
                 Scheduler& scheduler);
  ~StdioTransport() override;  // kills a group still alive, at once

  QCoro::Task<MCPDone> start() override;
  QCoro::Task<MCPOutcome<MCPResult>> send(MCPRequest request) override;
  QCoro::Task<MCPDone> sendNotification(std::string method, std::string paramsJSON = {}) override;
  QCoro::Task<> shutdown() override;
  bool isRunning() const override { return state_ == State::running; }
  void withdraw(std::int64_t id, MCPClientError reason) override;

  State state() const { return state_; }
  // The child's process group (its pid); 0 before a start.
  int processGroup() const { return group_; }
  // True once no process of the group is left (after the output ended or a shutdown).
  bool groupStopped() const { return groupStopped_; }
  // The child's pid while it may still run (0 before a start and once it was stopped and reaped
  // here); the application stops it and its descendants itself when it quits.
  int runningProcess() const;
  // Closes the child's input at once (the application is quitting).
  void closeInputNow();
  // Called once when the child's output ends while the transport runs: the child has exited, or
  // will not speak again.
  void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

 private:
  using Pending = MCPCompletion<MCPOutcome<MCPResult>>;
  struct Outgoing {
    std::string bytes;
    std::size_t offset = 0;
    std::optional<std::int64_t> requestID;  // none for a notification
  };

  // Reads what the child wrote, at most `budget` bytes, handing on complete lines; the output's
  // end ends every waiting request.
  void onReadable(std::size_t budget);
  void dispatch(std::string_view line);
  void handleStdoutEOF();
  // Writes what the pipe takes now; fails the queued requests when the pipe is broken.
  void flush();
  void finishAll(const MCPClientError& error);
  // Input closed, grace, SIGTERM, SIGKILL to the group; reaped. Runs once.
  QCoro::Task<> stopGroup();
  QCoro::Task<> waitForGroupExit(double seconds);

  std::string executable_;
  std::vector<std::string> arguments_;
  std::optional<MCPStringMap> env_;
  Scheduler& scheduler_;

  State state_ = State::notStarted;
  std::unique_ptr<platform::ChildProcess> process_;
  int group_ = 0;
  std::unique_ptr<QSocketNotifier> reader_;
  std::unique_ptr<QSocketNotifier> writer_;
  std::deque<Outgoing> outgoing_;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  MCPLineCutter cutter_;
  std::shared_ptr<MCPCompletion<bool>> stopped_;  // set while or after the group is stopped
  bool groupStopped_ = false;
  bool stdoutEnded_ = false;
  std::function<void()> exitHandler_;
};

}  // namespace kestro
