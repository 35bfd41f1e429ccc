/*
 * Turns the plugin's state tree into a binary XML block and back, and repairs the parameter values
 * in a restored tree. For saving, fillMissingValues completes the parameter children,
 * buildSamplesTree lists the sample slots, makeSavedState joins the two with version marks and
 * writeStateBlock encodes the result. For loading, readStateBlock returns a tree only if header,
 * structure and parse all pass; settleRestoredValues then gives each ranged parameter a single
 * child with a usable value. Value trees are shared handles, so functions that take one edit the
 * caller's data in place.
 */
#include "core/PluginState.h"

#include "core/PluginIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace caldrith::state
{
namespace
{
constexpr uint32_t kBlockMagic = 0x21324356; // the binary XML block's magic word
// Four bytes of magic word, then four bytes of text length, both little-endian; the XML text
// follows.
constexpr int kHeaderBytes = 8;

// A strict, non-recursive check of the document's structure. The parser is lenient (it
// does not match closing tags, skips stray characters and recurses once per level), so a
// damaged block would otherwise restore whatever it happened to recover.
class StructureCheck
{
public:
    explicit StructureCheck (const juce::String& text) : p (text.getCharPointer()) {}

    // Handles one tag per turn and keeps the names of open elements on a stack. "<a><b/></a>"
    // pushes a, passes over b and pops a; "<a></b>" fails at the closing tag. Success needs the
    // end of the text, an empty stack and a root seen.
    bool run (int depthLimit)
    {
        std::vector<juce::String> open;
        bool rootSeen = false;
        for (;;)
        {
            // Only outside the root may the text end. Empty text fails too, as no root was seen.
            if (open.empty())
            {
                skipWhitespace();
                if (p.isEmpty())
                    return rootSeen;
            }
            skipWhitespace();
            if (p.isEmpty())
                return false; // an element left open
            if (*p != '<')
                return false; // text: a value tree never writes any, so this is damage

            // The character after '<' decides the kind of tag.
            ++p;
            if (*p == '?')
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (*p == '!')
            {
                // The position is on the '!', so the strings compared here start with it and leave
                // out the '<'.
                if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
                {
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (! open.empty() && p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
                {
                    // Skipped as a whole, so a '<' inside the section is not taken for a tag.
                    if (! skipPast ("]]>"))
                        return false;
                }
                else
                    return false; // a document type: never written, and its entities expand without bound
            }
            else if (*p == '/')
            {
                ++p;
                // The stack is tested first because back() on an empty vector is undefined. Stored
                // names are never empty, so a closing tag without a name fails as well.
                if (open.empty() || readName() != open.back())
                    return false;
                skipWhitespace();
                if (*p != '>')
                    return false;
                ++p;
                open.pop_back();
            }
            else
            {
                if (open.empty() && rootSeen)
                    return false; // a second root
                // The name has to follow the '<' directly: "< a>" gives an empty name and fails.
                const auto name = readName();
                if (name.isEmpty())
                    return false;
                bool selfClosing = false;
                // Also consumes the closing ">" or "/>", so the next turn starts after the tag.
                if (! readAttributes (selfClosing))
                    return false;
                rootSeen = true;
                if (! selfClosing)
                {
                    open.push_back (name);
                    // Tested after the push, so exactly depthLimit open elements pass. With a
                    // limit of 2, "<a><b><c>" fails but "<a><b><c/>" passes, because a
                    // self-closing element is never pushed.
                    if ((int) open.size() > depthLimit)
                        return false;
                }
            }
        }
    }

private:
    // Looser than XML's own rule, as a name may start with a digit here. It serves to find where a
    // name ends and to compare opening and closing tags.
    static bool isNameChar (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.' || c > 127;
    }

    void skipWhitespace() noexcept
    {
        while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    }

    // Moves just behind the next occurrence of end, or leaves the position alone if there is none.
    bool skipPast (const char* end) noexcept
    {
        const int at = juce::CharacterFunctions::indexOf (p, juce::CharPointer_ASCII (end));
        if (at < 0)
            return false;
        // Both the index and the pointer's steps count characters, not bytes, so multi-byte text
        // before the match does no harm. The byte length of end equals its character count because
        // it is ASCII.
        p += at + (int) std::strlen (end);
        return true;
    }

    // May return an empty string, which the callers treat as a fault.
    juce::String readName()
    {
        const auto start = p;
        while (! p.isEmpty() && isNameChar (*p))
            ++p;
        return juce::String (start, p);
    }

    // Starts right behind the element's name and reads name="value" pairs up to the end of the
    // tag. selfClosing is set only on a '/', so the caller initialises it.
    bool readAttributes (bool& selfClosing)
    {
        for (;;)
        {
            // Noted before the spaces are skipped, because an attribute has to be set off from
            // what precedes it: a="1"b="2" fails at b.
            const bool spaced = juce::CharacterFunctions::isWhitespace (*p);
            skipWhitespace();
            if (*p == '>')
            {
                ++p;
                return true;
            }
            if (*p == '/')
            {
                ++p;
                selfClosing = true;
                if (*p != '>')
                    return false;
                ++p;
                return true;
            }
            // Also ends the loop when the text runs out, since the name is then empty.
            if (! spaced || readName().isEmpty())
                return false;
            skipWhitespace();
            if (*p != '=')
                return false;
            ++p;
            skipWhitespace();
            // Either quote mark will do, but the same one has to close the value, so "it's" in
            // double quotes is one value.
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;
            while (! p.isEmpty() && *p != quote)
            {
                // XML wants this character escaped inside a value; a bare one often means that the
                // closing quote was lost. A '>' is allowed.
                if (*p == '<')
                    return false;
                ++p;
            }
            if (p.isEmpty())
                return false;
            ++p;
        }
    }

    // The read position shared by all the helpers. It points into the caller's string without
    // copying it, so that string has to outlive the check.
    juce::CharPointer_UTF8 p;
};
} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::array<juce::Identifier, 3>& editorPropertyIds()
{
    static const std::array<juce::Identifier, 3> list {juce::Identifier ("uiPage"), juce::Identifier ("uiSize"),
                                                       juce::Identifier ("uiLayer")};
    return list;
}

namespace
{
// Returns the tree's one child for this parameter, adding it if absent. The result is a handle to
// the node itself, so setting a property on it changes the tree.
juce::ValueTree takeParamChild (juce::ValueTree& tree, const juce::String& parameterId)
{
    juce::ValueTree found;
    for (int i = 0; i < tree.getNumChildren();)
    {
        auto child = tree.getChild (i);
        if (child.hasType (ids::param) && child.getProperty (ids::id).toString() == parameterId)
        {
            if (found.isValid())
            {
                // The parameter tree would follow the last copy and save both; keep the first.
                tree.removeChild (i, nullptr);
                // The next child has moved into index i, so i must not advance or that child would
                // be skipped.
                continue;
            }
            found = child;
        }
        ++i;
    }
    if (! found.isValid())
    {
        found = juce::ValueTree (ids::param);
        found.setProperty (ids::id, parameterId, nullptr);
        tree.appendChild (found, nullptr);
    }
    // A child added here has an id but no value, which leads settleRestoredValues to the default.
    return found;
}

// A value as the text "nan", "inf" or a number; anything that does not read as a finite number is none.
std::optional<double> finiteValueOf (const juce::ValueTree& param)
{
    if (! param.hasProperty (ids::value))
        return std::nullopt;
    const auto& v = param.getProperty (ids::value);
    const auto text = v.toString().trim();
    // Values read from XML arrive as strings, and a string that is no number would convert to 0
    // and pass for a real value. "nan" fails on its letters and "+-" for want of a digit.
    if (v.isString() && ! (text.containsOnly ("0123456789+-.eE") && text.containsAnyOf ("0123456789")))
        return std::nullopt;
    const double number = (double) v;
    // Catches a NaN or infinity that was held as a number and so skipped the text test.
    if (! std::isfinite (number))
        return std::nullopt;
    return number;
}
} // namespace

// Returns one plain value per parameter in list order, so an index into the result is an index
// into parameters.
std::vector<float> settleRestoredValues (juce::ValueTree& tree,
                                         const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<float> values;
    values.reserve ((size_t) parameters.size());
    for (auto* p : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
        {
            // Holds the place of a parameter without a range, so that later values keep their
            // index.
            values.push_back (0.0f);
            continue;
        }
        auto child = takeParamChild (tree, ranged->paramID);
        const auto& range = ranged->getNormalisableRange();
        const auto stored = finiteValueOf (child);
        // With a range of 0 to 100 in steps of 1, a stored 250 becomes 100 and 42.4 becomes 42.
        // The default is kept normalised, hence its conversion to a plain value.
        const float plain = stored ? range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) *stored))
                                   : ranged->convertFrom0to1 (ranged->getDefaultValue());
        // Written back so that the tree and the returned vector agree, whatever the text was
        // before.
        child.setProperty (ids::value, plain, nullptr);
        values.push_back (plain);
    }
    return values;
}

