#pragma once
// Where the user roughly is: positions from the system's location service and reverse geocoding
// of a position into place names. Linux has no location service that Kestro may use, so the
// desktop's answers "denied"; the sim is scripted by tests.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

// The names of a place, as a geocoder answers them; any may be absent.
struct Placemark {
  std::optional<std::string> locality;
  std::optional<std::string> subAdministrativeArea;
  std::optional<std::string> administrativeArea;
  std::optional<std::string> country;
  friend bool operator==(const Placemark&, const Placemark&) = default;
};

class Location : public QObject {
  Q_OBJECT
 public:
  enum class Authorization { notDetermined, authorizedAlways, authorizedWhenInUse, denied, restricted };
  using GeocodeAnswer = std::function<void(std::vector<Placemark> placemarks, std::optional<std::string> error)>;

  ~Location() override = default;

  // Whether this computer has a location service Kestro may use at all; without one nothing is
  // ever asked or located, whatever the authorisation says.
  virtual bool isAvailable() const = 0;
  virtual Authorization authorizationStatus() const = 0;
  virtual void requestWhenInUseAuthorization() = 0;
  virtual void startUpdatingLocation() = 0;
  virtual void stopUpdatingLocation() = 0;
  // Answers later, on the main thread, exactly once.
  virtual void reverseGeocode(Coordinate at, GeocodeAnswer answer) = 0;

 signals:
  void authorizationChanged();
  // New positions, oldest first (never empty).
  void locationsUpdated(const std::vector<kestro::platform::Coordinate>& locations);
  void failed(const QString& message);
};

// The desktop's: not available, always denied, nothing is ever asked or located.
std::unique_ptr<Location> makeSystemLocation();

}  // namespace kestro::platform
