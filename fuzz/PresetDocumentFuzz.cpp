// libFuzzer entry: arbitrary bytes through the preset document reader, the favourites-style
// XML reader and the resource data decoder. None of them may crash, hang or allocate wildly.

#include "core/SilentProcessor.h"
#include "presets/PresetDocument.h"
#include "presets/PresetResources.h"
#include "presets/XmlReading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Parameters of each kind, so that documents can get past the parameter checks.
class FuzzProcessor : public caldrith::SilentProcessor
{
public:
    // The constructor gives the processor one float with a plain range, one with a skewed range,
    // one choice and one switch.
    FuzzProcessor()
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID {"level", 1}, "Level", 0.0f, 1.0f, 0.5f));
        // An interval of 0 leaves the range continuous, and the skew of 0.3 means that plain and
        // normalised values are not proportional.
        addParameter (new juce::AudioParameterFloat (juce::ParameterID {"cutoff", 1}, "Cutoff",
                                                     juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f),
                                                     1000.0f));
        addParameter (new juce::AudioParameterChoice (juce::ParameterID {"wave", 1}, "Wave",
                                                      juce::StringArray {"A", "B", "C"}, 0));
        // This is the identifier that the filter in fuzzExpectation turns away, so the processor
        // also holds a parameter outside the expected set.
        addParameter (new juce::AudioParameterBool (juce::ParameterID {"bypass", 1}, "Bypass", false));
    }
};

const qnk::presets::Expectation& fuzzExpectation()
{
    // Both statics are built on the first call and kept for the run. The processor comes first
    // because the expectation stores its address.
    static FuzzProcessor processor;
    static const qnk::presets::Expectation expectation = []
    {
        qnk::presets::Expectation e;
        e.productIdentifier = "example.velmora.caldrith";
        e.processor = &processor;
        e.parameterFilter = [] (const juce::String& id) { return id != "bypass"; };
        // Extras may hold nothing but Samples children. An empty tree passes, as the loop finds no
        // child to refuse.
        e.extrasValidator = [] (const juce::ValueTree& extras, juce::String& message)
        {
            for (const auto& child : extras)
            {
                if (! child.hasType ("Samples"))
                {
                    message = "The preset's sample section is damaged.";
                    return false;
                }
            }

            return true;
        };
        return e;
    }();
    return expectation;
}
// Walks the tree with its own stack instead of recursion, so a deep document cannot exhaust the
// call stack here. The root counts as 1, so a root whose child has a child gives 3.
int elementDepth (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending {{&root, 1}};

    while (! pending.empty())
    {
        auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        for (auto* child : element->getChildIterator())
            pending.push_back ({child, depth + 1});
    }

    return deepest;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    qnk::presets::PresetData preset;
    juce::String message;

    if (qnk::presets::readPresetData (data, size, fuzzExpectation(), preset, message))
    {
        // Round trip: what was accepted must be written and accepted again.
        auto text = qnk::presets::createPresetText (preset);
        qnk::presets::PresetData again;
        // Points into text, which therefore has to stay alive and unchanged during the second
        // read.
        auto bytes = text.toRawUTF8();

        // The trap stops the process, which is how libFuzzer learns that this input broke the
        // round trip.
        if (! qnk::presets::readPresetData (bytes, std::strlen (bytes), fuzzExpectation(), again, message) ||
            again.values != preset.values || again.info.name != preset.info.name)
            __builtin_trap();

        for (const auto& resource : preset.resources)
        {
            juce::MemoryBlock block;
            qnk::presets::decodeMemoryBlockText (resource.getProperty ("data").toString(), block);
        }

        qnk::presets::resourceNodes (preset.extras);
    }

    juce::String text, problem;

    // Runs whatever the preset reader decided, so bytes it refused still reach the XML parser and
    // the block decoder.
    if (qnk::presets::decodeDocumentText (data, size, text, problem))
    {
        // The depth check must see every level the parser builds.
        if (auto root = qnk::presets::parseXmlText (text, problem))
            if (elementDepth (*root) > qnk::presets::kMaxElementDepth + 1)
                __builtin_trap();

        juce::MemoryBlock block;
        qnk::presets::decodeMemoryBlockText (text, block);
    }

    return 0;
}
