/*
 * Shows the live cards through the satellites and turns each panel callback into changes to the
 * card store, the offer log and the desktop. presentIfDue() goes through its refusals first and
 * marks the day only once the panels are placed; autoRetracted() removes that mark again. The mark
 * lives in the user defaults, so the once-a-day rule does not depend on this object staying alive.
 */
#include "app/proactive/morning_draft_presenter.h"

#include "app/base/user_defaults.h"
#include "app/hud/draft_satellites.h"
#include "app/proactive/morning_artifacts.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "core/proactive/morning_draft_store.h"
#include "core/proactive/morning_offer_log.h"

namespace kestro {

namespace {
constexpr const char* kReceiptKind = "morning_drafts_auto";
}

MorningDraftPresenter::MorningDraftPresenter(SessionModel* session, ProactiveContext context, MorningDraftStore& store,
                                             DraftSatellites& satellites, MorningArtifacts& artifacts, Opener open,
                                             QObject* parent)
    : QObject(parent),
      session_(session),
      context_(std::move(context)),
      store_(store),
      satellites_(satellites),
      artifacts_(artifacts),
      open_(std::move(open)) {
  // The callbacks stay installed in the satellites, which this object does not own. The guarded
  // pointer turns them into no-ops once the presenter is gone.
  QPointer<MorningDraftPresenter> self(this);
  satellites_.onOpen = [self](const MorningDraftItem& item) {
    if (self) self->open(item);
  };
  satellites_.onFollowUp = [self](const MorningDraftItem& item) {
    if (self) self->followUp(item);
  };
  satellites_.onDismiss = [self](const MorningDraftItem& item) {
    if (self) self->dismiss(item);
  };
  satellites_.onAutoRetract = [self](bool interacted) {
    if (self) self->autoRetracted(interacted);
  };
}

void MorningDraftPresenter::receipt(const std::string& outcome, std::map<std::string, std::string> detail, bool success) {
  detail["outcome"] = outcome;
  if (context_.receipts) context_.receipts(kReceiptKind, detail, success, std::nullopt);
}

// Safe to call as often as wanted: every refusal up to the missing cards returns without a receipt
// or any change.
void MorningDraftPresenter::presentIfDue(WallTime now) {
  if (!context_.settings.morningDraftsEnabled()) return;
  SessionModel* session = session_.data();
  if (!session || session->activeSession()) return;
  if (session->isRealtimeActive && session->isRealtimeActive()) return;
  // Hour and day are taken in the same time zone. With the hour set to 7, 06:59:59 counts as 6 and
  // is too early.
  if (ProactiveCalendar::hour(now, context_.timeZone) < context_.settings.morningDraftHour()) return;
  const std::string day = ProactiveCalendar::dayKey(now, context_.timeZone);
  if (context_.defaults().stringValue(presentedDayKey) == day) return;
  const std::vector<MorningDraftItem> cards = store_.liveItems();
  if (cards.empty()) return;
  // The day is left unmarked here, so the next call tries again.
  if (!satellites_.present(cards, true)) {
    receipt("display_dark_or_no_screen", {}, false);
    return;
  }
  context_.defaults().setString(presentedDayKey, day);
  // Only the cards shown are marked in the log. Cards sharing a key fall together in the set,
  // while the receipt counts cards.
  std::set<std::string> keys;
  for (const MorningDraftItem& card : cards) keys.insert(card.dedupeKey);
  MorningOfferLog::open(context_.offerLogFile(), context_.clock.now())->markPresented(keys);
  receipt("presented", {{"count", std::to_string(cards.size())}}, true);
}

void MorningDraftPresenter::open(const MorningDraftItem& item) {
  // Marked before the artifact is judged, so a card whose file is then refused still counts as
  // opened in the store and the log.
  store_.markOpened(item.id);
  MorningOfferLog::open(context_.offerLogFile(), context_.clock.now())
      ->markOutcome(MorningOfferLog::Offer::statusOpened, item.dedupeKey);
  if (!item.artifact) return;
  // Only an http(s) address or a document the assistant made is handed to the desktop; else the
  // user hears why nothing opened.
  const OpenRule::Verdict verdict = artifacts_.openTarget(*item.artifact);
  if (verdict.address && open_) open_(*verdict.address);
  if (!verdict.address && tell) tell(verdict.refusal);
}

void MorningDraftPresenter::followUp(const MorningDraftItem& item) {
  // The installed handler takes over completely: neither the store nor the offer log is touched on
  // this path.
  if (runDirectly) {
    runDirectly(item);
    return;
  }
  store_.markOpened(item.id);
  if (SessionModel* session = session_.data()) session->startConversation(followUpSeed(item));
}

void MorningDraftPresenter::dismiss(const MorningDraftItem& item) {
  store_.markDismissed(item.id);
  MorningOfferLog::open(context_.offerLogFile(), context_.clock.now())
      ->markOutcome(MorningOfferLog::Offer::statusDismissed, item.dedupeKey);
}

void MorningDraftPresenter::autoRetracted(bool interacted) {
  // Without the mark, the next presentIfDue() may show the cards again on the same day. Panels the
  // user did touch keep it.
  if (!interacted) context_.defaults().remove(presentedDayKey);
}

std::string MorningDraftPresenter::followUpSeed(const MorningDraftItem& item) {
  // Needs both: a ready card without an artifact has nothing to open and gets the plain briefing.
  if (item.status == MorningDraftItem::Status::ready && item.artifact)
    return "Open the draft you prepared for \u201C" + item.title + "\u201D and let's finish it. " + item.executionBriefing();
  return item.executionBriefing();
}

}  // namespace kestro
