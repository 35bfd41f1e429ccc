/*
 * Turns bytes into text and text into an XML tree, with a dry run in front of juce::XmlDocument.
 * decodeDocumentText() yields a string fit for parseXmlText(), where ParserProbe walks the text
 * first and the parser sees it only if run() returns true. Inside the probe the element and child
 * readers call each other recursively and move one shared input pointer, while depth, outOfData
 * and problem tell them when to stop. decodeMemoryBlockText() stands apart: it checks a stated
 * byte count before the decoder acts on it.
 */
#include "presets/XmlReading.h"

#include <cstring>
#include <limits>

namespace qnk::presets
{
namespace
{
using TextPointer = juce::String::CharPointerType;

// The same character classes as juce::XmlDocument, so the probe tokenises exactly like it.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    // A bit set with 32 characters to a word: c >> 5 picks the word and c & 31 the bit, so 'A'
    // (65) is looked up as bit 1 of word 2. The five words cover codes 0 to 159; anything above
    // goes to the general test below.
    static const juce::uint32 legalChars[] = {0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0};

    if (c >= 0 && (int) c < (int) juce::numElementsInArray (legalChars) * 32)
        return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

TextPointer findEndOfToken (TextPointer p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;

    return p;
}

// juce::XmlDocument recurses once per nesting level, keeps parsing after most errors and, in
// a few damaged forms, expands text it never meant to or reads past the end of its input.
// This walks the text with the parser's own rules, without building anything, and stops at
// the first thing the parser must not be given.
class ParserProbe
{
public:
    ParserProbe (TextPointer text, int depthLimitIn) : input (text), depthLimit (depthLimitIn) {}

    // Returns false only when something was refused. Text that is merely malformed or cut short
    // returns true and is left for the parser to judge.
    bool run()
    {
        if (input.isEmpty())
            return true;

        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return true; // the parser stops at a malformed header

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        // Looked for only here, after the optional header and any comments or processing
        // instructions, which skipNextWhiteSpace() has already stepped over.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return refuse ("document type declarations are not supported");

        readNextElement (true);
        return problem.isEmpty();
    }

    juce::String problem;

private:
    TextPointer input;
    const int depthLimit;
    int depth = 0;
    // Ends the walk without refusing the document, because run() goes by problem alone.
    bool outOfData = false;

    // Keeps the first reason, since later ones may only follow from it. The walk unwinds because
    // the loops test stopped(). The constant false lets run() return the call directly.
    bool refuse (const char* reason)
    {
        if (problem.isEmpty())
            problem = reason;

        return false;
    }

    bool stopped() const noexcept { return problem.isNotEmpty(); }

    juce::juce_wchar readNextChar() noexcept
    {
        auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            // Steps back onto the terminator, so that no later read starts beyond the end of the
            // text.
            --input;
        }

        return c;
    }

    // Skips white space, comments and processing instructions in any mixture, going round again
    // after each one. An unclosed comment or instruction sets outOfData and leaves input just
    // behind its opening characters.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    // indexOf() counts characters from input and += advances by characters, so the
                    // two agree even when the text has multi-byte characters.
                    input += closeComment + 3;
                    continue;
                }

