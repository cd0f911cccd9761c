#pragma once
// The Integrations pane: the empty state while no MCP server is enabled, the MCP servers and
// connected apps (brought by the MCP settings; its place is kept here), the integration
// suggestion switches, location, and the proactive settings last.

#include <QWidget>

#include "app/settings_window/settings_pane_context.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestro {

class ProactiveSettingsView;

class IntegrationsPane final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kLocationFootnote =
      "Lets Kestro answer \u201cnear me\u201d and \u201cweather here\u201d asks. Uses a coarse city\u2011level location "
      "only \u2014 never precise coordinates.";

  IntegrationsPane(SettingsPaneContext context, QWidget* parent = nullptr);
  void refresh();

  QWidget* emptyState() const { return empty_; }
  QLabel* emptyText() const { return emptyText_; }
  QWidget* serversSection() const { return servers_; }
  QCheckBox* ambientSuggestions() const { return ambient_; }
  QCheckBox* appSuggestions() const { return apps_; }
  QPushButton* resetSuggestions() const { return reset_; }
  QCheckBox* shareLocation() const { return location_; }
  QLabel* locationAnswer() const { return locationAnswer_; }
  QLabel* locationFootnote() const { return locationFootnote_; }
  ProactiveSettingsView* proactive() const { return proactive_; }

 private:
  void placeServers();
  SettingsPaneContext context_;
  QWidget* empty_;
  QLabel* emptyText_;
  QVBoxLayout* serversSlot_;
  QWidget* servers_ = nullptr;
  bool serversSignedIn_ = false;
  QCheckBox* ambient_;
  QCheckBox* apps_;
  QPushButton* reset_;
  QCheckBox* location_;
  QLabel* locationFootnote_ = nullptr;
  QLabel* locationAnswer_;
  ProactiveSettingsView* proactive_;
};

}  // namespace kestro
