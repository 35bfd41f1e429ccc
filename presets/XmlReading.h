#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qnk::presets
{
// Deeper documents are refused before JUCE's recursive parser sees them.
inline constexpr int kMaxElementDepth = 128;

// Turns file bytes into text: UTF-16 with a byte order mark, otherwise UTF-8 (an optional
// byte order mark is skipped). The text ends at the first zero byte, as it does for the
// parser. Bytes that are not valid UTF-8 fail with a short reason in `problem`.
bool decodeDocumentText (const void* data, size_t size, juce::String& text, juce::String& problem);

// Parses a whole document with juce::XmlDocument after checking that the parser can take it:
// no document type declaration (its entities can recurse without end), no element nesting
// beyond kMaxElementDepth, no escape that runs off the end of the text and no binary
// attribute whose stated length would make ValueTree::fromXml allocate wildly. On failure
// the result is null and `problem` holds the parser's error text (possibly empty).
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String& problem);

// Decodes juce::MemoryBlock's own text form ("<byte count>.<6-bit characters>"), refusing
// a byte count that is not plain digits or larger than the characters can hold.
bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& result);
} // namespace qnk::presets
