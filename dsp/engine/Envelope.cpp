#include "dsp/engine/Envelope.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
EnvelopeCoefficients computeEnvelopeCoefficients (const EnvelopeSettings& e, double sampleRate) noexcept
{
    const float sr = (float) sampleRate;
    EnvelopeCoefficients c;
    c.attackStep = 1.0f / std::max (sr * e.attack, 1.0f);
    // -9.21 is about ln 0.0001: decay and release cover all but 0.01 % in the set time.
    c.decayCoef = 1.0f - std::exp (-9.21f / std::max (sr * e.decay, 1.0f));
    c.releaseCoef = 1.0f - std::exp (-9.21f / std::max (sr * e.release, 1.0f));
    c.sustainLevel = std::clamp (e.sustain, 0.0f, 1.0f);
    return c;
}
} // namespace caldrith
