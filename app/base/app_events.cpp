#include "app/base/app_events.h"

namespace kestro {

AppEvents& AppEvents::instance() {
  static AppEvents* events = new AppEvents();  // lives for the whole process, never destroyed
  return *events;
}

}  // namespace kestro
