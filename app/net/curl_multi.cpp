#include "app/net/curl_multi.h"

#include "app/net/http_client.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace kestro {

namespace {

// libcurl's process-wide setup, once, before the first handle (it is not safe to race).
void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The process-wide trust: clients on any thread read it as they make a transfer.
std::mutex processCaMutex;
std::string processCa;

}  // namespace

void CurlMulti::trustInThisProcess(std::string pem) {
  const std::lock_guard lock(processCaMutex);
  processCa += pem;
}

std::string CurlMulti::processCaPem() {
  const std::lock_guard lock(processCaMutex);
  return processCa;
}

CurlMulti::CurlMulti(std::string extraCaPem, QObject* parent)
    : QObject(parent), extraCaPem_(std::move(extraCaPem)), timer_(new QTimer(this)) {
  initialiseCurl();
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti() {
  for (HttpStream* stream : std::vector<HttpStream*>(streams_)) stream->onClientGone();
  streams_.clear();
  touched_.clear();
  // A name look-up still under way is left to end on its own thread (CURLOPT_QUICK_EXIT).
  for (CurlTransfer* transfer : transfers_) free(transfer);
  transfers_.clear();
  curl_multi_cleanup(multi_);
  for (auto& [socket, watch] : watches_) {
    delete watch.read;
    delete watch.write;
  }
}

// A transfer's socket, not inherited by the programs Kestro starts.
curl_socket_t CurlMulti::openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t CurlMulti::onHeadLine(char* data, std::size_t size, std::size_t count, void* transfer) {
  return static_cast<CurlTransfer*>(transfer)->stream->takeHeadLine(data, size * count);
}

std::size_t CurlMulti::onBody(char* data, std::size_t size, std::size_t count, void* transfer) {
  return static_cast<CurlTransfer*>(transfer)->stream->takeBody(data, size * count);
}

int CurlMulti::onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<CurlTransfer*>(data);
  if (uploaded != transfer->uploaded) {
    transfer->uploaded = uploaded;
    transfer->stream->noteProgress();
  }
  return 0;
}

CurlTransfer* CurlMulti::make(HttpStream* stream) {
  auto* transfer = new CurlTransfer;
  transfer->stream = stream;
  CURL* easy = curl_easy_init();
  transfer->easy = easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  // No signal handler of libcurl's: sockets are written with MSG_NOSIGNAL, and names are looked
  // up on the resolver's thread.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeadLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // A proxy's answer to CONNECT is the proxy's, not the server's head.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Large socket reads: a fast stream costs few system calls however small its chunks.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L << 10);
  // A request made while another to the same server is connecting waits to share its HTTP/2
  // connection (a warm-up's) rather than open one of its own.
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // A transfer removed while its name is still being looked up leaves the look-up's thread to end
  // by itself rather than waiting for it: a resolver that never answers would otherwise hold
  // Kestro's quit (and the main thread) for as long as the system's own time-out.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  std::string trusted = extraCaPem_ + processCaPem();
  if (!trusted.empty()) {
    // Beside the system's certificate folder, which libcurl still reads.
    curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  return transfer;
}

void CurlMulti::add(CurlTransfer* transfer) {
  transfers_.push_back(transfer);
  curl_multi_add_handle(multi_, transfer->easy);
}

void CurlMulti::release(CurlTransfer* transfer) {
  std::erase(touched_, transfer->stream);
  // libcurl lets a transfer go in any state: one on a connection of its own closes it mid-way,
  // one on a reused connection (no socket of its own) leaves it, and one still waiting for its
  // name leaves the look-up's thread behind.
  std::erase(transfers_, transfer);
  free(transfer);
}

void CurlMulti::free(CurlTransfer* transfer) {
  curl_multi_remove_handle(multi_, transfer->easy);
  curl_easy_cleanup(transfer->easy);
  curl_slist_free_all(transfer->headers);
  delete transfer;
}

void CurlMulti::resume(CurlTransfer* transfer) {
  transfer->paused = false;
  curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
}

void CurlMulti::track(HttpStream* stream) { streams_.push_back(stream); }

void CurlMulti::untrack(HttpStream* stream) {
  std::erase(streams_, stream);
  std::erase(touched_, stream);
}

void CurlMulti::touch(HttpStream* stream) {
  if (std::find(touched_.begin(), touched_.end(), stream) == touched_.end()) touched_.push_back(stream);
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  static_cast<CurlMulti*>(self)->watch(socket, what);
  return 0;
}

int CurlMulti::onTimer(CURLM*, long milliseconds, void* self) {
  QTimer* timer = static_cast<CurlMulti*>(self)->timer_;
  if (milliseconds < 0) {
    timer->stop();
  } else {
    timer->start(static_cast<int>(std::min<long>(milliseconds, 1L << 30)));
  }
  return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what) {
  Watch& watch = watches_[socket];
  auto ensure = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, int event, bool wanted) {
    if (!wanted) {
      if (notifier != nullptr) notifier->setEnabled(false);
      return;
    }
    if (notifier == nullptr) {
      notifier = new QSocketNotifier(socket, type, this);
      connect(notifier, &QSocketNotifier::activated, this, [this, socket, event] { act(socket, event); });
    }
    notifier->setEnabled(true);
  };
  if (what == CURL_POLL_REMOVE) {
    // The socket may be closed right after: its notifiers stop now, and go once the event loop
    // is out of their signals.
    for (QSocketNotifier* notifier : {watch.read, watch.write}) {
      if (notifier == nullptr) continue;
      notifier->setEnabled(false);
      notifier->deleteLater();
    }
    watches_.erase(socket);
    return;
  }
  ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
  ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMulti::act(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, socket, events, &running);
  afterAction();
}

void CurlMulti::afterAction() {
  // What the transfers took, acted on now that libcurl is done: a stream may remove its transfer
  // and add another (a redirect), or end.
  while (!touched_.empty()) {
    HttpStream* stream = touched_.front();
    touched_.erase(touched_.begin());
    stream->afterWork();
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CurlTransfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    const CURLcode result = message->data.result;
    HttpStream* stream = transfer->stream;
    std::erase(touched_, stream);
    // What the transfer took last is acted on first; that may let it go (a redirect followed, a
    // body found too large), and then its end is no longer the stream's.
    const unsigned releases = stream->releases_;
    stream->afterWork();
    if (stream->releases_ == releases) stream->onDone(static_cast<int>(result));
  }
}

}  // namespace kestro
