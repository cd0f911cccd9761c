#pragma once
// The system's document converters: an HTML page into RTF, Word 97 (.doc) or Word (.docx), and a
// legacy Word or RTF file into plain text. Each run has a time limit; a written file is moved to
// its destination only when nothing is there (never replacing a file).
//
// Linux: pandoc makes .docx and .rtf; LibreOffice (headless, with a profile of its own for every
// run, so it never meets the user's running LibreOffice) makes .doc and reads .doc and .rtf.
// The sim records each request and answers what the test scripted.

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kestro::platform {

enum class ConvertedFormat { rtf, doc, docx };

struct ConversionFailure {
  enum class Kind {
    notStarted,  // the converter could not be started (not installed); `detail`: the system's reason
    failed,      // it ended with an error or wrote nothing; `detail`: its trimmed error output
    timedOut,    // it was still running at the limit and was stopped
    exists,      // something appeared at the destination meanwhile; nothing was replaced
  };
  Kind kind = Kind::failed;
  std::string converter;  // "pandoc" or "LibreOffice": who the user would install or blame
  std::string detail;
  friend bool operator==(const ConversionFailure&, const ConversionFailure&) = default;
};

class DocConverter {
 public:
  virtual ~DocConverter() = default;
  // The converter that makes this format ("pandoc", "LibreOffice").
  virtual std::string converterFor(ConvertedFormat format) const = 0;
  // Converts the HTML page at `htmlPath` into a new file at `destination`.
  virtual QCoro::Task<std::optional<ConversionFailure>> fromHtml(std::string htmlPath, std::string destination,
                                                                 ConvertedFormat format) = 0;
  // The text of a .doc or .rtf file as UTF-8 (no byte-order mark), or why not.
  virtual QCoro::Task<std::variant<std::string, ConversionFailure>> toText(std::string path) = 0;
};

struct SystemDocConverterOptions {
  std::string pandoc = "/usr/bin/pandoc";
  std::string libreOffice = "/usr/bin/soffice";
  // Where each run's scratch folder (and LibreOffice's profile) goes; empty: the temporary folder.
  std::string scratchRoot;
  std::chrono::seconds timeLimit{60};
};

std::unique_ptr<DocConverter> makeSystemDocConverter(SystemDocConverterOptions options = {});

}  // namespace kestro::platform
