#pragma once
// What the user is reading, for the smart reader's highlight tool: a web article in a browser
// (its address and the browser to paint in), the whole bytes of a PDF with a name for where it
// came from, the text of the window in front with its application's name, or one sentence
// saying why nothing could be read. The sources are tried in a fixed order, and the first that
// gives something answers:
//   1. an address the caller gives: a ".pdf" address is downloaded, any other is an article for
//      the preferred browser (no browser is contacted);
//   2. the tab of a supported browser in front: an http(s) page is an article, a PDF (a local
//      file, or on the web) is read or downloaded, anything else falls through;
//   3. the PDF the application in front shows: the document its focused window names over the
//      accessibility interface, else the PDF its process holds open or was started with;
//   4. the text of the window in front.
// A PDF found but unreadable ends the search with its sentence, and so does a local PDF that
// is a private file (read at its real location, without following links). PDFs over 100 MB are
// refused (a download stops there). Never fails otherwise; main thread for the desktop's short steps,
// the file and the PDF check off it.

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "core/tools/private_files.h"

namespace kestro {

class BrowserBridge;
class HttpClient;
class WindowTextReader;

namespace platform {
class Accessibility;
class OpenDocuments;
class PdfReader;
class Workspace;
}  // namespace platform

class DocumentSource {
 public:
  struct HtmlArticle {
    QUrl url;
    std::string browserLabel;
    friend bool operator==(const HtmlArticle&, const HtmlArticle&) = default;
  };
  struct Pdf {
    std::string data;
    std::string sourceName;
    friend bool operator==(const Pdf&, const Pdf&) = default;
  };
  struct WindowText {
    std::string text;
    std::string sourceName;
    friend bool operator==(const WindowText&, const WindowText&) = default;
  };
  struct Failure {
    std::string message;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  using Resolved = std::variant<HtmlArticle, Pdf, WindowText, Failure>;

  static constexpr std::size_t kMaxPdfBytes = 100u * 1024u * 1024u;
  static constexpr double kDownloadTimeoutSeconds = 25;

  struct Services {
    BrowserBridge& browser;
    platform::Workspace& workspace;
    platform::Accessibility& accessibility;
    platform::OpenDocuments& openDocuments;
    platform::PdfReader& pdfReader;
    HttpClient& http;
    WindowTextReader& windowText;
    std::size_t maxPdfBytes = kMaxPdfBytes;
    // A local PDF that is a private file (PrivateFiles) is never read.
    PrivateFiles::Places places = PrivateFiles::thisProcess();
  };

  explicit DocumentSource(Services services) : services_(services) {}

  QCoro::Task<Resolved> resolve(std::optional<QUrl> explicitURL);

 private:
  QCoro::Task<Resolved> downloadPDF(QUrl url, std::string sourceName);
  QCoro::Task<Resolved> loadLocalPDF(std::string path, std::string sourceName);
  // The PDF the application in front shows, with the application's name.
  std::optional<std::pair<std::string, std::string>> frontmostDocumentPDF();
  std::optional<std::string> axDocumentPath(std::int64_t pid);

  Services services_;
};

}  // namespace kestro
