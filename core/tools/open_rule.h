#pragma once
// What an Open button may hand to the desktop: the one rule behind every Open of a result (an
// agent's satellite, a morning card and its list, open_url's files, create_document's and
// deliver_document's opening). The desktop's opener runs whatever its handlers run for a file,
// and a result may come from an unattended run or a planted file, so only documents go:
//   - an http or https address with a host;
//   - a regular file, never a link, inside the home folder or one of Kestro's output folders,
//     that is not executable, not a desktop entry by its content, not a script by its extension
//     or its "#!" first line, and not a program or an installer by its extension or its content.
// Anything else is refused with a sentence that says what was not opened and why.
//
//   const OpenRule::Verdict verdict = OpenRule::judge(artifact, PrivateFiles::thisProcess());
//   if (verdict.address) workspace.openURL(*verdict.address); else tell(verdict.refusal);

#include <optional>
#include <string>
#include <string_view>

#include "core/tools/private_files.h"

namespace kestro::OpenRule {

struct Verdict {
  // What to hand to the desktop: the web address as given, or the "file://" address of the
  // file's real location.
  std::optional<std::string> address;
  // Without an address: "Kestro didn't open <what> — <why>."
  std::string refusal;
};

// `target` is an address or an absolute path (a "file:" address is a path too). Uses
// `places.home` and `places.outputFolders`.
Verdict judge(std::string_view target, const PrivateFiles::Places& places);

}  // namespace kestro::OpenRule
