#pragma once
// What the command listener reads of the conversation session and asks of it. The session model
// implements it (next to the display's HudSession, whose members of the same name and type it
// shares); tests use RecordingCommandSession. Main thread only.
//
// The listener writes the live transcript (every write runs the session's own change handling),
// the voice level bins and its failure texts; it submits the finished command and answers a
// pending confirmation.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hud/hud_state.h"

namespace kestro {

class CommandSession {
 public:
  virtual ~CommandSession() = default;

  // A session is open (from its start until it ends).
  virtual bool activeSession() const = 0;
  // The display state: commands are listened for while listening, a yes or no while
  // awaitingConfirm.
  virtual HUDState state() const = 0;
  // The problem the display shows; the listener sets it and never clears it.
  virtual const std::optional<std::string>& lastError() const = 0;
  virtual void setLastError(std::string message) = 0;
  // Listening cannot go on (no recogniser, no microphone, no audio): the session shows and says
  // why, then ends. Without a session the sentence is only noted, as setLastError does.
  virtual void failListening(std::string sentence) = 0;
  // What the user is saying, as the caption column shows it.
  virtual const std::string& liveTranscript() const = 0;
  virtual void setLiveTranscript(std::string text) = 0;
  // 32 voice levels, 0…1.
  virtual const std::vector<double>& audioBins() const = 0;
  virtual void setAudioBins(std::vector<double> bins) = 0;

  // Takes the live transcript as the user's spoken command (the session strips the wake phrase,
  // ends on a dismiss phrase, or starts the model turn).
  virtual void submitTranscriptToLLM() = 0;
  // The user talks over what the session's own voice says while it listens (a sentence said in
  // passing): the voice stops for them, as an interruption does; their words are listened to.
  virtual void userTalkedOverVoice() = 0;
  // Approves / refuses the tool call awaiting confirmation.
  virtual void confirmPendingTool() = 0;
  virtual void denyPendingTool(const std::string& reason) = 0;

  // Calls `onChange` after every change of activeSession or state, until the returned handle is
  // dropped.
  [[nodiscard]] virtual std::shared_ptr<void> observeListeningPair(std::function<void()> onChange) = 0;
};

}  // namespace kestro
