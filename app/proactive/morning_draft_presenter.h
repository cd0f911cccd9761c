#pragma once
// Puts the morning cards in front of the user once a day, from the morning hour on, as draft
// side panels, and carries out what the user does with a card: open what was built, follow it
// up (or have it done now), dismiss it, or let the panels leave on their own.
//
// It has no clock of its own: the application asks `presentIfDue` after launch, after each
// stored plan, and when the system wakes, the screens wake or the screen is unlocked. The cards
// are due when drafts are on, no session or live conversation is open, the hour has come, they
// were not shown today and some are live. Placed panels mark the day ("Kestro.
// morningDraftPresentedDay") and the offers presented; panels that left untouched give the day
// back, so the next wake shows them again. Main thread.

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

#include "app/proactive/proactive_context.h"
#include "core/proactive/morning_draft_item.h"

namespace kestro {

class DraftSatellites;
class MorningArtifacts;
class MorningDraftStore;
class SessionModel;

class MorningDraftPresenter final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* presentedDayKey = "Kestro.morningDraftPresentedDay";

  // Hands an address or a file's address to the desktop (Workspace::openURL).
  using Opener = std::function<void(const std::string& url)>;

  MorningDraftPresenter(SessionModel* session, ProactiveContext context, MorningDraftStore& store,
                        DraftSatellites& satellites, MorningArtifacts& artifacts, Opener open,
                        QObject* parent = nullptr);

  void presentIfDue(WallTime now);

  // Carries a card out now; installed by the application. Unset: a follow-up starts a
  // conversation seeded with the card instead.
  std::function<void(const MorningDraftItem&)> runDirectly;
  // Shows the user a sentence: why a card's Open opened nothing; installed by the application.
  std::function<void(const std::string&)> tell;

  DraftSatellites& satellites() const { return satellites_; }

  // The first words of a follow-up conversation about the card.
  static std::string followUpSeed(const MorningDraftItem& item);

 private:
  void open(const MorningDraftItem& item);
  void followUp(const MorningDraftItem& item);
  void dismiss(const MorningDraftItem& item);
  void autoRetracted(bool interacted);
  void receipt(const std::string& outcome, std::map<std::string, std::string> detail, bool success);

  QPointer<SessionModel> session_;
  ProactiveContext context_;
  MorningDraftStore& store_;
  DraftSatellites& satellites_;
  MorningArtifacts& artifacts_;
  Opener open_;
};

}  // namespace kestro
