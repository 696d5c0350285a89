// What the Sonobench tests read of the unit's output: blocks pumped by hand, their level and
// their strongest frequency, as the sample sound tests read them.
#pragma once
#include <vector>

#include "spu/spu.h"
#include "spusound/tests/sample_fixture.h"

namespace sonotest {

using sampletest::Pump;
using sampletest::Rms;

// The strongest bin over all the samples, in Hz at the unit's rate.
inline double PeakFrequency(const std::vector<float> &x)
{
    return sampletest::PeakFrequency(x, x.size(), SPU_RATE);
}

}  // namespace sonotest
