#include "dsp/fx/EffectsChain.h"

namespace caldrith
{
void EffectsChain::prepare (double rate, const FxSettings&)
{
    sampleRate = rate;
    reset();
}

void EffectsChain::reset() noexcept {}

void EffectsChain::process (float*, float*, int, const FxSettings&, double) noexcept {}
} // namespace caldrith
