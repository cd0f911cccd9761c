#pragma once
// A scriptable location service: the test sets the authorization, delivers positions and answers
// each reverse geocode when it likes; what was asked is counted.

#include <deque>

#include "platform/location.h"

namespace kestro::platform {

class SimLocation final : public Location {
  Q_OBJECT
 public:
  bool isAvailable() const override { return available_; }
  Authorization authorizationStatus() const override { return authorization_; }
  void requestWhenInUseAuthorization() override { ++authorizationRequests_; }
  void startUpdatingLocation() override {
    ++startCount_;
    updating_ = true;
  }
  void stopUpdatingLocation() override { updating_ = false; }
  void reverseGeocode(Coordinate at, GeocodeAnswer answer) override {
    ++geocodeRequests_;
    geocodes_.push_back({at, std::move(answer)});
  }

  // Scripting
  void setAvailable(bool available) { available_ = available; }
  void setAuthorization(Authorization a) {
    authorization_ = a;
    emit authorizationChanged();
  }
  void deliver(std::vector<Coordinate> locations) { emit locationsUpdated(locations); }
  void fail(const QString& message) { emit failed(message); }
  // Answers the oldest open reverse geocode; false when none is open.
  bool answerGeocode(std::vector<Placemark> placemarks, std::optional<std::string> error = std::nullopt) {
    if (geocodes_.empty()) return false;
    GeocodeAnswer answer = std::move(geocodes_.front().second);
    geocodes_.pop_front();
    answer(std::move(placemarks), std::move(error));
    return true;
  }

  int authorizationRequests() const { return authorizationRequests_; }
  int startCount() const { return startCount_; }
  bool isUpdating() const { return updating_; }
  std::size_t openGeocodes() const { return geocodes_.size(); }
  int geocodeRequests() const { return geocodeRequests_; }

 private:
  bool available_ = true;
  Authorization authorization_ = Authorization::notDetermined;
  int authorizationRequests_ = 0;
  int startCount_ = 0;
  int geocodeRequests_ = 0;
  bool updating_ = false;
  std::deque<std::pair<Coordinate, GeocodeAnswer>> geocodes_;
};

}  // namespace kestro::platform
