#include "core/StoredTreeReader.h"

#include "core/OutsideFiles.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace StoredTreeReader
{
namespace
{
// Type markers of JUCE's binary var format.
enum VarMarker : uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

// Walks a binary tree stream the way JUCE's reader consumes it, but with an explicit
// stack, so a deep or lying stream is refused instead of read.
class StreamCheck
{
public:
    StreamCheck (const void* data, size_t numBytes)
        : pos (static_cast<const uint8_t*> (data)), end (pos + (data != nullptr ? numBytes : 0))
    {
        stack.reserve ((size_t) maxNesting);
    }

    bool run()
    {
        if (! beginTree())
            return false;

        while (! stack.empty())
        {
            auto& frame = stack.back();

            if (frame.isArray)
            {
                if (frame.itemsLeft == 0)
                {
                    stack.pop_back();
                    continue;
                }

                --frame.itemsLeft;

                if (! readVar())
                    return false;

                continue;
            }

            if (frame.propertiesLeft > 0)
            {
                --frame.propertiesLeft;
                size_t nameLength = 0;

                // JUCE leaves a nameless property's value unread and misreads the rest.
                if (! readString (nameLength) || nameLength == 0 || ! readVar())
                    return false;

                continue;
            }

            if (! frame.childrenCounted)
            {
                frame.childrenCounted = true;

                if (! readCount (frame.itemsLeft))
                    return false;

                continue;
            }

            if (frame.itemsLeft == 0)
            {
                stack.pop_back();
                continue;
            }

            --frame.itemsLeft;

            if (! beginTree())
                return false;
        }

        return true;
    }

private:
    struct Frame
    {
        bool isArray = false;
        bool childrenCounted = false;
        int propertiesLeft = 0;
        int itemsLeft = 0; // children of a tree, elements of an array
    };

    const uint8_t* pos;
    const uint8_t* const end;
    std::vector<Frame> stack;

    size_t remaining() const { return (size_t) (end - pos); }

    bool skip (size_t numBytes)
    {
        if (numBytes > remaining())
            return false;

        pos += numBytes;
        return true;
    }

    bool push (Frame frame)
    {
        if ((int) stack.size() >= maxNesting)
            return false;

        stack.push_back (frame);
        return true;
    }

    // A zero-terminated string; a missing terminator means the stream was cut.
    bool readString (size_t& length)
    {
        if (remaining() == 0)
            return false;

        const auto* terminator = static_cast<const uint8_t*> (std::memchr (pos, 0, remaining()));

        if (terminator == nullptr)
            return false;

        length = (size_t) (terminator - pos);
        pos = terminator + 1;
        return true;
    }

    // OutputStream::writeCompressedInt's form: a size byte (top bit is the sign), then up
    // to four little-endian bytes. Counts and lengths must be non-negative and fit in
    // what is left, since every item takes at least one byte.
    bool readCount (int& count)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = *pos++;
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > remaining())
            return false;

        uint32_t magnitude = 0;

        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= (uint32_t) pos[i] << (8 * i);

        pos += numBytes;

        // Same wrap-around as JUCE's reader, so a "negative zero" or -INT_MIN reads alike.
        const auto value = (int32_t) ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);

        if (value < 0 || (size_t) value > remaining())
            return false;

        count = value;
        return true;
    }

    bool beginTree()
    {
        size_t typeLength = 0;
        Frame frame;

        // An empty type ends JUCE's read early, leaving a partial tree.
        return readString (typeLength) && typeLength > 0 && readCount (frame.propertiesLeft)
               && push (frame);
    }

    bool readVar()
    {
        int numBytes = 0;

        if (! readCount (numBytes))
            return false;

        if (numBytes == 0)
            return true; // a void var

        const auto marker = *pos++;
        const auto payload = (size_t) numBytes - 1;

        switch (marker)
        {
            case markerInt:
                return skip (4);
            case markerInt64:
            case markerDouble:
                return skip (8);
            case markerBoolTrue:
            case markerBoolFalse:
                return true;
            case markerArray:
            {
                Frame frame;
                frame.isArray = true;
                return readCount (frame.itemsLeft) && push (frame);
            }
            case markerString:
            case markerBinary:
            default:
                return skip (payload);
        }
    }
};

// Walks the text exactly as JUCE's XmlDocument does, byte for byte, but with a depth
// counter instead of recursion. Whatever the parser would report as an error is
// refused at once (the parser discards such a tree anyway), so this never has to
// guess what the parser does after an error: up to the first one, both are in the same
// place. Stricter than the parser in a few places a stored tree never reaches: a
// DOCTYPE, an entity other than the five named ones and numeric ones, and a numeric
// entity with a stray character.
class XmlDepthCheck
{
public:
    explicit XmlDepthCheck (const juce::String& text) : input (text.getCharPointer()) {}

