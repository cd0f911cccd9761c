#pragma once
// Where a call to the account service goes, and what every small client of the service shares:
// the address setting read at the moment of the call, the session's bearer token, the one HTTP
// helper, and the line each client prints when something goes wrong.

#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class HttpClient;
class ManagedSessionAccess;

// The base address trimmed of white space and line breaks, one trailing "/" dropped (only one),
// then `path` appended as it is. Absent when that is not an absolute http(s) address with a
// host, and for plain http to a host other than this machine: passwords and tokens go to this
// address, so it must be https unless the service runs locally.
std::optional<QUrl> accountServiceEndpoint(std::string_view baseURL, std::string_view path);

// Receives one diagnostic line (without line feed). Empty: the line goes to standard output.
using DiagnosticSink = std::function<void(const std::string& line)>;
void emitDiagnostic(const DiagnosticSink& sink, const std::string& line);

struct AccountServiceContext {
  // The account service's base address (AppSettings::kestroAPIBaseURL), read at each call.
  std::function<std::string()> baseURL;
  ManagedSessionAccess* session = nullptr;
  HttpClient* http = nullptr;
  DiagnosticSink diagnostic;
};

}  // namespace kestro
