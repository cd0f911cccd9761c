#pragma once
// Every persisted preference of the settings model, in one table: how it is read, its type,
// property name, setter name, preferences key, default, range and what an assignment also does.
// The settings model expands this table into its properties, change signals, loading and
// assignment, so that no preference is ever written out by hand.
//
//   X(rule, type, name, Name, key, default, lowest, highest, effect)
//
// Rules (app/settings/preference_rules.h):
//   EnumText            the exact raw text of a case; anything else reads as the default
//   BlankIsDefaultText  a string, trimmed of white space and line breaks; blank reads as default
//   AccountAddressText, HumanizerAddressText
//                       the same for an address credentials go to; a plain-http address to another
//                       machine is refused when assigned (nothing changes, saveError says why)
//   TrimmedText         a string, trimmed; absent reads as the empty text
//   PlainBool           the store's ordinary boolean reading (absent is false)
//   ObjectBool          a stored boolean, else the default
//   ObjectInt           a stored whole number, else the default; clamped to [lowest, highest]
//   ObjectDouble        a stored number, else the default; clamped to [lowest, highest]
// Effects: none, mcpToolTimeout (tells the MCP registry), shareLocation (drives location).

#define KESTRO_PREFERENCES(X)                                                                                     \
  X(EnumText, LLMAccessMode, llmAccessMode, LlmAccessMode, "Kestro.llmAccessMode", LLMAccessMode::kestroManaged,  \
    0, 0, none)                                                                                                   \
  X(AccountAddressText, std::string, kestroAPIBaseURL, KestroAPIBaseURL, "Kestro.kestroAPIBaseURL",               \
    kDefaultKestroAPIBaseURL, 0, 0, none)                                                                         \
  X(HumanizerAddressText, std::string, humanizerEndpoint, HumanizerEndpoint, "Kestro.humanizerEndpoint",          \
    kDefaultHumanizerEndpoint, 0, 0, none)                                                                        \
  X(EnumText, BrainModel, brainModel, BrainModel, "Kestro.brainModel", BrainModel::haiku, 0, 0, none)             \
  X(EnumText, AnswerStyle, answerStyle, AnswerStyle, "Kestro.answerStyle", AnswerStyle::balanced, 0, 0, none)     \
  X(PlainBool, bool, alwaysConfirmActions, AlwaysConfirmActions, "Kestro.alwaysConfirmActions", false, 0, 0, none) \
  X(PlainBool, bool, fastModelRacing, FastModelRacing, "Kestro.fastModelRacing", false, 0, 0, none)               \
  X(TrimmedText, std::string, fastModel, FastModel, "Kestro.fastModel", "", 0, 0, none)                           \
  X(ObjectBool, bool, eagerActions, EagerActions, "Kestro.eagerActions", true, 0, 0, none)                        \
  X(ObjectInt, int, mcpStepCap, McpStepCap, "Kestro.mcpStepCap", 12, 1, 20, none)                                 \
  X(ObjectDouble, double, mcpToolTimeoutSeconds, McpToolTimeoutSeconds, "Kestro.mcpToolTimeoutSeconds", 30.0,     \
    5.0, 120.0, mcpToolTimeout)                                                                                   \
  X(ObjectDouble, double, dailyBudgetUSD, DailyBudgetUSD, "Kestro.dailyBudgetUSD", 3.0, 0.0, 50.0, none)          \
  X(ObjectDouble, double, sessionBudgetUSD, SessionBudgetUSD, "Kestro.sessionBudgetUSD", 1.5, 0.0, 20.0, none)    \
  X(ObjectDouble, double, runBudgetUSD, RunBudgetUSD, "Kestro.runBudgetUSD", 1.0, 0.0, 10.0, none)                \
  X(ObjectDouble, double, backgroundRunBudgetUSD, BackgroundRunBudgetUSD, "Kestro.backgroundRunBudgetUSD", 1.0,   \
    0.0, 10.0, none)                                                                                              \
  X(ObjectDouble, double, codingBuildBudgetUSD, CodingBuildBudgetUSD, "Kestro.codingBuildBudgetUSD", 3.0, 0.5,    \
    10.0, none)                                                                                                   \
  X(ObjectBool, bool, accuracyBoostForScreenTasks, AccuracyBoostForScreenTasks,                                   \
    "Kestro.accuracyBoostForScreenTasks", true, 0, 0, none)                                                       \
  X(ObjectBool, bool, preferStrongBrainForHardTasks, PreferStrongBrainForHardTasks,                               \
    "Kestro.preferStrongBrainForHardTasks", false, 0, 0, none)                                                    \
  X(ObjectBool, bool, cloudDocumentSkillsEnabled, CloudDocumentSkillsEnabled, "Kestro.cloudDocumentSkills",       \
    false, 0, 0, none)                                                                                            \
  X(ObjectBool, bool, autoContinueSequences, AutoContinueSequences, "Kestro.autoContinueSequences", true, 0, 0,   \
    none)                                                                                                         \
  X(ObjectBool, bool, overlayPointerEnabled, OverlayPointerEnabled, "Kestro.overlayPointerEnabled", false, 0, 0,  \
    none)                                                                                                         \
  X(ObjectBool, bool, voiceTurnScreenshotEnabled, VoiceTurnScreenshotEnabled,                                     \
    "Kestro.voiceTurnScreenshotEnabled", true, 0, 0, none)                                                        \
  X(ObjectBool, bool, sketchCursorTraceEnabled, SketchCursorTraceEnabled, "Kestro.sketchCursorTraceEnabled",      \
    true, 0, 0, none)                                                                                             \
  X(ObjectBool, bool, voiceEnabled, VoiceEnabled, "Kestro.voiceEnabled", true, 0, 0, none)                        \
  X(PlainBool, bool, micMuted, MicMuted, "Kestro.micMuted", false, 0, 0, none)                                    \
  X(BlankIsDefaultText, std::string, voiceID, VoiceID, "Kestro.voiceID", "21m00Tcm4TlvDq8ikWAM", 0, 0, none)      \
  X(ObjectDouble, double, speechSpeed, SpeechSpeed, "Kestro.speechSpeed", 1.0, 0.8, 1.3, none)                    \
  X(ObjectDouble, double, ttsVolume, TtsVolume, "Kestro.ttsVolume", 0.8, 0.0, 1.0, none)                          \
  X(PlainBool, bool, mutedVoiceFirstNudgeShown, MutedVoiceFirstNudgeShown, "Kestro.mutedVoiceNudgeShown", false,  \
    0, 0, none)                                                                                                   \
  X(ObjectBool, bool, soundEffectsEnabled, SoundEffectsEnabled, "Kestro.soundEffectsEnabled", true, 0, 0, none)   \
  X(ObjectBool, bool, ambientSuggestionsEnabled, AmbientSuggestionsEnabled, "Kestro.ambientSuggestionsEnabled",   \
    true, 0, 0, none)                                                                                             \
  X(ObjectBool, bool, appSuggestionsEnabled, AppSuggestionsEnabled, "Kestro.appSuggestionsEnabled", true, 0, 0,   \
    none)                                                                                                         \
  X(PlainBool, bool, shareLocationEnabled, ShareLocationEnabled, "Kestro.shareLocationEnabled", false, 0, 0,      \
    shareLocation)                                                                                                \
  X(EnumText, ProactiveMode, proactiveMode, ProactiveMode, "Kestro.proactiveMode", ProactiveMode::suggestOnly, 0, \
    0, none)                                                                                                      \
  X(ObjectBool, bool, morningDraftsEnabled, MorningDraftsEnabled, "Kestro.morningDraftsEnabled", true, 0, 0,      \
    none)                                                                                                         \
  X(ObjectInt, int, morningDraftHour, MorningDraftHour, "Kestro.morningDraftHour", 7, 4, 11, none)                \
  X(ObjectInt, int, morningDraftMaxItems, MorningDraftMaxItems, "Kestro.morningDraftMaxItems", 3, 1, 3, none)     \
  X(ObjectBool, bool, nightShiftEnabled, NightShiftEnabled, "Kestro.nightShiftEnabled", true, 0, 0, none)         \
  X(ObjectDouble, double, nightShiftBudgetUSD, NightShiftBudgetUSD, "Kestro.nightShiftBudgetUSD", 0.3, 0.05, 2.0, \
    none)                                                                                                         \
  X(EnumText, IslandAnimationLevel, islandAnimationLevel, IslandAnimationLevel, "Kestro.islandAnimationLevel",    \
    IslandAnimationLevel::full, 0, 0, none)                                                                       \
  X(ObjectBool, bool, hudEnabled, HudEnabled, "Kestro.hudEnabled", true, 0, 0, none)                              \
  X(EnumText, TapWakeKey, tapWakeKey, TapWakeKey, "Kestro.tapWakeKey", TapWakeKey::eitherOption, 0, 0, none)      \
  X(ObjectInt, int, browserDevToolsPort, BrowserDevToolsPort, "Kestro.browserDevToolsPort", 0, 0, 65535, none)    \
  X(TrimmedText, std::string, messagesDatabasePath, MessagesDatabasePath, "Kestro.messagesDatabasePath", "", 0, 0,  \
    none)

