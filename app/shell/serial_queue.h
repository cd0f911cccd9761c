#pragma once
// SerialQueue lives in app/base, where the voice services use it too.
#include "app/base/serial_queue.h"
