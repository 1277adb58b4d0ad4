#pragma once
// Kept for includes not yet moved to Store.h.
#include "settings/Store.h"
