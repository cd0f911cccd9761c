// Conversions through pandoc (HTML to .docx and .rtf) and headless LibreOffice (HTML to .doc,
// .doc and .rtf to text). Every run works in a scratch folder of its own, which also holds
// LibreOffice's profile (so a conversion never touches, nor waits for, the user's LibreOffice),
// and which is removed when the run ends. The converted file is moved to its destination only
// when nothing is there.

#include <QDir>
#include <QProcessEnvironment>
#include <QUrl>
#include <QUuid>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/fs/atomic_file.h"
#include "core/fs/scratch_folder.h"
#include "core/fs/store_file.h"
#include "core/text/text.h"
#include "platform/doc_converter.h"
#include "platform/process_runner.h"

namespace kestro::platform {

namespace {

// These names go into ConversionFailure::converter; the paths of the programs to run come from the
// options.
constexpr std::string_view kPandoc = "pandoc";
constexpr std::string_view kLibreOffice = "LibreOffice";
constexpr std::string_view kNoTitleFilter = "function Meta(meta)\n  meta.title = nil\n  return meta\nend\n";

// A folder of the run's own (with LibreOffice's profile in it), gone when the run ends.
std::string scratchName() {
  // A fresh UUID on each call keeps simultaneous runs from sharing a folder, and with it a
  // LibreOffice profile.
  return "kestro-convert-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// LibreOffice says on every start that it found no Java; that is no reason of a failure.
std::string errorOutput(const ProcessResult& result) {
  // Standard output is a fallback for a blank standard error. The result may still be empty, for
  // example when the Java warning was the sole line, so fromHtml has words of its own for a
  // missing file.
  std::string text = result.standardError.toStdString();
  if (text::isBlank(text)) text = result.standardOutput.toStdString();
  std::vector<std::string> kept;
  for (std::string& line : text::split(text::validUtf8(text), '\n'))
    if (!text::startsWith(line, "Warning: failed to launch javaldx")) kept.push_back(std::move(line));
  return text::trimmed(text::join(kept, "\n"));
}

std::optional<ConversionFailure> unstartable(const std::string& program, std::string_view converter) {
  // access() doesn't search PATH, so the program has to be given as a path. A missing one ends as
  // notStarted with the system's text, such as "No such file or directory", before a scratch
  // folder is made.
  if (::access(program.c_str(), X_OK) == 0) return std::nullopt;
  return ConversionFailure{ConversionFailure::Kind::notStarted, std::string(converter), std::strerror(errno)};
}

QStringList libreOfficeArguments(const fs::ScratchFolder& scratch) {
  const QString profile = QUrl::fromLocalFile(QString::fromStdString(scratch.path().string() + "/profile")).toString();
  return {"--headless", "--norestore", "--nologo", "-env:UserInstallation=" + profile};
}

// Both conversions take the same path: check the program, make the scratch folder, build the
// request, run it, let judged() rule on the result, then collect the output. Failures come back as
// values.
class SystemDocConverter final : public DocConverter {
 public:
  explicit SystemDocConverter(SystemDocConverterOptions options) : options_(std::move(options)) {}

  std::string converterFor(ConvertedFormat format) const override {
    return std::string(format == ConvertedFormat::doc ? kLibreOffice : kPandoc);
  }

  // The strings are taken by value because the coroutine suspends while the program runs, and
  // references to a caller's temporaries could dangle by then.
  QCoro::Task<std::optional<ConversionFailure>> fromHtml(std::string htmlPath, std::string destination,
                                                         ConvertedFormat format) override {
    const std::string converter = converterFor(format);
    // This refers into options_, so the converter must outlive the task. The choice has to match
    // converterFor(), or a failure would name the wrong program.
    const std::string& program = format == ConvertedFormat::doc ? options_.libreOffice : options_.pandoc;
    if (auto failure = unstartable(program, converter)) co_return failure;
    // As a local of the coroutine, the folder survives the suspension at co_await and is destroyed
    // on each co_return below, failures included.
    const fs::ScratchFolder scratch(scratchRoot(), scratchName());
    if (scratch.path().empty())
      co_return ConversionFailure{ConversionFailure::Kind::failed, converter,
                                  "couldn't make a scratch folder: " + scratch.error()};
    ProcessRequest request = baseRequest(program, scratch);
    std::string output;
    if (format == ConvertedFormat::doc) {
      // LibreOffice picks the file name itself from the input's stem: kestro-doc-1.html becomes
      // out/kestro-doc-1.doc. This path must predict that name, or the read below finds nothing.
      output = scratch.path().string() + "/out/" + std::filesystem::path(htmlPath).stem().string() + ".doc";
      request.arguments = libreOfficeArguments(scratch);
      // The part before the colon is the extension, the part after it LibreOffice's export filter.
      request.arguments << "--infilter=HTML (StarWriter)" << "--convert-to" << "doc:MS Word 97" << "--outdir"
                        << QString::fromStdString(scratch.path().string() + "/out") << QString::fromStdString(htmlPath);
    } else {
      // The extension doubles as pandoc's output format name, so rtf yields both "--to rtf" and
      // out.rtf.
      const std::string extension = format == ConvertedFormat::rtf ? "rtf" : "docx";
      output = scratch.path().string() + "/out." + extension;
      // The page's title names the page; pandoc would set it as the document's first paragraph.
      const std::string filter = scratch.path().string() + "/no-title.lua";
      // The filter has to be on disk before pandoc starts, since it is passed by path.
      if (const auto error = fs::writeAtomically(filter, kNoTitleFilter, fs::FileMode::Private))
        co_return ConversionFailure{ConversionFailure::Kind::failed, converter, error->message};
      request.arguments = {"--from", "html", "--to", QString::fromStdString(extension), "--standalone",
                           "--lua-filter", QString::fromStdString(filter), "--output",
                           QString::fromStdString(output), QString::fromStdString(htmlPath)};
    }
    const ProcessResult result = co_await runProcess(std::move(request));
    if (auto failure = judged(result, converter)) co_return failure;
    // An exit code of 0 doesn't prove that a file was written, so reading it decides. The bytes
    // are loaded while the scratch folder still exists.
    const fs::FileRead produced = fs::readRegularFile(output);
    if (produced.status != fs::ReadStatus::ok) {
      std::string detail = errorOutput(result);
      co_return ConversionFailure{ConversionFailure::Kind::failed, converter,
                                  detail.empty() ? "it wrote no file" : std::move(detail)};
    }
    // The check for an existing file belongs to the write itself, so a file that appears during
    // the conversion is kept too. For exists, the detail is the destination path instead of an
    // error message.
    if (const auto error = fs::writeNewFileAtomically(destination, produced.bytes, fs::FileMode::Default)) {
      if (error->alreadyExists) co_return ConversionFailure{ConversionFailure::Kind::exists, converter, destination};
      co_return ConversionFailure{ConversionFailure::Kind::failed, converter, error->message};
    }
    co_return std::nullopt;
  }

  QCoro::Task<std::variant<std::string, ConversionFailure>> toText(std::string path) override {
    const std::string converter(kLibreOffice);
    if (auto failure = unstartable(options_.libreOffice, converter)) co_return *failure;
    const fs::ScratchFolder scratch(scratchRoot(), scratchName());
    if (scratch.path().empty())
      co_return ConversionFailure{ConversionFailure::Kind::failed, converter,
                                  "couldn't make a scratch folder: " + scratch.error()};
    ProcessRequest request = baseRequest(options_.libreOffice, scratch);
    request.arguments = libreOfficeArguments(scratch);
    // --cat prints the document's text to standard output, so there is no file to collect here.
    request.arguments << "--cat" << QString::fromStdString(path);
    const ProcessResult result = co_await runProcess(std::move(request));
    if (auto failure = judged(result, converter)) co_return *failure;
    std::string out = result.standardOutput.toStdString();
    // Invalid UTF-8 fails the whole conversion instead of passing on damaged text. A leading byte
    // order mark is valid UTF-8, so it passes this check and is cut off next: its three bytes
    // would otherwise become part of the text.
    if (!text::isValidUtf8(out)) co_return ConversionFailure{ConversionFailure::Kind::failed, converter, "not UTF-8"};
    if (out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
    co_return out;
  }

 private:
  std::string scratchRoot() const {
    return options_.scratchRoot.empty() ? QDir::tempPath().toStdString() : options_.scratchRoot;
  }

  ProcessRequest baseRequest(const std::string& program, const fs::ScratchFolder& scratch) const {
    ProcessRequest request;
    request.program = QString::fromStdString(program);
    request.workingDirectory = QString::fromStdString(scratch.path().string());
    // Starting from the inherited environment keeps variables such as PATH and HOME for the child.
    // Overriding TMPDIR sends temporary files that honour it into the scratch folder, to be
    // removed with it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", QString::fromStdString(scratch.path().string()));
    request.environment = environment;
    request.timeout = options_.timeLimit;
    return request;
  }

  // Gives nullopt for a finished run with exit code 0 and a failure for everything else. A nonzero
  // exit is explained by the program's own output, a timeout has no detail, and the other cases
  // carry the runner's text.
  static std::optional<ConversionFailure> judged(const ProcessResult& result, const std::string& converter) {
    switch (result.status) {
      case ProcessResult::Status::Finished:
        if (result.exitCode == 0) return std::nullopt;
        return ConversionFailure{ConversionFailure::Kind::failed, converter, errorOutput(result)};
      case ProcessResult::Status::TimedOut: return ConversionFailure{ConversionFailure::Kind::timedOut, converter, {}};
      // Still possible after unstartable() has passed, for instance if the program is removed in
      // between or the system refuses to execute it.
      case ProcessResult::Status::FailedToStart:
        return ConversionFailure{ConversionFailure::Kind::notStarted, converter, result.errorText.toStdString()};
      case ProcessResult::Status::Crashed:
      // There is no default label, so a compiler that checks enum switches can point out a newly
      // added status.
      case ProcessResult::Status::Stopped: break;
    }
    return ConversionFailure{ConversionFailure::Kind::failed, converter, result.errorText.toStdString()};
  }

  SystemDocConverterOptions options_;
};

}  // namespace

// The programs aren't checked here; a missing one shows up as a notStarted failure of the
// conversion that needs it.
std::unique_ptr<DocConverter> makeSystemDocConverter(SystemDocConverterOptions options) {
  return std::make_unique<SystemDocConverter>(std::move(options));
}

}  // namespace kestro::platform
