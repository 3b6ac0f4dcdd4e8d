#pragma once
// Forwards to the shared test support: the raw HTTP client lives in src/testing/.

#include "testing/http_client.h"
