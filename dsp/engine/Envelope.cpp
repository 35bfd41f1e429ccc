#include "dsp/engine/Envelope.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
void setEnvelopeCoefficients (EnvelopeState& s, const EnvelopeSettings& e, double sampleRate) noexcept
{
    const float sr = (float) sampleRate;
    s.attackStep = 1.0f / std::max (sr * e.attack, 1.0f);
    // -9.21 is about ln 0.0001: decay and release cover all but 0.01 % in the set time.
    s.decayCoef = 1.0f - std::exp (-9.21f / std::max (sr * e.decay, 1.0f));
    s.releaseCoef = 1.0f - std::exp (-9.21f / std::max (sr * e.release, 1.0f));
    s.sustainLevel = std::clamp (e.sustain, 0.0f, 1.0f);
}
} // namespace caldrith
