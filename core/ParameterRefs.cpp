#include "core/ParameterRefs.h"

#include "core/ParameterLayout.h"

#include <cmath>

namespace caldrith
{
namespace
{
std::atomic<float>* lookUp (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* ref = tree.getRawParameterValue (id);
    jassert (ref != nullptr);
    return ref;
}

inline float get (const std::atomic<float>* r) noexcept { return r->load (std::memory_order_relaxed); }
inline bool asBool (const std::atomic<float>* r) noexcept { return get (r) >= 0.5f; }
inline int asInt (const std::atomic<float>* r) noexcept { return (int) std::nearbyint (get (r)); }
inline float asPct (const std::atomic<float>* r) noexcept { return get (r) * 0.01f; }
} // namespace

const juce::StringArray& ParameterRefs::arpIds()
{
    static const juce::StringArray ids {"arpOn", "arpMode", "arpRate", "arpGate", "arpOct", "arpSwing", "arpLatch"};
    return ids;
}

const juce::StringArray& ParameterRefs::fxIds()
{
    static const juce::StringArray ids {"satOn",   "satDrive", "satMix",  "choOn",   "choRate", "choDepth",
                                        "choMix",  "dlyOn",    "dlySync", "dlyDiv",  "dlyTime", "dlyFb",
                                        "dlyTone", "dlyMix",   "revOn",   "revSize", "revDamp", "revMix"};
    return ids;
}

const juce::StringArray& ParameterRefs::voiceIds()
{
    static const juce::StringArray ids {"voices",  "mono",       "legato",    "glide", "bendRange",
                                        "velSens", "masterTune", "masterVol", "xfade", "seed"};
    return ids;
}

ParameterRefs::ParameterRefs (juce::AudioProcessorValueTreeState& tree)
{
    const auto& layerIds = layerParameterIds();
    jassert (layerIds.size() == lpCount);
    for (int l = 0; l < kNumLayers; ++l)
        for (int i = 0; i < lpCount; ++i)
            layers[(size_t) l][(size_t) i] = lookUp (tree, (l == 0 ? "a_" : "b_") + layerIds[i]);

    static const char* slotWords[] {"src", "dst", "lay", "amt"};
    for (int k = 0; k < kNumModSlots; ++k)
        for (int i = 0; i < 4; ++i)
            modSlots[(size_t) k][(size_t) i] = lookUp (tree, "m" + juce::String (k + 1) + "_" + slotWords[i]);

    for (int i = 0; i < (int) arp.size(); ++i)
        arp[(size_t) i] = lookUp (tree, arpIds()[i]);
    for (int i = 0; i < (int) fx.size(); ++i)
        fx[(size_t) i] = lookUp (tree, fxIds()[i]);
    for (int i = 0; i < (int) voice.size(); ++i)
        voice[(size_t) i] = lookUp (tree, voiceIds()[i]);
    bypass = lookUp (tree, "bypass");
}

void ParameterRefs::buildSettings (EngineSettings& out) const noexcept
{
    for (int l = 0; l < kNumLayers; ++l)
    {
        const auto& r = layers[(size_t) l];
        auto& s = out.layers[(size_t) l];
        s.on = asBool (r[lpOn]);
        s.engine = std::clamp (asInt (r[lpEngine]), 0, 3);
        const float level = get (r[lpLevel]) * 0.01f;
        s.level = level * level;
        s.pan = asPct (r[lpPan]);
        s.pitch = get (r[lpOctave]) * 12.0f + get (r[lpSemi]) + get (r[lpFine]) * 0.01f;
        s.wave1 = asInt (r[lpWave1]);
        s.wave2 = asInt (r[lpWave2]);
        s.osc2Pitch = get (r[lpOsc2Oct]) * 12.0f + get (r[lpOsc2Semi]) + get (r[lpOsc2Fine]) * 0.01f;
        s.oscMix = asPct (r[lpOscMix]);
        s.pw = asPct (r[lpPw]);
        s.unison = asInt (r[lpUnison]);
        s.uniDetune = get (r[lpUniDetune]);
        s.uniSpread = asPct (r[lpUniSpread]);
        s.drift = asPct (r[lpDrift]);
        s.table = asInt (r[lpTable]);
        s.position = asPct (r[lpPosition]);
        s.warp = asPct (r[lpWarp]);
        s.tilt = asPct (r[lpTilt]);
        s.specDetune = get (r[lpSpecDetune]);
        s.specSpread = asPct (r[lpSpecSpread]);
        s.gSource = asInt (r[lpGSource]);
        s.gSize = get (r[lpGSize]);
        s.gDensity = get (r[lpGDensity]);
        s.gPos = asPct (r[lpGPos]);
        s.gPosRand = asPct (r[lpGPosRand]);
        s.gPitch = get (r[lpGPitch]);
        s.gPitchRand = get (r[lpGPitchRand]);
        s.gSpray = get (r[lpGSpray]);
        s.gSpread = asPct (r[lpGSpread]);
        s.gFreeze = asBool (r[lpGFreeze]);
        s.eHarm = asPct (r[lpEHarm]);
        s.eInharm = asPct (r[lpEInharm]);
        s.eMotion = asPct (r[lpEMotion]);
        s.eReso = asPct (r[lpEReso]);
        s.eBright = asPct (r[lpEBright]);
        s.eInstab = asPct (r[lpEInstab]);
        s.eSpread = asPct (r[lpESpread]);
        s.fType = asInt (r[lpFType]);
        s.fCut = get (r[lpFCut]);
        s.fRes = asPct (r[lpFRes]);
        s.fDrive = asPct (r[lpFDrive]);
        s.fKey = asPct (r[lpFKey]);
        s.fEnv = asPct (r[lpFEnv]);
        for (int e = 0; e < kNumEnvelopes; ++e)
        {
            const int base = lpAmpA + 4 * e;
            auto& env = s.envelopes[(size_t) e];
            env.attack = get (r[(size_t) base]);
            env.decay = get (r[(size_t) base + 1]);
            env.sustain = asPct (r[(size_t) base + 2]);
            env.release = get (r[(size_t) base + 3]);
        }
        for (int k = 0; k < kNumLfos; ++k)
        {
            const int base = lpL1Shape + 7 * k;
            auto& lfo = s.lfos[(size_t) k];
            lfo.shape = asInt (r[(size_t) base]);
            lfo.rate = get (r[(size_t) base + 1]);
            lfo.sync = asBool (r[(size_t) base + 2]);
            lfo.division = asInt (r[(size_t) base + 3]);
            lfo.phase = get (r[(size_t) base + 4]) / 360.0f;
            lfo.depth = asPct (r[(size_t) base + 5]);
            lfo.retrigger = asBool (r[(size_t) base + 6]);
        }
    }

    for (int k = 0; k < kNumModSlots; ++k)
    {
        const auto& r = modSlots[(size_t) k];
        auto& m = out.modSlots[(size_t) k];
        m.src = asInt (r[0]);
        m.dst = asInt (r[1]);
        m.lay = asInt (r[2]);
        m.amt = asPct (r[3]);
    }

    auto& a = out.arp;
    a.arpOn = asBool (arp[0]);
    a.arpMode = asInt (arp[1]);
    a.arpRate = asInt (arp[2]);
    a.arpGate = asPct (arp[3]);
    a.arpOct = asInt (arp[4]);
    a.arpSwing = asPct (arp[5]);
    a.arpLatch = asBool (arp[6]);

    auto& f = out.fx;
    f.satOn = asBool (fx[0]);
    f.satDrive = asPct (fx[1]);
    f.satMix = asPct (fx[2]);
    f.choOn = asBool (fx[3]);
    f.choRate = get (fx[4]);
    f.choDepth = asPct (fx[5]);
    f.choMix = asPct (fx[6]);
    f.dlyOn = asBool (fx[7]);
    f.dlySync = asBool (fx[8]);
    f.dlyDiv = asInt (fx[9]);
    f.dlyTime = get (fx[10]);
    f.dlyFb = asPct (fx[11]);
    f.dlyTone = asPct (fx[12]);
    f.dlyMix = asPct (fx[13]);
    f.revOn = asBool (fx[14]);
    f.revSize = asPct (fx[15]);
    f.revDamp = asPct (fx[16]);
    f.revMix = asPct (fx[17]);

    auto& v = out.voice;
    v.voices = 4 << std::clamp (asInt (voice[0]), 0, 3);
    v.mono = asBool (voice[1]);
    v.legato = asBool (voice[2]);
    v.glide = get (voice[3]);
    v.bendRange = asInt (voice[4]);
    v.velSens = asPct (voice[5]);
    v.masterTune = get (voice[6]);
    v.masterVol = get (voice[7]);
    v.xfade = asPct (voice[8]);
    v.seed = asInt (voice[9]);
}
} // namespace caldrith
