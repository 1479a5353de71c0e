#include "core/StoredTreeReader.h"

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

// Follows the XML the way JUCE's parser nests elements: +1 for each start tag that can
// open children, -1 for "/>" and for each close tag. Quoted values, comments, CDATA and
// processing instructions are skipped whole so their text cannot look like tags. Where
// it and the parser could disagree it counts deeper, never shallower.
class XmlDepthCheck
{
public:
    explicit XmlDepthCheck (const juce::String& text)
        : p (text.toRawUTF8()), n (text.getNumBytesAsUTF8())
    {
    }

    bool run()
    {
        int depth = 0;
        bool inTag = false;

        while (i < n)
        {
            if (startsWith ("<!--"))
            {
                skipPast (4, "-->");
                continue;
            }

            if (startsWith ("<?"))
            {
                skipPast (2, "?>");
                continue;
            }

            const auto c = p[i];

            if (inTag)
            {
                if (c == '/' && i + 1 < n && p[i + 1] == '>')
                {
                    --depth;
                    inTag = false;
                    i += 2;
                }
                else if (c == '>')
                {
                    inTag = false;
                    ++i;
                }
                else if (c == '"' || c == '\'')
                {
                    const char quote[2] = { c, 0 };
                    skipPast (1, quote);
                }
                else
                {
                    ++i;
                }

                continue;
            }

            if (c != '<')
            {
                ++i;
                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                skipPast (9, "]]>");
            }
            else if (startsWith ("<!"))
            {
                // A DOCTYPE can define entities that the parser expands into more
                // elements, out of this count's sight. Stored trees never carry one.
                return false;
            }
            else if (startsWith ("</"))
            {
                depth = juce::jmax (0, depth - 1);
                skipPast (2, ">");
            }
            else
            {
                if (++depth > maxNesting)
                    return false;

                inTag = true;
                ++i;
            }
        }

        return true;
    }

private:
    const char* p;
    size_t n;
    size_t i = 0;

    bool startsWith (const char* s) const
    {
        const auto length = std::strlen (s);
        return n - i >= length && std::memcmp (p + i, s, length) == 0;
    }

    // Moves past the next terminator after skipping `offset` bytes, or to the end.
    void skipPast (size_t offset, const char* terminator)
    {
        const auto length = std::strlen (terminator);
        i = juce::jmin (n, i + offset);

        for (; i + length <= n; ++i)
        {
            if (std::memcmp (p + i, terminator, length) == 0)
            {
                i += length;
                return;
            }
        }

        i = n;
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
    if (! file.existsAsFile())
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
} // namespace StoredTreeReader
