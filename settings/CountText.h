#pragma once
// Kept for includes not yet moved to Paths.h.
#include "settings/Paths.h"
