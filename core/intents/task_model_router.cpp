#include "core/intents/task_model_router.h"

#include <vector>

#include "core/guides/teach_intent.h"
#include "core/intents/ask_normalization.h"
#include "core/intents/composio_intent.h"
#include "core/intents/delegation_intent.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/mission_detector.h"
#include "core/intents/natural_typing_intent.h"

namespace kestro::TaskModelRouter {

namespace {

const PhraseTable& screenActionPhrases() {
  static const PhraseTable table{
      "on my screen", "on the screen", "on screen", "click", "clicks", "clicking", "click through",
      "press the button", "push the button", "press escape", "hit escape", "press enter",
      "hit enter", "press key", "exit fullscreen", "exit full screen", "full screen mode",
      "tick the", "check the box", "checkbox", "checkboxes", "circle the", "circle it",
      "circle that", "circle where", "point at", "point to the", "show me where", "highlight the",
      "highlight where", "walk through", "walk me through", "walkthrough", "take me through",
      "talk me through", "highlight things", "highlight important", "circle things",
      "explain the article", "explain this article", "read it with me", "read this with me",
      "select the answer", "choose the answer", "answer the question", "answer these questions",
      "answer all the questions", "answer the questions", "do the quiz", "the quiz", "khan academy",
      "multiple choice", "fill out the form", "fill in the form", "fill out this", "fill in this",
      "next question", "type into"};
  return table;
}

const PhraseTable& contentManipulationPhrases() {
  static const PhraseTable table{
      "reformat", "reformatting", "re format", "reorganize", "reorganizing", "re organize",
      "restructure", "restructuring", "consolidate", "consolidating", "rearrange", "rearranging",
      "clean up the", "clean up my", "clean up this", "tidy up the", "tidy up my", "tidy up this",
      "format the", "format this", "format my", "organize the", "organize this", "organize my",
      "sort the", "sort this", "sort my", "rename the", "rename this", "rename my", "add a column",
      "add a row", "add columns", "add rows", "pivot table", "merge the cells", "merge cells"};
  return table;
}

// The deck-build phrases followed by the software-build phrases.
const PhraseTable& deliverableBuildPhrases() {
  static const PhraseTable table{
      // deck builds
      "make a deck", "build a deck", "create a deck", "make me a deck", "put together a deck",
      "make slides", "build slides", "create slides", "make me slides", "a deck for", "a deck about",
      "the deck for", "slide deck", "slidedeck", "pitch deck", "a presentation on",
      "a presentation about", "a presentation for", "a presentation covering", "a slideshow on",
      "a slideshow about", "a slideshow for", "a slideshow covering", "a powerpoint on",
      "a powerpoint about", "a powerpoint for", "a powerpoint covering", "a keynote on",
      "a keynote about", "a keynote covering", "slides on", "slides about", "slides covering",
      "slides for the", "a deck covering", "into a presentation", "into a powerpoint",
      "into a slideshow", "into a deck", "into slides", "into a keynote",
      // software builds
      "a website for", "a website about", "a site for", "a web app for", "a webapp for",
      "a landing page for", "a dashboard for", "build a website", "make a website",
      "make me a website", "build me a website", "create a website", "build a site", "make a game",
      "build a game", "make me a game", "build an app", "write a script", "write me a script",
      "write a program", "code a", "code me a", "code up"};
  return table;
}

// The slide nouns followed by the web nouns.
const PhraseTable& deliverableNouns() {
  static const PhraseTable table{
      // slide nouns
      "presentation", "slideshow", "powerpoint", "keynote", "google slides", "slides",
      // web nouns
      "website", "web app", "webapp", "web page", "webpage", "landing page", "dashboard", "web site",
      "html page", "prototype"};
  return table;
}

const PhraseTable& reasoningPhrases() {
  static const PhraseTable table{
      "step by step", "figure out", "reason through", "think through", "walk me through", "debug",
      "debugging", "diagnose", "troubleshoot", "troubleshooting", "break this down", "break it down"};
  return table;
}

}  // namespace

bool isScreenActionTask(std::string_view ask) {
  return screenActionPhrases().foundIn(AskNormalization::padded(ask));
}

bool isContentManipulationTask(std::string_view ask) {
  return contentManipulationPhrases().foundIn(AskNormalization::padded(ask));
}

bool isDeliverableBuildTask(std::string_view ask) {
  const std::string p = AskNormalization::padded(ask);
  if (deliverableBuildPhrases().foundIn(p)) return true;
  return deliverableNouns().foundIn(p) && AskNormalization::creationVerbs().foundIn(p);
}

bool isLiveNarrationTask(std::string_view ask) {
  return DelegationIntent::isScreenTourTask(ask) || DelegationIntent::isCursorDriveTask(ask) ||
         TeachIntent::isScreenTeachAsk(ask);
}

bool isReasoningHeavyTask(std::string_view ask) {
  return reasoningPhrases().foundIn(AskNormalization::padded(ask));
}

bool isMissionOrReasoningTask(std::string_view ask) {
  return MissionDetector::isMission(ask) || isReasoningHeavyTask(ask);
}

bool needsCapableToolModel(std::string_view ask) {
  return isScreenActionTask(ask) || isContentManipulationTask(ask) ||
         ComposioIntent::requiresExternalApp(ask) || isLiveNarrationTask(ask) ||
         NaturalTypingIntent::isNaturalTypingAsk(ask) || DocumentArtifactIntent::isArtifactAsk(ask);
}

}  // namespace kestro::TaskModelRouter
