#pragma once
// A scripted converter: records every request; `fromHtml` writes the scripted bytes (by default
// the page it was given) to a destination where nothing is, or answers the scripted failure;
// `toText` answers the scripted text or failure of the file's bytes.

#include <map>
#include <vector>

#include "platform/doc_converter.h"

namespace kestro::platform {

class SimDocConverter final : public DocConverter {
 public:
  struct Request {
    std::string htmlPath;
    std::string html;  // the page as it was when the converter ran
    std::string destination;
    ConvertedFormat format;
  };

  std::string converterFor(ConvertedFormat format) const override {
    return format == ConvertedFormat::doc ? "LibreOffice" : "pandoc";
  }
  QCoro::Task<std::optional<ConversionFailure>> fromHtml(std::string htmlPath, std::string destination,
                                                         ConvertedFormat format) override;
  QCoro::Task<std::variant<std::string, ConversionFailure>> toText(std::string path) override;

  void failNextConversion(ConversionFailure failure) { nextFailure_ = std::move(failure); }
  void setOutput(std::string bytes) { output_ = std::move(bytes); }
  // What `toText` answers for a file that holds `content`.
  void setTextForContent(const std::string& content, std::variant<std::string, ConversionFailure> answer) {
    texts_[content] = std::move(answer);
  }
  const std::vector<Request>& requests() const { return requests_; }

 private:
  std::optional<ConversionFailure> nextFailure_;
  std::optional<std::string> output_;
  std::map<std::string, std::variant<std::string, ConversionFailure>> texts_;
  std::vector<Request> requests_;
};

}  // namespace kestro::platform
