#include "platform/location.h"

#include <QTimer>

namespace kestro::platform {

namespace {

// Linux offers no location service Kestro may use: nothing is asked, nothing is located.
class DeniedLocation final : public Location {
 public:
  bool isAvailable() const override { return false; }
  Authorization authorizationStatus() const override { return Authorization::denied; }
  void requestWhenInUseAuthorization() override {}
  void startUpdatingLocation() override {}
  void stopUpdatingLocation() override {}
  void reverseGeocode(Coordinate, GeocodeAnswer answer) override {
    QTimer::singleShot(0, this, [answer = std::move(answer)] { answer({}, std::string("Location isn't available on Linux.")); });
  }
};

}  // namespace

std::unique_ptr<Location> makeSystemLocation() { return std::make_unique<DeniedLocation>(); }

}  // namespace kestro::platform
