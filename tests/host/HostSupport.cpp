/*
 * Loads the built bundles through JUCE's hosting classes and gives tests the means to compare a
 * hosted plug-in with a processor built directly in the test program. A test calls load, checks
 * the instance for null, then uses ownParameters to pair the host's parameters with the layout's
 * by translating ids. play renders a hosted or a direct processor with identical block sizes, so
 * sameLevels can compare the two recordings window by window. Parameter changes may travel as
 * queued messages, which pumpMessages delivers.
 */
#include "HostSupport.h"

#include "core/CaldrithProcessor.h"
#include "tests/core/LayoutTestProcessor.h"

#include <cmath>
#include <cstdlib>

namespace caldrith::host
{
namespace
{
// Points HOME at an empty folder while an LV2 format object is built: it loads every bundle in ~/.lv2,
// and an installed copy of the plug-in there would shadow the freshly built one (same URI).
class ScopedEmptyHome
{
public:
    ScopedEmptyHome()
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    // HOME is put back before the folder is deleted, so the variable does not name a missing
    // directory in between.
    ~ScopedEmptyHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

private:
    // createTempFile only picks an unused name; the constructor body creates the directory itself.
    juce::File folder = juce::File::createTempFile ("caldrith-home");
    juce::String previous;
};
} // namespace

const char* formatName (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

juce::File vst3Bundle() { return juce::File (CALDRITH_VST3_BUNDLE); }
juce::File lv2Bundle() { return juce::File (CALDRITH_LV2_BUNDLE); }
juce::String lv2Uri() { return CALDRITH_LV2_URI; }

Hosted::~Hosted()
{
    // Spelling out the order keeps the instance going first even if the members are ever declared
    // in another order.
    instance.reset();
    format.reset();
}

// The returned object itself is not null. On failure its instance is null and error says why, so
// callers test the instance before using it.
std::unique_ptr<Hosted> load (Format format)
{
    auto hosted = std::make_unique<Hosted>();
    juce::OwnedArray<juce::PluginDescription> found;

    if (format == Format::vst3)
    {
        hosted->format = std::make_unique<juce::VST3PluginFormat>();
        hosted->format->findAllTypesForFile (found, vst3Bundle().getFullPathName());
    }
    else
    {
        {
            // The format's constructor is what scans the home folder, so the scope ends right
            // after it and HOME is back before the bundle is searched.
            ScopedEmptyHome home;
            hosted->format = std::make_unique<juce::LV2PluginFormat>();
        }
        // An LV2 search path names folders that contain bundles, hence the parent directory. The
        // plug-in is then looked up by URI, not by file path.
        hosted->format->searchPathsForPlugins (
            juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), false);
        hosted->format->findAllTypesForFile (found, lv2Uri());
    }

    // None means the bundle did not load, and several would make the choice of found[0] arbitrary.
    if (found.size() != 1)
    {
        hosted->error = "expected one plug-in in the bundle, found " + juce::String (found.size());
        return hosted;
    }

    hosted->description = *found[0];
    hosted->instance =
        hosted->format->createInstanceFromDescription (hosted->description, kSampleRate, kBlockSize, hosted->error);
    return hosted;
}

std::unique_ptr<juce::AudioProcessor> makeDirectProcessor() { return std::make_unique<CaldrithProcessor>(); }

std::unique_ptr<juce::AudioProcessor> makeLayoutProcessor() { return std::make_unique<test::LayoutTestProcessor>(); }

// A hosted parameter yields the id in the host's form and the processor's own parameter yields its
// plain paramID, so the two only compare equal after hostedIdOf. A parameter of neither kind gives
// an empty string.
juce::String parameterId (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;
    return {};
}

// Suits the direct and layout processors, whose parameters are ranged; the parameters of a hosted
// instance are not. The processor owns the result.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

// For VST3 a hash of -1 becomes 0xffffffff, loses its top bit and is written in decimal as
// "2147483647". For LV2 the id stays readable at the end of the text.
juce::String hostedIdOf (Format format, const juce::String& id)
{
    // JUCE's VST3 wrapper numbers parameters by the hash of their id with the top bit cleared (its default
    // JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS); its LV2 wrapper publishes each one as a property URI below
    // the plug-in URI, which JUCE's LV2 host reports as a designation.
    if (format == Format::vst3)
        return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    return "des:" + lv2Uri() + ":" + id;
}

std::map<juce::String, juce::AudioProcessorParameter*> ownParameters (Format format,
                                                                      juce::AudioPluginInstance& instance)
{
    // A hash cannot be turned back into an id, so the table is built forwards from the layout and
    // then searched by the host's id. The layout can go at the end, because only strings are kept
    // from it.
    const auto layout = makeLayoutProcessor();
    std::map<juce::String, juce::String> idByHostedId;
    for (auto* p : layout->getParameters())
        idByHostedId[hostedIdOf (format, parameterId (*p))] = parameterId (*p);

    std::map<juce::String, juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
    {
        const auto it = idByHostedId.find (parameterId (*p));
        if (it != idByHostedId.end())
            result[it->second] = p;
    }
    // The pointers belong to the instance and are valid only while it lives.
    return result;
}

juce::AudioBuffer<float> play (juce::AudioProcessor& processor, const std::vector<TimedMidi>& midi, int numSamples)
{
    processor.setRateAndBufferSizeDetails (kSampleRate, kBlockSize);
    processor.prepareToPlay (kSampleRate, kBlockSize);

    const int channels = juce::jmax (processor.getTotalNumOutputChannels(), 1);
    juce::AudioBuffer<float> output (channels, numSamples);
    juce::AudioBuffer<float> block (channels, kBlockSize);
    juce::MidiBuffer blockMidi;

    // The last block may be short: 48000 samples make 93 blocks of 512 and one of 384.
    for (int start = 0; start < numSamples; start += kBlockSize)
    {
        const int n = juce::jmin (kBlockSize, numSamples - start);
        // The final argument lets the buffer shrink for a short last block without a new
        // allocation.
        block.setSize (channels, n, false, false, true);
        // processBlock works in place, so without this the previous block's output would be handed
        // back as input.
        block.clear();
        blockMidi.clear();
        // The range is half open: an event at sample 512 falls in the second block at offset 0,
        // not at the end of the first. Events at or beyond numSamples are not sent.
        for (const auto& event : midi)
            if (event.sample >= start && event.sample < start + n)
                blockMidi.addEvent (event.message, event.sample - start);

        processor.processBlock (block, blockMidi);

        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }

    processor.releaseResources();
    return output;
}

// The hosted side only takes values from 0 to 1, so the reference's range does the mapping. This
// holds where the host normalises the parameter the same way.
void setPlain (juce::AudioProcessorParameter& hosted, const juce::RangedAudioParameter& reference, float plain)
{
    hosted.setValueNotifyingHost (reference.convertTo0to1 (plain));
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Averages over all channels together. The range must lie inside the buffer; the jmax only avoids
// dividing by zero when there is nothing to sum.
double rms (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = startSample; i < startSample + numSamples; ++i)
            sum += (double) buffer.getSample (c, i) * (double) buffer.getSample (c, i);
    return std::sqrt (sum / juce::jmax (1, buffer.getNumChannels() * numSamples));
}

::testing::AssertionResult sameLevels (const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& made,
                                       int window)
{
    constexpr double silence = 1.0e-6;
    auto result = ::testing::AssertionSuccess();
    bool ok = true;
    // Only whole windows are compared, so a shorter remainder goes unchecked. window must be
    // positive, and heard must be at least as long as made.
    for (int start = 0; start + window <= made.getNumSamples(); start += window)
    {
        const auto expected = rms (made, start, window);
        const auto actual = rms (heard, start, window);
        // Silence is judged apart because a ratio in decibels means little there. Otherwise, for
        // an expected 0.1, an actual 0.112 passes at 0.98 dB and 0.113 fails at 1.06 dB.
        const bool same =
            expected < silence
                ? actual < silence
                : std::abs (juce::Decibels::gainToDecibels (actual) - juce::Decibels::gainToDecibels (expected)) <= 1.0;
        if (! same)
        {
            // Only the first mismatch replaces the result; doing it again would throw away the
            // lines already collected.
            if (ok)
                result = ::testing::AssertionFailure();
            ok = false;
            result << "samples " << start << "+" << window << ": heard RMS " << actual << ", made " << expected << "\n";
        }
    }
    return result;
}

// Runs JUCE's dispatch loop, so it must be called on the thread that JUCE treats as the message
// thread.
void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
} // namespace caldrith::host
