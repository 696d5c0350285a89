// The tracks a car follows are the world's AI tracks.
#pragma once
#include "track/track.h"