                if (input[1] == '?')
                {
                    input += 2;
                    auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeBracket + 2;
                    continue;
                }
            }

            break;
        }
    }

    // Consumes an entity as the parser does and, when `value` is given, appends what the parser
    // would make of it. Returns true when the entity would be parsed again as markup in a
    // character block.
    bool readEntity (juce::String* value)
    {
        auto append = [value] (juce::juce_wchar c)
        {
            if (value != nullptr)
                *value << c;
        };

        ++input;

        static const std::pair<const char*, juce::juce_wchar> namedEntities[] = {
            {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};

        // The names include the semicolon and are compared without regard to case: "&LT;" matches
        // here, while "&lt" without its semicolon falls through to the search below.
        for (auto& [name, character] : namedEntities)
        {
            auto length = (int) std::strlen (name);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                append (character);
                return false;
            }
        }

        if (*input == '#')
        {
            juce::int64 charCode = 0;
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;

                // Takes at most eight hex digits, which fit easily in 64 bits. "&#x41;" gives 4,
                // then (4 << 4) | 1 = 65, the letter A. A ninth digit or a character that is not
                // hex ends the loop and is then stepped over in place of the semicolon.
                while (input[0] != ';')
                {
                    auto hexValue = juce::CharacterFunctions::getHexDigitValue (input[0]);

                    if (hexValue < 0 || ++numChars > 8)
                        break;

                    charCode = (charCode << 4) | hexValue;
                    ++input;
                }

                // The parser steps over the character that ended the digits, even the end of the text.
                if (*input == 0)
                    return refuse ("illegal escape sequence");

                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;

                // Takes at most twelve characters before the semicolon, so the sum cannot overflow
                // 64 bits. "&#65;" gives 6, then 6 * 10 + 5 = 65. At the end of the text nothing
                // is appended and input stays on the terminator.
                for (;;)
                {
                    auto c = input[0];

                    if (c == 0)
                        return false;

                    if (c == ';' || ++numChars > 12)
                        break;

                    charCode = charCode * 10 + ((int) c - '0');
                    ++input;
                }

                ++input;
            }
            else
            {
                // "&#" followed by neither x nor a digit counts as a plain '&'. Reading goes on
                // behind the '#'.
                append ('&');
                return false;
            }

            append ((juce::juce_wchar) charCode);
            return false;
        }

        auto nameStart = input;
        // The search runs through the whole rest of the text, not just the next word: in "a & b;
        // c" the entity name is " b".
        auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

        if (closingSemiColon < 0)
        {
            outOfData = true;
            append ('&');
            return false;
        }

        input += closingSemiColon + 1;

        // An unknown entity expands to its own name; one that looks like markup is parsed.
        if (value != nullptr)
            value->appendCharPointer (nameStart, input - 1);

        // The name must hold at least one character after the '<'. In "&<b>;" the semicolon is at
        // index 3, so this is true; in "&<;" it is at index 1, so it is false.
        return *nameStart == '<' && closingSemiColon > 1;
    }

    // The first character read is taken as the quote, so callers check beforehand that it is ' or
    // ". With a null value the string is only walked over. The result of readEntity() is ignored
    // because only text blocks parse an entity again as markup.
    void readQuotedString (juce::String* value)
    {
        auto quote = readNextChar();

        while (! outOfData && ! stopped())
        {
            auto c = readNextChar();

            if (c == quote)
                break;

            // Puts the character back, so that the entity reader and the plain run below both
            // start on it.
            --input;

            if (c == '&')
            {
                readEntity (value);
            }
            else
            {
                auto start = input;

                for (;;)
                {
                    auto character = *input;

                    if (character == quote)
                    {
                        if (value != nullptr)
                            value->appendCharPointer (start, input);

                        ++input;
                        return;
                    }

                    if (character == '&')
                    {
                        if (value != nullptr)
                            value->appendCharPointer (start, input);

                        break;
                    }

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    ++input;
                }
            }
        }
    }

    // ValueTree::fromXml decodes attributes named "base64:..." and allocates the byte count
    // they state before looking at the data, even a negative one.
    void checkBinaryAttribute (const juce::String& value)
    {
        auto dot = value.indexOfChar ('.');

        if (dot < 0)
            return; // not decoded at all

        // Each character carries 6 bits, and the capacity is rounded down with one byte to spare.
        // For "3.abcd" it is 4 * 6 / 8 + 1 = 4, so 3 passes; "9.abcd" and "-1.abcd" are refused.
        auto stated = value.substring (0, dot).getIntValue();
        auto capacity = ((juce::int64) (value.length() - dot - 1) * 6) / 8 + 1;

        if (stated < 0 || (juce::int64) stated > capacity)
            refuse ("invalid binary attribute");
    }

    // Reads one element from its '<' on. False means that no element name was found, which makes
    // the caller give up its level. True does not mean well formed: it is also returned after a
    // broken attribute or a refusal, so callers test stopped() themselves.
    bool readNextElement (bool alsoParseSubElements)
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);

        // White space or a comment between '<' and the name is accepted, so "< a>" opens an
        // element too.
        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return false;
        }

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;

                // This is where the recursion deepens. The call returns once the children and the
                // closing tag are consumed, or the walk has ended.
                if (alsoParseSubElements)
                    readChildElements();

                break;
            }

            if (isIdentifierChar (c))
            {
                auto attNameStart = input;
                auto attNameEnd = findEndOfToken (input);

                if (attNameEnd != input)
                {
                    input = attNameEnd;
                    skipNextWhiteSpace();

                    if (readNextChar() != '=')
                        return true;

                    skipNextWhiteSpace();
                    auto nextChar = *input;

                    if (nextChar == '"' || nextChar == '\'')
                    {
                        // Only these attributes need their decoded value, so only here is a string
                        // built. Entities have to be expanded first, because the byte count and
                        // the characters are checked as the decoder would get them.
                        if (juce::CharacterFunctions::compareUpTo (attNameStart, juce::CharPointer_ASCII ("base64:"),
                                                                   7) == 0)
                        {
                            juce::String value;
                            readQuotedString (&value);
                            checkBinaryAttribute (value);
                        }
                        else
                        {
                            readQuotedString (nullptr);
                        }

                        if (stopped())
                            return true;

                        continue;
                    }
                }
            }

            // Any other character, or a value without quotes, ends the element where input stands.
            // The caller carries on from there, as the parser does after such an error.
            break;
        }

        return true;
    }

    void readChildElements()
    {
        // Counts open elements, so the limit bounds the probe's own recursion as well as the
        // parser's. With a limit of 128 the 129th nested start tag is refused, but a self-closing
        // element at that level passes since it never gets here. The early return leaves depth
        // raised, which does no harm because the refusal ends the walk.
        if (++depth > depthLimit)
        {
            refuse ("elements nested too deeply");
            return;
        }

        readChildrenAtThisLevel();
        --depth;
    }

    void readChildrenAtThisLevel()
    {
        while (! stopped())
        {
            // Kept because white space in front of text belongs to the text block, while in front
            // of a tag it is dropped.
            auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return;

            if (*input == '<')
            {
                auto c1 = input[1];

                if (c1 == '/')
                {
                    // The name in the closing tag is not compared: any "</...>" ends the current
                    // level. Without a '>' input stays put, so each outer level meets the same
                    // "</" and returns as well.
                    auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return;
                }

                if (c1 == '!' &&
                    juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    // Nine is the length of "<![CDATA[". Up to "]]>" the content is skipped raw,
                    // so '<' and '&' mean nothing in it.
                    input += 9;

                    for (;;)
                    {
                        auto c0 = *input;

                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }

                        ++input;
                    }
                }
                else if (! readNextElement (true))
                {
                    return;
                }

                continue;
            }

            // A text block starts again from before the skipped white space, comments and
            // processing instructions, but stops at a processing instruction: the parser would
            // then go round this loop for ever.
            input = preWhitespaceInput;
            auto blockStart = input;

            for (;;)
            {
                auto c = *input;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            return;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    // In "<?x?>text" the skip above reaches the text, the rewind goes back to
                    // "<?", and the block would end without having moved. With a space in front,
                    // the first round consumes the space and the second ends up here.
                    if (input == blockStart)
                        refuse ("misplaced processing instruction");

                    break;
                }

                if (c == 0)
                {
                    outOfData = true;
                    return;
                }

                if (c == '&')
                {
                    // No value is needed here, only whether the entity would come back as markup
                    // that this walk has not checked.
                    if (readEntity (nullptr))
                        refuse ("unknown entity");

                    if (stopped())
                        return;

                    continue;
                }

                for (;; ++input)
                {
                    auto nextChar = *input;

                    if (nextChar == '\r')
                    {
                        nextChar = '\n';

                        if (input[1] == '\n')
                            continue;
                    }

                    if (nextChar == '<' || nextChar == '&')
                        break;

                    if (nextChar == 0)
                    {
                        outOfData = true;
                        return;
                    }
                }
            }
        }
    }
};
} // namespace

