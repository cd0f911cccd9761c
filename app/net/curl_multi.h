#pragma once
// libcurl's multi interface on Qt's event loop, for HttpClient and its streams (app/net only).
//
// One CurlMulti per HttpClient holds the multi handle, and with it the connections kept for
// reuse. libcurl says which sockets it waits on and when it next needs time: each socket gets a
// QSocketNotifier, and one QTimer stands for the time; when either fires, libcurl works on the
// thread's event loop. No thread is started per request; a name is looked up on a thread of
// libcurl's resolver.
//
// libcurl's calls into a transfer (its head lines, its body) only hand the data over: what a
// stream does with it runs once libcurl is done working (HttpStream::afterWork, onDone), where a
// transfer may be removed and another added.

#include <curl/curl.h>

#include <QObject>

#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace kestro {

class HttpStream;

// One hop of an exchange: libcurl's easy handle and what its head brought so far.
struct CurlTransfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpStream* stream = nullptr;
  bool paused = false;           // held back until its reader catches up
  // The head of the answer being read (interim answers start it over).
  std::size_t headBytes = 0;
  bool headTooLarge = false;
  bool headComplete = false;
  bool redirecting = false;  // the head is a redirect's: its body is not read
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headerLines;
  curl_off_t uploaded = 0;
  // The proxy that carries it, as a sentence names it (empty: none), its user name and
  // password, and whether it speaks HTTP (ProxyChoice::speaksHttp).
  std::string proxy;
  std::vector<std::string> proxySecrets;
  bool proxySpeaksHttp = false;
  char error[CURL_ERROR_SIZE] = {};  // libcurl's own words for a failure, for the log
};

class CurlMulti : public QObject {
 public:
  // `extraCaPem`: certificates trusted beside the system's (PEM), empty for none.
  CurlMulti(std::string extraCaPem, QObject* parent);
  // Every stream still running ends (`cancelled`); a name look-up still under way is not waited for.
  ~CurlMulti() override;
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  // A new transfer for `stream`, its easy handle set up with what every request gets.
  CurlTransfer* make(HttpStream* stream);
  // Starts a transfer made by make() and set up by its stream.
  void add(CurlTransfer* transfer);
  // Ends a transfer, whatever it was doing, removed and freed at once: nothing more of it goes
  // on the wire, and libcurl keeps nothing of it. A name look-up still under way is not waited
  // for (CURLOPT_QUICK_EXIT: its thread ends by itself).
  void release(CurlTransfer* transfer);
  // Lets a held-back transfer go on.
  void resume(CurlTransfer* transfer);

  void track(HttpStream* stream);
  void untrack(HttpStream* stream);
  // The stream took something from libcurl's calls: it acts on it once libcurl is done.
  void touch(HttpStream* stream);

  // Certificates (PEM) every transfer of this process trusts besides its client's own.
  static void trustInThisProcess(std::string pem);

 private:
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  static curl_socket_t openSocket(void* transfer, curlsocktype, curl_sockaddr* address);
  static std::size_t onHeadLine(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* transfer);
  static int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
  static int onTimer(CURLM* multi, long milliseconds, void* self);
  void watch(curl_socket_t socket, int what);
  void act(curl_socket_t socket, int events);
  void afterAction();
  void free(CurlTransfer* transfer);
  static std::string processCaPem();

  CURLM* multi_;
  std::string extraCaPem_;
  QTimer* timer_;
  std::unordered_map<curl_socket_t, Watch> watches_;
  std::vector<CurlTransfer*> transfers_;  // every transfer in the multi handle
  std::vector<HttpStream*> streams_;      // the client's streams
  std::vector<HttpStream*> touched_;
};

}  // namespace kestro