// Unlike settleRestoredValues, this takes the parameter's current value rather than its default,
// and leaves a value already present as it is.
void fillMissingValues (juce::ValueTree& copy, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (auto* p : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            auto child = copy.getChildWithProperty (ids::id, ranged->paramID);
            if (! child.isValid())
            {
                child = juce::ValueTree (ids::param);
                child.setProperty (ids::id, ranged->paramID, nullptr);
                copy.appendChild (child, nullptr);
            }
            if (! child.hasProperty (ids::value))
                child.setProperty (ids::value, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
}

// Each slot gets a child even if its path is empty, and the slot's index is saved as the layer.
juce::ValueTree buildSamplesTree (const std::array<SampleSlot, kNumSampleSlots>& slots)
{
    juce::ValueTree samples (ids::samples);
    for (int layer = 0; layer < kNumSampleSlots; ++layer)
    {
        const auto path = slots[(size_t) layer].savedPath();
        juce::ValueTree sample (ids::sample);
        sample.setProperty (ids::layer, layer, nullptr);
        sample.setProperty (ids::path, path, nullptr);
        sample.setProperty (ids::name, fileNameOfPath (path), nullptr);
        samples.appendChild (sample, nullptr);
    }
    return samples;
}

// Passing the tree by value copies only the handle, so the caller has to hand in a real copy to
// keep its live state unchanged. samples must not have a parent yet, as a node can have only one.
juce::ValueTree makeSavedState (juce::ValueTree stateCopy, const juce::ValueTree& samples)
{
    // Loops until none is left, so a restored state that already carries sample lists is saved
    // with just the new one.
    for (auto old = stateCopy.getChildWithName (ids::samples); old.isValid();
         old = stateCopy.getChildWithName (ids::samples))
        stateCopy.removeChild (old, nullptr);
    stateCopy.appendChild (samples, nullptr);
    // Removed first so that they always come last: a restored and saved again state is byte for byte the same.
    stateCopy.removeProperty (ids::stateVersion, nullptr);
    stateCopy.removeProperty (ids::pluginVersion, nullptr);
    stateCopy.setProperty (ids::stateVersion, formatVersion, nullptr);
    stateCopy.setProperty (ids::pluginVersion, identity::version, nullptr);
    return stateCopy;
}

void writeStateBlock (const juce::ValueTree& saved, juce::MemoryBlock& dest)
{
    // Emptied first, so that a tree which yields no XML leaves an empty block and not the old
    // content.
    dest.reset();
    if (auto xml = saved.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

// Runs the cheap header tests before the text is decoded and parsed. Each failure gives an empty
// result.
std::optional<juce::ValueTree> readStateBlock (const void* data, int sizeInBytes)
{
    // Asks for at least one byte of text, which also keeps both header reads inside the block.
    if (data == nullptr || sizeInBytes <= kHeaderBytes)
        return std::nullopt;
    if (juce::ByteOrder::littleEndianInt (data) != kBlockMagic)
        return std::nullopt;

    // A length beyond the block means it was cut short; the rest is not trusted.
    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // The size test above makes the difference positive, so the cast cannot wrap. A block of 100
    // bytes allows up to 92 bytes of text, and bytes after the stated length are ignored.
    if (textLength == 0 || textLength > (uint32_t) (sizeInBytes - kHeaderBytes))
        return std::nullopt;

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + kHeaderBytes, (int) textLength);

    // Has to come before the parser, whose recursion is then bounded by the depth limit.
    if (! StructureCheck (text).run (kMaxXmlDepth))
        return std::nullopt;

    // The parser recovers from many faults; any fault it reports means a damaged block.
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty() || ! xml->hasTagName (stateType))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;
    return tree;
}

// A missing layer property gives empty text and so reads as 0.
double layerNumber (const juce::ValueTree& sample)
{
    // A number rather than an int, so that huge texts do not wrap round to a valid layer.
    return sample.getProperty (ids::layer).toString().getDoubleValue();
}

// Gives one reference per child in tree order; two children for the same layer both stay in the
// list.
std::vector<SampleReference> readSampleReferences (const juce::ValueTree& samples)
{
    std::vector<SampleReference> references;
    for (const auto& child : samples)
    {
        const double layer = layerNumber (child);
        SampleReference r;
        // Folds every number onto the two layers: 1 and above give 1, while 0, negatives and 0.5
        // give 0.
        r.layer = layer >= 1.0 ? 1 : 0;
        r.path = child.getProperty (ids::path).toString();
        references.push_back (r);
    }
    return references;
}
} // namespace caldrith::state