bool decodeDocumentText (const void* data, size_t size, juce::String& text, juce::String& problem)
{
    // Cleared first, so a failure leaves the text empty. problem is written only on failure, so
    // callers should go by the return value.
    text = {};
    auto* bytes = static_cast<const juce::uint8*> (data);

    // No bytes count as success with empty text.
    if (bytes == nullptr || size == 0)
        return true;

    // The string calls below take their length as int, so a larger size would not survive the
    // casts.
    if (size > (size_t) std::numeric_limits<int>::max())
    {
        problem = "the file is too large";
        return false;
    }

    // Must come before the search for a zero byte: in UTF-16 a plain 'A' already contains one, and
    // the text would be cut there.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                      juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        text = juce::String::createStringFromData (bytes, (int) size);
        return true;
    }

    auto* start = reinterpret_cast<const char*> (bytes);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (start))
    {
        start += 3;
        size -= 3;
    }

    // Cut before the validity check, so bytes behind the first zero cannot make the text fail. The
    // four bytes 'a', 'b', 0, 0xff become the valid text "ab".
    if (auto* zero = static_cast<const char*> (std::memchr (start, 0, size)))
        size = (size_t) (zero - start);

    if (! juce::CharPointer_UTF8::isValidString (start, (int) size))
    {
        problem = "the text is not valid UTF-8";
        return false;
    }

    text = juce::String::fromUTF8 (start, (int) size);
    return true;
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String& problem)
{
    problem = {};
    // The probe keeps a pointer into text rather than a copy, so text must stay unchanged while it
    // runs.
    ParserProbe probe (text.getCharPointer(), kMaxElementDepth);

    if (! probe.run())
    {
        problem = probe.problem;
        return {};
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    // Filled in only when there is no element. If the parser noted an error but still returned a
    // tree, problem stays empty.
    if (element == nullptr)
        problem = document.getLastParseError();

    return element;
}

bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& result)
{
    auto dot = text.indexOfChar ('.');

    // Refuses both a missing dot (-1) and an empty count (0).
    if (dot <= 0)
        return false;

    auto count = text.substring (0, dot);

    // The limit of ten digits keeps the conversion below from overflowing. Leading zeros count
    // towards it.
    if (! count.containsOnly ("0123456789") || count.length() > 10)
        return false;

    auto stated = count.getLargeIntValue();
    // Exact here, without the spare byte that checkBinaryAttribute() allows: "3.abcd" has room for
    // 4 * 6 / 8 = 3 bytes and passes, "4.abcd" is refused. This has to happen before decoding,
    // which sizes the block by the stated count.
    auto capacity = ((juce::int64) (text.length() - dot - 1) * 6) / 8;

    if (stated > capacity || stated > (juce::int64) std::numeric_limits<int>::max())
        return false;

    return result.fromBase64Encoding (text);
}
} // namespace qnk::presets
