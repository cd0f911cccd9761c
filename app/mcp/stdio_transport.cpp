#include "app/mcp/stdio_transport.h"

#include <csignal>
#include <limits>

#include "app/base/scheduler.h"
#include "core/mcp/mcp_codec.h"
#include "platform/child_process.h"

extern char** environ;

namespace kestro {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
// Per readiness signal (one event-loop turn): a chatty child is read a slice at a time, with the
// rest of the program's events served in between.
constexpr std::size_t kReadBudget = 64 * 1024;
constexpr double kPollSeconds = 0.05;

QCoro::Task<> sleepFor(Scheduler& scheduler, double seconds) {
  auto woken = std::make_shared<MCPCompletion<bool>>();
  scheduler.after(seconds, [woken] { woken->finish(true); });
  auto wake = woken->wait();
  co_await wake;
}

}  // namespace

const std::vector<std::string>& StdioTransport::withheldVariables() {
  static const std::vector<std::string> names{"DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "SSH_AGENT_PID",
                                              "GPG_AGENT_INFO"};
  return names;
}

MCPStringMap StdioTransport::inheritedEnvironment() {
  MCPStringMap environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  for (const std::string& name : withheldVariables()) environment.erase(name);
  return environment;
}

StdioTransport::StdioTransport(std::string executable, std::vector<std::string> arguments,
                               std::optional<MCPStringMap> env, Scheduler& scheduler)
    : executable_(std::move(executable)), arguments_(std::move(arguments)), env_(std::move(env)), scheduler_(scheduler) {}

StdioTransport::~StdioTransport() {
  reader_.reset();
  writer_.reset();
  process_.reset();  // kills and reaps whatever of the group is left
}

QCoro::Task<MCPDone> StdioTransport::start() {
  if (state_ != State::notStarted) co_return MCPClientError::alreadyStarted();
  platform::ChildProcess::Command command{executable_, arguments_, env_ ? *env_ : inheritedEnvironment()};
  auto started = platform::ChildProcess::start(command);
  if (auto* error = std::get_if<std::string>(&started)) co_return MCPClientError::spawnFailed(*error);
  process_ = std::move(std::get<std::unique_ptr<platform::ChildProcess>>(started));
  group_ = process_->pid();
  state_ = State::running;
  reader_ = std::make_unique<QSocketNotifier>(process_->stdoutFd(), QSocketNotifier::Read);
  QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] { onReadable(kReadBudget); });
  writer_ = std::make_unique<QSocketNotifier>(process_->stdinFd(), QSocketNotifier::Write);
  writer_->setEnabled(false);
  QObject::connect(writer_.get(), &QSocketNotifier::activated, [this] { flush(); });
  co_return mcpDone();
}

QCoro::Task<MCPOutcome<MCPResult>> StdioTransport::send(MCPRequest request) {
  if (state_ != State::running || !process_ || process_->stdinFd() < 0) co_return MCPClientError::notRunning();
  auto encoded = MCPCodec::encodeRequest(request);
  if (!encoded.ok()) co_return MCPClientError::encoding(encoded.error().description());
  auto self = shared_from_this();  // the reply may outlive the caller's hold on the transport
  auto completion = std::make_shared<Pending>();
  pending_[request.id] = completion;
  outgoing_.push_back({std::move(encoded).value(), 0, request.id});
  flush();
  auto reply = completion->wait();
  co_return co_await reply;
}

QCoro::Task<MCPDone> StdioTransport::sendNotification(std::string method, std::string paramsJSON) {
  if (!process_ || process_->stdinFd() < 0) co_return MCPClientError::notRunning();
  std::string bytes = MCPCodec::encodeNotification(method, paramsJSON);
  if (outgoing_.empty()) {
    const platform::ChildProcess::WriteResult written = process_->write(bytes);
    if (written.error) co_return MCPClientError::writeFailed(*written.error);
    if (written.written == bytes.size()) co_return mcpDone();
    outgoing_.push_back({std::move(bytes), written.written, std::nullopt});
    if (writer_) writer_->setEnabled(true);
    co_return mcpDone();
  }
  outgoing_.push_back({std::move(bytes), 0, std::nullopt});
  co_return mcpDone();
}

void StdioTransport::flush() {
  while (!outgoing_.empty() && process_) {
    Outgoing& front = outgoing_.front();
    const std::string_view rest = std::string_view(front.bytes).substr(front.offset);
    const platform::ChildProcess::WriteResult written = process_->write(rest);
    front.offset += written.written;
    if (written.error) {
      // The pipe is broken: nothing queued will ever reach the child.
      for (const Outgoing& item : outgoing_) {
        if (!item.requestID) continue;
        if (auto it = pending_.find(*item.requestID); it != pending_.end()) {
          auto completion = it->second;
          pending_.erase(it);
          completion->finish(MCPClientError::notRunning());
        }
      }
      outgoing_.clear();
      break;
    }
    if (front.offset < front.bytes.size()) break;
    outgoing_.pop_front();
  }
  if (writer_) writer_->setEnabled(!outgoing_.empty());
}

