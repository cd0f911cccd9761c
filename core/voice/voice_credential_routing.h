#pragma once
// Which credential a realtime voice conversation uses: a client secret minted through the
// managed account, or the user's own realtime key.

#include "core/llm/brain_model.h"

namespace kestro {

enum class VoiceCredentialSource { kestroManagedMint, userOpenAIKey };

namespace VoiceCredentialRouting {

// The managed account always mints; on the user's own key, their realtime key when saved,
// else minting when signed in, else their own key even though none is saved.
inline VoiceCredentialSource source(LLMAccessMode accessMode, bool hasKestroSession, bool hasOwnOpenAIKey) {
  if (accessMode == LLMAccessMode::kestroManaged) return VoiceCredentialSource::kestroManagedMint;
  if (hasOwnOpenAIKey) return VoiceCredentialSource::userOpenAIKey;
  return hasKestroSession ? VoiceCredentialSource::kestroManagedMint : VoiceCredentialSource::userOpenAIKey;
}

}  // namespace VoiceCredentialRouting

}  // namespace kestro
