// The sound module: every sample, stream and 3D source of the system plays through the
// one sound manager over the output layer (platform/audio). Sounds are resources of the
// types 284 to 288; their PCM data waits in Sound Ram until uploaded.
#pragma once
#include "sound/manager.h"
#include "sound/csound.h"
#include "sound/sample.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/resources.h"
#include "sound/soundram.h"
