/*
 * Stands in for the external converters by reading and writing real files while the outcome is
 * scripted. Both directions record the request before deciding the answer, so failed conversions
 * are listed too.
 */
#include "platform/sim/sim_doc_converter.h"

#include "core/fs/atomic_file.h"

namespace kestro::platform {

QCoro::Task<std::optional<ConversionFailure>> SimDocConverter::fromHtml(std::string htmlPath, std::string destination,
                                                                        ConvertedFormat format) {
  // A page that can't be read counts as an empty one, not as a failure.
  const std::string html = fs::readFile(htmlPath).value_or("");
  requests_.push_back({htmlPath, html, destination, format});
  if (nextFailure_) {
    std::optional<ConversionFailure> failure = std::move(nextFailure_);
    // Moving from an optional leaves it engaged, so without this reset the next conversion would
    // fail too.
    nextFailure_.reset();
    co_return failure;
  }
  if (const auto error = fs::writeNewFileAtomically(destination, output_.value_or(html), fs::FileMode::Default)) {
    co_return ConversionFailure{error->alreadyExists ? ConversionFailure::Kind::exists : ConversionFailure::Kind::failed,
                                converterFor(format), error->alreadyExists ? destination : error->message};
  }
  co_return std::nullopt;
}

QCoro::Task<std::variant<std::string, ConversionFailure>> SimDocConverter::toText(std::string path) {
  requests_.push_back({path, {}, {}, ConvertedFormat::doc});
  // The lookup goes by the file's content, not its path.
  const auto it = texts_.find(fs::readFile(path).value_or(std::string()));
  if (it == texts_.end()) co_return ConversionFailure{ConversionFailure::Kind::failed, "LibreOffice", "no such text"};
  co_return it->second;
}

}  // namespace kestro::platform
