/*
 * Turns location updates into a short city line, kept in memory and in the user defaults. start()
 * and stop() set enabled_, which the authorization, location and geocoding handlers check before
 * they act. One reverse geocoding runs at a time, and once a city is known the next waits for
 * kGeocodeIntervalSeconds.
 */
#include "app/system/location_provider.h"

#include <QPointer>

#include "app/base/user_defaults.h"

namespace kestro {

namespace {

bool authorized(platform::Location::Authorization a) {
  return a == platform::Location::Authorization::authorizedAlways ||
         a == platform::Location::Authorization::authorizedWhenInUse;
}

}  // namespace

// The stored city is loaded at once, so a line from an earlier run is there before the first
// location arrives.
LocationProvider::LocationProvider(platform::Location& location, UserDefaults& defaults, const Clock& clock,
                                   QObject* parent)
    : QObject(parent), location_(location), defaults_(defaults), clock_(clock), cityLine_(defaults.stringValue(kLastKnownCityKey)) {
  connect(&location_, &platform::Location::authorizationChanged, this, &LocationProvider::onAuthorizationChanged);
  connect(&location_, &platform::Location::locationsUpdated, this, &LocationProvider::onLocations);
  // Without this reset, a failure during a lookup could leave the flag set and make onLocations()
  // turn away later updates.
  connect(&location_, &platform::Location::failed, this, [this] { isGeocoding_ = false; });
}

LocationSharingControl::Authorization LocationProvider::authorization() const {
  if (!location_.isAvailable()) return Authorization::unavailable;
  const auto a = location_.authorizationStatus();
  if (authorized(a)) return Authorization::authorized;
  if (a == platform::Location::Authorization::notDetermined) return Authorization::notDetermined;
  return Authorization::deniedOrRestricted;
}

void LocationProvider::start() {
  // Set before the request, because the user's answer arrives in onAuthorizationChanged(), which
  // starts the updates only when this is true.
  enabled_ = true;
  switch (authorization()) {
    case Authorization::authorized: location_.startUpdatingLocation(); break;
    case Authorization::notDetermined: location_.requestWhenInUseAuthorization(); break;
    case Authorization::deniedOrRestricted:
    case Authorization::unavailable: break;
  }
}

void LocationProvider::stop() {
  // Cleared first so that a lookup still under way cannot bring the city back: its callback sees
  // the flag and drops the result.
  enabled_ = false;
  location_.stopUpdatingLocation();
  cityLine_.reset();
  defaults_.remove(kLastKnownCityKey);
}

void LocationProvider::onAuthorizationChanged() {
  if (enabled_ && authorized(location_.authorizationStatus())) location_.startUpdatingLocation();
}

void LocationProvider::onLocations(const std::vector<platform::Coordinate>& locations) {
  if (!enabled_ || locations.empty()) return;
  const platform::Coordinate last = locations.back();
  const MonoTime now = clock_.monotonicNow();
  // The interval counts only while a city is known. After stop() has cleared it, or after a lookup
  // that gave no line, the next update may geocode straight away.
  if (lastGeocodedAt_ && std::chrono::duration<double>(now - *lastGeocodedAt_).count() < kGeocodeIntervalSeconds &&
      cityLine_)
    return;
  if (isGeocoding_) return;
  isGeocoding_ = true;
  QPointer<LocationProvider> self(this);
  location_.reverseGeocode(last, [self](std::vector<platform::Placemark> placemarks, std::optional<std::string>) {
    if (!self) return;
    self->isGeocoding_ = false;
    if (!self->enabled_ || placemarks.empty()) return;
    // Noted when placemarks arrive, not when they are asked for, so an empty answer does not start
    // the interval.
    self->lastGeocodedAt_ = self->clock_.monotonicNow();
    if (auto line = cityLine(placemarks.front())) {
      self->cityLine_ = line;
      self->defaults_.setString(kLastKnownCityKey, *line);
    }
  });
}

// The city falls back to the wider areas, and the region is added only when it differs: "Lyon" in
// "Rhône" gives "Lyon, Rhône", while "Berlin" in "Berlin" gives "Berlin". The country is used only
// when both are missing.
std::optional<std::string> LocationProvider::cityLine(const platform::Placemark& p) {
  const std::optional<std::string>& city = p.locality                ? p.locality
                                           : p.subAdministrativeArea ? p.subAdministrativeArea
                                                                     : p.administrativeArea;
  const std::optional<std::string>& region = p.administrativeArea;
  std::vector<std::string> parts;
  if (city && !city->empty()) parts.push_back(*city);
  if (region && !region->empty() && region != city) parts.push_back(*region);
  if (parts.empty() && p.country && !p.country->empty()) parts.push_back(*p.country);
  if (parts.empty()) return std::nullopt;
  std::string line = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) line += ", " + parts[i];
  return line;
}

}  // namespace kestro