    bool run()
    {
        if (input.isEmpty())
            return false;

        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return false;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        // A DOCTYPE can define entities that the parser expands into more elements.
        // Stored trees never carry one.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return false;

        // The document element; anything after it is ignored, as the parser does.
        auto tag = readStartTag();

        if (tag != Tag::open)
            return tag == Tag::closed;

        for (int depth = 1; depth > 0;)
        {
            const auto preWhiteSpace = input;
            skipNextWhiteSpace();

            if (outOfData)
                return false; // unmatched tags

            if (*input != '<')
            {
                input = preWhiteSpace;

                // After a processing instruction the parser steps back onto it and
                // reads no text, forever; refuse where it would not move on.
                if (! readText() || input == preWhiteSpace)
                    return false;

                continue;
            }

            const auto c1 = input[1];

            if (c1 == '/')
            {
                // A close tag ends the innermost element whatever its name; without
                // a '>' the parser stays put and each open element ends there.
                const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                if (closeTag >= 0)
                    input += closeTag + 1;

                --depth;
                continue;
            }

            if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                if (! skipPast (9, "]]>"))
                    return false;

                continue;
            }

            tag = readStartTag();

            if (tag == Tag::refused || tag == Tag::none)
                return false;

            if (tag == Tag::open && ++depth > maxNesting)
                return false;
        }

        return true;
    }

private:
    enum class Tag
    {
        none,    // no element here, no error
        refused, // the parser reports an error
        closed,  // an element without children
        open     // an element whose children follow
    };

    juce::String::CharPointerType input;
    bool outOfData = false;

    // The parser's own rule for tag and attribute names.
    static bool isIdentifierChar (juce::juce_wchar c)
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
            return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static juce::String::CharPointerType findEndOfToken (juce::String::CharPointerType p)
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    // Steps over `offset` characters, then past the next `terminator`; false (having
    // moved only over the offset) when there is none.
    bool skipPast (int offset, const char* terminator)
    {
        input += offset;
        const auto found = input.indexOf (juce::CharPointer_ASCII (terminator));

        if (found < 0)
            return false;

        input += found + (int) std::strlen (terminator);
        return true;
    }

    juce::juce_wchar readNextChar()
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    // Whitespace, comments and processing instructions, as the parser skips them.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input == '<')
            {
                const bool comment = input[1] == '!' && input[2] == '-' && input[3] == '-';

                if (comment || input[1] == '?')
                {
                    if (! skipPast (comment ? 4 : 2, comment ? "-->" : "?>"))
                    {
                        outOfData = true;
                        return;
                    }

                    continue;
                }
            }

            return;
        }
    }

    // A start tag with its attributes, up to where the parser leaves it.
    Tag readStartTag()
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return Tag::none;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return Tag::refused; // tag name missing
        }

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Tag::closed;
            }

            if (c == '>')
            {
                ++input;
                return Tag::open;
            }

            if (! isIdentifierChar (c))
                return outOfData ? Tag::closed : Tag::refused; // illegal character

            input = findEndOfToken (input);
            skipNextWhiteSpace();

            if (readNextChar() != '=')
                return Tag::refused;

            skipNextWhiteSpace();
            const auto quote = *input;

            // The parser ends the element here without an error; what follows is
            // read as its parent's content.
            if (quote != '"' && quote != '\'')
                return Tag::closed;

            if (! readQuotedValue())
                return Tag::refused;
        }
    }

    bool readQuotedValue()
    {
        const auto quote = readNextChar();

        for (;;)
        {
            const auto c = *input;

            if (c == quote)
            {
                ++input;
                return true;
            }

            if (c == 0)
                return false; // unmatched quotes

            if (c == '&')
            {
                if (! readEntity())
                    return false;
            }
            else
            {
                ++input;
            }
        }
    }

    // A run of character data up to the next tag, as the parser collects it.
    bool readText()
    {
        for (;;)
        {
            const auto c = *input;

            if (c == 0)
                return false; // unmatched tags

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    if (! skipPast (4, "-->"))
                        return false;

                    continue;
                }

                return true;
            }

            if (c == '&')
            {
                // The parser reads an unknown entity's name as markup when it starts
                // with '<'; only the entities it resolves itself are let through.
                if (! readEntity())
                    return false;
            }
            else
            {
                ++input;
            }
        }
    }

    bool readEntity()
    {
        ++input; // the ampersand

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (name);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return true;
            }
        }

        if (*input != '#')
            return false;

        ++input;
        const bool hex = *input == 'x' || *input == 'X';

        if (hex)
            ++input;
        else if (*input < '0' || *input > '9')
            return false;

        for (int numChars = 0; *input != ';'; ++input)
        {
            const auto c = *input;
            const bool isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (c) >= 0 : (c >= '0' && c <= '9');

            if (! isDigit || ++numChars > (hex ? 8 : 12))
                return false;
        }

        ++input; // the semicolon
        return true;
    }
};
} // namespace

bool isAcceptableStream (const void* data, size_t numBytes)
{
    return StreamCheck (data, numBytes).run();
}

bool isAcceptableXml (const juce::String& text)
{
    return XmlDepthCheck (text).run();
}

juce::ValueTree readTree (const void* data, size_t numBytes)
{
    if (! isAcceptableStream (data, numBytes))
        return {};

    return juce::ValueTree::readFromData (data, numBytes);
}

juce::ValueTree readTreeFromFile (const juce::File& file)
{
    // A FIFO would hold the reading thread for good, a device could be read for ever.
    if (! isRegularFile (file))
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    return readTree (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    if (! isAcceptableXml (text))
        return {};

    return juce::parseXML (text);
}

double readFiniteNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto v = (double) tree.getProperty (key, fallback);
    return std::isfinite (v) ? v : fallback;
}
} // namespace StoredTreeReader