// The published fields of interface state: never persisted, assigned only to announce a change.
//
//   X(type, name, Name)
#define KESTRO_SETTINGS_INTERFACE_FIELDS(X)                        \
  X(std::string, apiKeyInput, ApiKeyInput)                         \
  X(bool, hasAPIKeySaved, HasAPIKeySaved)                          \
  X(std::string, claudeKeyInput, ClaudeKeyInput)                   \
  X(bool, hasClaudeKeySaved, HasClaudeKeySaved)                    \
  X(std::string, qwenKeyInput, QwenKeyInput)                       \
  X(bool, hasQwenKeySaved, HasQwenKeySaved)                        \
  X(std::string, kestroSessionInput, KestroSessionInput)           \
  X(bool, hasKestroSessionSaved, HasKestroSessionSaved)            \
  X(std::string, kestroOTPCode, KestroOTPCode)                     \
  X(std::optional<std::string>, kestroSignedInEmail, KestroSignedInEmail) \
  X(bool, kestroAuthBusy, KestroAuthBusy)                          \
  X(bool, kestroOTPSent, KestroOTPSent)                            \
  X(std::string, searchAPIKeyInput, SearchAPIKeyInput)             \
  X(bool, hasSearchAPIKeySaved, HasSearchAPIKeySaved)              \
  X(std::string, humanizerAPIKeyInput, HumanizerAPIKeyInput)       \
  X(bool, hasHumanizerKeySaved, HasHumanizerKeySaved)              \
  X(std::string, voiceKeyInput, VoiceKeyInput)                     \
  X(bool, hasVoiceKeySaved, HasVoiceKeySaved)                      \
  X(std::optional<std::string>, saveError, SaveError)              \
  X(std::optional<std::string>, lastSaveMessage, LastSaveMessage)
