#include "core/proactive/morning_draft_item.h"

#include "core/text/text.h"

namespace kestro {

MorningDraftItem MorningDraftItem::withBuiltArtifact(std::optional<std::string> builtArtifact,
                                                     std::string_view note) const {
  MorningDraftItem copy = *this;
  copy.status = Status::ready;
  copy.artifact = std::move(builtArtifact);
  copy.resultNote = text::prefix(note, 300);
  return copy;
}

MorningDraftItem MorningDraftItem::withFailure(std::string_view note) const {
  MorningDraftItem copy = *this;
  copy.status = Status::failed;
  copy.failureNote = text::prefix(note, 200);
  return copy;
}

}  // namespace kestro
