#pragma once
// The Voice pane: microphone mute, spoken replies, sound cues, speech speed and volume, each
// written to the settings at once. The sliders are whole steps: speed (16 + k) / 20, volume k / 20.

#include <QWidget>

#include "app/settings_window/settings_pane_context.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace kestro {

class VoicePane final : public QWidget {
  Q_OBJECT
 public:
  VoicePane(SettingsPaneContext context, QWidget* parent = nullptr);
  void refresh();
  // "1.05x", "45%".
  static QString speedText(double speed);
  static QString volumeText(double volume);

  QCheckBox* micMuted() const { return micMuted_; }
  QCheckBox* voiceReplies() const { return voiceReplies_; }
  QCheckBox* soundEffects() const { return soundEffects_; }
  QSlider* speed() const { return speed_; }
  QSlider* volume() const { return volume_; }
  QLabel* speedLabel() const { return speedLabel_; }
  QLabel* volumeLabel() const { return volumeLabel_; }

 private:
  SettingsPaneContext context_;
  QCheckBox* micMuted_;
  QCheckBox* voiceReplies_;
  QCheckBox* soundEffects_;
  QSlider* speed_;
  QSlider* volume_;
  QLabel* speedLabel_;
  QLabel* volumeLabel_;
};

}  // namespace kestro
