#pragma once

// The browser stand-in moved to the shared test support.
#include "browserstandin.h"
