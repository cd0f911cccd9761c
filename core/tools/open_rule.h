#pragma once
// What an Open button may hand to the desktop: the one rule behind every Open of a result (an
// agent's satellite, a morning card and its list, open_url's files, create_document's and
// deliver_document's opening). The desktop's opener runs whatever its handlers run for a file,
// and a result may come from an unattended run or a planted file, so only documents go:
//   - an http or https address with a host;
//   - a regular file, never a link, inside the home folder or one of Kestro's output folders,
//     not private (PrivateFiles: the same reasons read_document gives), not marked executable,
//     that the desktop would take for a document: what the file's name and first bytes are typed
//     as is the caller's `TypeCheck` (the desktop's MIME database, platform/file_types.h), this
//     rule only hands them over.
// Anything else is refused with a sentence that says what was not opened and why.
//
//   const OpenRule::Verdict verdict = platform::judgeOpen(artifact, PrivateFiles::thisProcess());
//   if (verdict.address) workspace.openURL(*verdict.address); else tell(verdict.refusal);

#include <cstddef>
#include <functional>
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

// How much of a file its type is read from: what a MIME database's content match looks at.
inline constexpr std::size_t kTypedBytes = 16384;

// Why a file whose name (the last part of its path) is `name` and whose first bytes (up to
// `kTypedBytes`) are `head` must not go to the desktop, completing "Kestro didn't open <file> — ";
// nothing when it may.
using TypeCheck = std::function<std::optional<std::string>(std::string_view name, std::string_view head)>;

// `target` is an address or an absolute path (a "file:" address is a path too). Uses every part
// of `places` (the home and output folders, and what PrivateFiles keeps private); a file that
// passes every other check goes to
// `typeCheck`, with the bytes of the very file that was checked.
Verdict judge(std::string_view target, const PrivateFiles::Places& places, const TypeCheck& typeCheck);

}  // namespace kestro::OpenRule
