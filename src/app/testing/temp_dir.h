#pragma once
// Forwards to the shared test support (src/testing/): temporary directories and files, template
// databases (schema_pool, count) and log capture.

#include "testing/database.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
