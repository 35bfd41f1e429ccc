#include "dsp/fx/Saturation.h"

namespace caldrith
{
// Rational tanh, within 4e-7 of the true one; inline and branch-free so the block loop vectorises.
float Saturation::shape (float x) noexcept
{
    x = std::clamp (x, -7.90531110763549805f, 7.90531110763549805f);
    const float x2 = x * x;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return x * p / q;
}

void Saturation::process (float* left, float* right, int numSamples, const FxSettings& s) noexcept
{
    if (! isActive (s))
        return;

    const float drive = std::clamp (s.satDrive, 0.0f, 1.0f);
    const float mix = std::clamp (s.satMix, 0.0f, 1.0f);
    const float k = drive * drive * 12.0f + 1.0f;
    // The same shaper in the normalisation keeps 0.25 at 0.25.
    const float norm = 0.25f / shape (0.25f * k);

    if (s.satOn && ramp.value >= 1.0f)
    {
        // Fully faded in: the ramp stays at 1, so the gain is constant for the block.
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = left[i];
            const float r = right[i];
            left[i] = l + (shape (k * l) * norm - l) * mix;
            right[i] = r + (shape (k * r) * norm - r) * mix;
        }
        return;
    }

    const float step = ramp.stepFor (s.satOn);
    float v = ramp.value;
    for (int i = 0; i < numSamples; ++i)
    {
        v = OnOffRamp::advance (v, step);
        const float g = v * mix;
        const float l = left[i];
        const float r = right[i];
        left[i] = l + (shape (k * l) * norm - l) * g;
        right[i] = r + (shape (k * r) * norm - r) * g;
    }
    ramp.value = v;
}
} // namespace caldrith