void StdioTransport::withdraw(std::int64_t id, MCPClientError reason) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  auto completion = it->second;
  pending_.erase(it);
  completion->finish(std::move(reason));
}

void StdioTransport::onReadable(std::size_t budget) {
  if (!process_) return;
  char buffer[kReadChunk];
  std::size_t taken = 0;
  while (taken < budget) {
    const platform::ChildProcess::ReadResult result = process_->read(buffer, sizeof buffer);
    using Kind = platform::ChildProcess::ReadResult::Kind;
    if (result.kind == Kind::wouldBlock) return;
    if (result.kind != Kind::data) {
      handleStdoutEOF();
      return;
    }
    taken += result.size;
    cutter_.append(std::string_view(buffer, result.size), [this](std::string_view line) { dispatch(line); });
  }
}

void StdioTransport::dispatch(std::string_view line) {
  auto decoded = MCPCodec::decodeResponse(line);
  if (!decoded.ok()) return;
  const std::int64_t* id = decoded->id.integerValue();
  if (id == nullptr) return;
  const auto it = pending_.find(*id);
  if (it == pending_.end()) return;
  auto completion = it->second;
  pending_.erase(it);
  MCPResult result = std::move(decoded).value().result;
  if (const auto* error = std::get_if<MCPRpcError>(&result)) {
    completion->finish(MCPClientError::rpc(*error));
  } else {
    completion->finish(std::move(result));
  }
}

void StdioTransport::finishAll(const MCPClientError& error) {
  auto waiting = std::exchange(pending_, {});
  for (auto& [id, completion] : waiting) completion->finish(error);
}

void StdioTransport::handleStdoutEOF() {
  stdoutEnded_ = true;
  if (reader_) reader_->setEnabled(false);
  if (process_) process_->closeStdout();
  finishAll(MCPClientError::notRunning());
  const bool wasRunning = state_ == State::running;
  state_ = State::stopped;
  // The child may live on without its output (or leave descendants behind): stop its group.
  if (!stopped_) stopGroup();
  if (wasRunning && exitHandler_) {
    auto handler = std::move(exitHandler_);
    handler();
  }
}

QCoro::Task<> StdioTransport::waitForGroupExit(double seconds) {
  for (double waited = 0; waited < seconds && process_->groupAlive(); waited += kPollSeconds) {
    co_await sleepFor(scheduler_, kPollSeconds);
  }
}

QCoro::Task<> StdioTransport::stopGroup() {
  auto self = shared_from_this();
  stopped_ = std::make_shared<MCPCompletion<bool>>();
  auto stopped = stopped_;
  if (process_) {
    outgoing_.clear();
    if (writer_) writer_->setEnabled(false);
    process_->closeStdin();
    co_await waitForGroupExit(1.0);
    if (!process_->groupAlive() && !stdoutEnded_) {
      // The group left by itself, so its output has ended too, but that end (and any last
      // replies before it) may still wait in the pipe behind the poll that saw the group go.
      // Read it now: waiting requests then end as the child left them, not as cancelled.
      onReadable(std::numeric_limits<std::size_t>::max());
    }
    if (process_->groupAlive()) {
      // From here on the child's end of output is our own doing; a shutdown's waiting requests
      // end as cancelled rather than as a child that went away.
      if (reader_ && state_ == State::stopped && !stdoutEnded_) reader_->setEnabled(false);
      process_->signalGroup(SIGTERM);
      co_await waitForGroupExit(0.5);
    }
    if (process_->groupAlive()) {
      process_->signalGroup(SIGKILL);
      // Gone at once; wait only for the kernel to take the group down.
      co_await waitForGroupExit(1.0);
    }
    groupStopped_ = !process_->groupAlive();
  }
  stopped->finish(true);
}

QCoro::Task<> StdioTransport::shutdown() {
  auto self = shared_from_this();
  if (state_ != State::running) {
    // Output ended before: the group's stop is under way or done.
    if (stopped_) {
      auto stopped = stopped_->wait();
      co_await stopped;
    }
    co_return;
  }
  state_ = State::stopped;
  co_await stopGroup();
  reader_.reset();
  writer_.reset();
  process_.reset();
  finishAll(MCPClientError::cancelled());
}

int StdioTransport::runningProcess() const { return process_ && !groupStopped_ ? group_ : 0; }

void StdioTransport::closeInputNow() {
  outgoing_.clear();
  if (writer_) writer_->setEnabled(false);
  if (process_) process_->closeStdin();
}

}  // namespace kestro
