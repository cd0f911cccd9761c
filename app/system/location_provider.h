#pragma once
// Roughly where the user is, for the prompts: the single client of the location service. While
// enabled and authorised it takes approximate positions, turns the latest into a short city line
// ("Cupertino, California") by reverse geocoding at most once every 5 minutes while a line
// exists, and keeps the last line across launches ("Kestro.lastKnownCity"). Location sharing in
// the settings starts and stops it (LocationSharingControl). Main thread.

#include <QObject>

#include <optional>
#include <string>

#include "app/base/clock.h"
#include "app/settings/settings_services.h"
#include "platform/location.h"

namespace kestro {

class UserDefaults;

class LocationProvider final : public QObject, public LocationSharingControl {
  Q_OBJECT
 public:
  static constexpr const char* kLastKnownCityKey = "Kestro.lastKnownCity";
  static constexpr double kGeocodeIntervalSeconds = 300;

  // Both must outlive the provider. The remembered line is loaded here.
  LocationProvider(platform::Location& location, UserDefaults& defaults, const Clock& clock, QObject* parent = nullptr);

  const std::optional<std::string>& cityLine() const { return cityLine_; }
  bool isEnabled() const { return enabled_; }

  // Wants updates: enabled, then by the authorisation: updates, the when-in-use question, or
  // nothing (a later authorisation change may start them).
  void start();

  // LocationSharingControl
  void stop() override;
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  Authorization authorization() const override;
  void startUpdates() override { location_.startUpdatingLocation(); }
  void requestWhenInUseAuthorization() override { location_.requestWhenInUseAuthorization(); }

  // The city and its region, one of them, or the country; none when the placemark has nothing.
  static std::optional<std::string> cityLine(const platform::Placemark& placemark);

 private:
  void onAuthorizationChanged();
  void onLocations(const std::vector<platform::Coordinate>& locations);

  platform::Location& location_;
  UserDefaults& defaults_;
  const Clock& clock_;
  std::optional<std::string> cityLine_;
  bool enabled_ = false;
  bool isGeocoding_ = false;
  std::optional<MonoTime> lastGeocodedAt_;
};

}  // namespace kestro
