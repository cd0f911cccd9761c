#pragma once
// The cancellation flag now lives with the other base services.
#include "app/base/cancellation_token.h"
