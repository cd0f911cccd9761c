/*
 * Builds a scrolling column of three switches and two sliders and keeps them in step with the
 * program's settings. Control runs in a loop: a user's change goes straight to a settings setter,
 * the settings' change signals call refresh, and refresh reads the values back into the controls
 * and labels. The settings are therefore the only state, and a change made elsewhere shows here by
 * the same path. Refresh blocks the controls' own signals while it sets them, which keeps the loop
 * from feeding itself.
 */
#include "app/settings_window/voice_pane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "app/settings/app_settings.h"
#include "app/settings_window/settings_controls.h"
#include "core/text/text.h"

namespace kestro {

// Fills owner with a frameless scroll area and hands back two things: the area as the result, and
// through column the layout that the caller adds its sections to. The content widget resizes with
// the area, so sections take the pane's width and scroll once they are too tall.
QScrollArea* paneScroller(QWidget* owner, QVBoxLayout** column) {
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(owner);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 14, 20, 20);
  layout->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  *column = layout;
  return scroll;
}

QString VoicePane::speedText(double speed) { return qs(text::fixedDecimals(speed, 2) + "x"); }

// The tiny addition only absorbs binary rounding: 0.35 gives 35, while 0.349 is still cut to 34.
QString VoicePane::volumeText(double volume) {
  // Truncated as shown, but a step like 0.35 (held as 0.34999…) still reads 35 %.
  return QString::number(static_cast<int>(std::trunc(volume * 100 + 1e-9))) + QStringLiteral("%");
}

VoicePane::VoicePane(SettingsPaneContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("voicePane"));
  // Read from the member because the parameter has been moved from. The slots below keep this
  // reference, so the settings must outlive their connections.
  AppSettings& s = context_.services.settings;
  QVBoxLayout* column = nullptr;
  paneScroller(this, &column);
  column->addWidget(paneIntro(QStringLiteral("How Kestro speaks and plays sound effects during sessions.")));

  QGroupBox* speaking = settingsSection(QStringLiteral("Speaking"));
  QVBoxLayout* sl = sectionLayout(speaking);
  micMuted_ = new QCheckBox(QStringLiteral("Mute microphone"));
  sl->addWidget(micMuted_);
  sl->addWidget(settingsFootnote(QStringLiteral(
      "Type-only mode: blocks voice wake and listening so typed asks are never interrupted by ambient speech. "
      "Typing (double-tap Ctrl) still works.")));
  voiceReplies_ = new QCheckBox(QStringLiteral("Voice replies"));
  voiceReplies_->setAccessibleDescription(QStringLiteral("Kestro will speak short narrations while it works."));
  sl->addWidget(voiceReplies_);
  sl->addWidget(settingsFootnote(QStringLiteral(
      "Short narrations while Kestro works. Live voice conversations aren\u2019t affected \u2014 end the session to stop "
      "those.")));
  soundEffects_ = new QCheckBox(QStringLiteral("Sound effects"));
  soundEffects_->setAccessibleDescription(QStringLiteral("Short cues when Kestro wakes, thinks, finishes, or hits an error."));
  sl->addWidget(soundEffects_);
  sl->addWidget(settingsFootnote(QStringLiteral("Wake, thinking, done, and error cues. Uses the volume slider below.")));
  column->addWidget(speaking);

  QGroupBox* output = settingsSection(QStringLiteral("Output"));
  QVBoxLayout* ol = sectionLayout(output);
  auto sliderRow = [&](const QString& title, int maximum, QSlider*& slider, QLabel*& value) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(title));
    slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, maximum);
    slider->setSingleStep(1);
    // Qt's default page step is 10, which would cross the whole speed range in one click on the
    // groove.
    slider->setPageStep(1);
    h->addWidget(slider, 1);
    value = settingsFootnote();
    // A fixed width keeps the slider from changing length as the text grows from "5%" to "100%".
    value->setFixedWidth(56);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(value);
    ol->addWidget(row);
  };
  // The speed slider's 0 to 10 covers 0.80 to 1.30, and the volume slider's 0 to 20 covers 0 to 1.
  sliderRow(QStringLiteral("Speed"), 10, speed_, speedLabel_);
  sliderRow(QStringLiteral("Volume"), 20, volume_, volumeLabel_);
  column->addWidget(output);
  column->addStretch(1);

  connect(micMuted_, &QCheckBox::toggled, this, [&s](bool on) { s.setMicMuted(on); });
  connect(voiceReplies_, &QCheckBox::toggled, this, [&s](bool on) { s.setVoiceEnabled(on); });
  connect(soundEffects_, &QCheckBox::toggled, this, [&s](bool on) { s.setSoundEffectsEnabled(on); });
  connect(speed_, &QSlider::valueChanged, this, [&s](int k) { s.setSpeechSpeed((16 + k) / 20.0); });
  connect(volume_, &QSlider::valueChanged, this, [&s](int k) { s.setTtsVolume(k / 20.0); });
  // One loop can connect all five because the braced list needs a single member pointer type, so a
  // signal with a different signature needs its own connect.
  for (auto signal : {&AppSettings::micMutedChanged, &AppSettings::voiceEnabledChanged,
                      &AppSettings::soundEffectsEnabledChanged, &AppSettings::speechSpeedChanged,
                      &AppSettings::ttsVolumeChanged})
    connect(&s, signal, this, &VoicePane::refresh);
  // Runs last, since it writes to every control and label made above, and gives them their first
  // values.
  refresh();
}

void VoicePane::refresh() {
  const AppSettings& s = context_.services.settings;
  // Without the blockers, setting a slider would write its rounded step back to the settings: a
  // stored speed of 1.07 lands on step 5 and would be saved as 1.05.
  const QSignalBlocker b1(micMuted_), b2(voiceReplies_), b3(soundEffects_), b4(speed_), b5(volume_);
  micMuted_->setChecked(s.micMuted());
  voiceReplies_->setChecked(s.voiceEnabled());
  soundEffects_->setChecked(s.soundEffectsEnabled());
  // Inverse of the slot's formula, rounded to the nearest step: 1.05 * 20 is 21, less 16 is step
  // 5. The slider clamps a result outside its range, while the label still shows the stored speed.
  speed_->setValue(static_cast<int>(std::lround(s.speechSpeed() * 20)) - 16);
  volume_->setValue(static_cast<int>(std::lround(s.ttsVolume() * 20)));
  speedLabel_->setText(speedText(s.speechSpeed()));
  volumeLabel_->setText(volumeText(s.ttsVolume()));
  speed_->setAccessibleDescription(speedText(s.speechSpeed()) + QStringLiteral(" speed"));
  // Drops the percent sign so that the word can replace it: "45%" becomes "45 percent volume".
  volume_->setAccessibleDescription(volumeText(s.ttsVolume()).chopped(1) + QStringLiteral(" percent volume"));
}

}  // namespace kestro
