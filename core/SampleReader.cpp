/*
 * Recognises a sample file by its first bytes and returns a JUCE reader with a frame count that
 * the file's bytes can back. For WAV and AIFF it walks the chunks itself, checks the format,
 * writes a fresh header in memory and lets JUCE read that header joined to the source's audio
 * region through a WindowStream. FLAC and Ogg Vorbis use the same stream with an empty header. A
 * refusal travels as a message with a null reader. Reading moves the position of the caller's
 * source, so nothing else should use that source meanwhile.
 */
#include "core/SampleReader.h"

#include "core/SampleSlot.h"

#include <cstdint>
#include <cstring>

namespace caldrith
{
namespace
{
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 384000;
// Chunks scanned before a file is given up on; real files have a handful.
constexpr int kMaxChunks = 4096;
// No codec here packs more frames than this into one byte of file (a FLAC frame of 65535
// constant samples still takes about ten bytes); a header claiming more is lying.
constexpr uint64_t kMaxFramesPerCompressedByte = 8192;

// The audio region of a file behind a header of our own. Reads stop as soon as `shouldStop`
// says so, which ends any parse or decode loop of JUCE's or the codec libraries at once.
class WindowStream : public juce::InputStream
{
public:
    WindowStream (juce::MemoryBlock headerIn, juce::InputStream& sourceIn, uint64_t startIn, uint64_t lengthIn,
                  const ShouldStop& shouldStopIn)
        : header (std::move (headerIn)), source (sourceIn), start (startIn), length (lengthIn),
          shouldStop (shouldStopIn)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) total(); }
    // A stop request looks like the end of the stream, so a loop that waits for exhaustion ends
    // too.
    bool isExhausted() override { return position >= total() || stopped(); }
    juce::int64 getPosition() override { return (juce::int64) position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Targets below zero become 0 and targets past the end become the end. That keeps
        // `position` within total(), so the unsigned subtraction in read() cannot wrap.
        position = newPosition <= 0 ? 0 : std::min ((uint64_t) newPosition, total());
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0 || stopped())
            return 0;

        auto* dest = static_cast<char*> (destBuffer);
        auto wanted = std::min ((uint64_t) maxBytesToRead, total() - position);
        uint64_t done = 0;

        // One read may cross the seam. With a 44-byte header and `position` at 40, a request for
        // 100 bytes takes 4 from the header and the other 96 from the source.
        if (position < header.getSize())
        {
            const auto n = std::min (wanted, (uint64_t) header.getSize() - position);
            std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) n);
            done = n;
        }

        if (done < wanted)
        {
            // Maps the window position to the source: in that example 40 + 4 - 44 is 0, the first
            // audio byte. The seek is skipped when the source already stands there, as it does in
            // sequential reading.
            const auto offset = start + (position + done - header.getSize());
            if (source.getPosition() != (juce::int64) offset)
                source.setPosition ((juce::int64) offset);
            const int n = source.read (dest + done, (int) (wanted - done));
            // A negative count from the source is taken as nothing read, so `position` advances
            // only by bytes really delivered.
            done += (uint64_t) std::max (0, n);
        }

        position += done;
        return (int) done;
    }

private:
    uint64_t total() const { return header.getSize() + length; }
    bool stopped() const { return shouldStop && shouldStop(); }

    juce::MemoryBlock header;
    juce::InputStream& source;
    uint64_t start, length, position = 0;
    const ShouldStop& shouldStop;
};

uint32_t le32 (const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // reaches a sign bit. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}
uint16_t le16 (const uint8_t* p) { return (uint16_t) (p[0] | p[1] << 8); }
uint64_t le64 (const uint8_t* p) { return (uint64_t) le32 (p) | (uint64_t) le32 (p + 4) << 32; }
uint32_t be32 (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | (uint32_t) p[3];
}
uint16_t be16 (const uint8_t* p) { return (uint16_t) (p[0] << 8 | p[1]); }
bool tagIs (const uint8_t* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

void putLe32 (juce::MemoryOutputStream& out, uint32_t v) { out.writeInt ((int) v); }
void putLe16 (juce::MemoryOutputStream& out, uint16_t v) { out.writeShort ((short) v); }
void putBe32 (juce::MemoryOutputStream& out, uint32_t v) { out.writeIntBigEndian ((int) v); }
void putBe16 (juce::MemoryOutputStream& out, uint16_t v) { out.writeShortBigEndian ((short) v); }

// Reads exactly `n` bytes at `offset`, or fails.
bool readAt (juce::InputStream& in, uint64_t offset, uint8_t* dest, int n)
{
    // A short read counts as failure, so callers never act on a half-filled buffer.
    return in.setPosition ((juce::int64) offset) && in.read (dest, n) == n;
}

struct Region
{
    // Position and size of the audio alone, without chunk headers. `found` is separate because a
    // chunk with no audio in it is still a chunk that was found.
    uint64_t start = 0, bytes = 0;
    bool found = false;
};

// Fields shared by both containers once checked.
struct PcmLayout
{
    uint32_t channels = 0, bits = 0, rate = 0;
    bool isFloat = false;
};

SampleReader refused (const char* message) { return {nullptr, 0, message}; }

// Channels, bit depth and rate for the integer and float layouts JUCE's readers handle.
const char* checkLayout (const PcmLayout& layout)
{
    // Returns null when the layout is acceptable. At least one channel and at least 8 bits also
    // mean a frame size above zero, which both openers divide by afterwards.
    if (layout.channels < 1 || layout.channels > kMaxSampleFileChannels)
        return sampleMessages::notReadable;
    const bool bitsOk = layout.isFloat
                            ? layout.bits == 32
                            : (layout.bits == 8 || layout.bits == 16 || layout.bits == 24 || layout.bits == 32);
    if (! bitsOk)
        return sampleMessages::notReadable;
    if (layout.rate < kMinRate || layout.rate > kMaxRate)
        return sampleMessages::unsupported;
    return nullptr;
}

// The end of a RIFF or FORM container: its stated size when the file holds it, else the file's end
// (writers that stream leave the size 0 or too large).
uint64_t containerEnd (uint64_t stated, uint64_t fileBytes)
{
    // The stated size leaves out the first 8 bytes, so 1000 means an end at 1008. The subtraction
    // cannot wrap because createSampleReader has already refused files under 12 bytes.
    return stated >= 4 && stated <= fileBytes - 8 ? stated + 8 : fileBytes;
}

SampleReader openWav (juce::InputStream& source, uint64_t fileBytes, const ShouldStop& shouldStop)
{
    uint8_t head[12];
    if (! readAt (source, 0, head, 12) || ! tagIs (head + 8, "WAVE"))
        return refused (sampleMessages::notReadable);

    const bool rf64 = tagIs (head, "RF64");
    uint64_t end = containerEnd (le32 (head + 4), fileBytes);
    uint64_t pos = 12, rf64DataBytes = 0;

    // RF64 keeps its 64-bit sizes in a "ds64" chunk that must come first. The 36 bytes read are
    // its 8-byte header and the 28-byte minimum body, which holds the container size and then the
    // data size.
    if (rf64)
    {
        uint8_t ds64[36];
        if (! readAt (source, 12, ds64, 36) || ! tagIs (ds64, "ds64") || le32 (ds64 + 4) < 28)
            return refused (sampleMessages::notReadable);
        const auto riffBytes = le64 (ds64 + 8);
        end = riffBytes <= fileBytes - 8 ? riffBytes + 8 : fileBytes;
        rf64DataBytes = le64 (ds64 + 16);
        const uint64_t size = le32 (ds64 + 4);
        // The 12-byte file head and the 8-byte chunk header make 20, so a 28-byte body puts the
        // next chunk at 48. A huge size may carry `pos` past the end, which the loop condition
        // catches.
        pos = 20 + size + (size & 1);
    }

    uint8_t fmt[40] {};
    bool haveFormat = false;
    uint32_t fmtBytes = 0;
    Region data;

    // `pos <= end` has to be tested before the subtraction, which would otherwise wrap to a huge
    // unsigned number. A chunk header takes 8 bytes, so a shorter remainder ends the scan.
    for (int chunk = 0; chunk < kMaxChunks && pos <= end && end - pos >= 8; ++chunk)
    {
        uint8_t header[8];
        // A failed header read ends the scan without refusing the file; the check after the loop
        // judges by what was found so far.
        if (! readAt (source, pos, header, 8))
            break;
        const uint64_t body = pos + 8;
        uint64_t size = le32 (header + 4);

        if (tagIs (header, "fmt "))
        {
            if (size < 16 || size > end - body)
                return refused (sampleMessages::notReadable);
            // A longer chunk is cut to the 40 bytes used here. The count is kept because the
            // extensible format below needs all 40.
            fmtBytes = (uint32_t) std::min<uint64_t> (size, sizeof (fmt));
            if (! readAt (source, body, fmt, (int) fmtBytes))
                return refused (sampleMessages::notReadable);
            haveFormat = true;
        }
        else if (tagIs (header, "data"))
        {
            // In RF64 this 32-bit value marks a size that is held in "ds64". In plain RIFF it is
            // just a size too large, and the next line cuts it to the container.
            if (rf64 && size == 0xffffffffu)
                size = rf64DataBytes;
            // Once the format is known the scan can stop here. If the audio comes first, the scan
            // goes on past it to look for "fmt ", unless the audio reaches the container's end.
            data = {body, std::min (size, end - body), true};
            // Whatever follows the audio is metadata this loader has no use for.
            if (haveFormat || size >= end - body)
                break;
        }

        if (size > end - body)
            break;
        // Chunk bodies are padded to an even length: a 5-byte body at 20 is followed by a header
        // at 26.
        pos = body + size + (size & 1);
    }

    if (! haveFormat || ! data.found)
        return refused (sampleMessages::notReadable);

    const auto tag = le16 (fmt);
    PcmLayout layout;
    layout.channels = le16 (fmt + 2);
    layout.rate = le32 (fmt + 4);
    layout.bits = le16 (fmt + 14);
    uint32_t code = tag;
    // The extensible format keeps the real code in the first four bytes of a GUID at offset 24.
    // The GUID's other 12 bytes must match the standard tail, or the code would mean something
    // else.
    if (tag == 0xfffe)
    {
        static const uint8_t guidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        if (fmtBytes < 40 || std::memcmp (fmt + 28, guidTail, 12) != 0)
            return refused (sampleMessages::notReadable);
        code = le32 (fmt + 24);
    }
    if (code != 1 && code != 3)
        return refused (sampleMessages::notReadable);
    // Only code 1 (integer) and code 3 (float) get this far, and the new header carries that plain
    // code even when the file used the extensible form.
    layout.isFloat = code == 3;
    if (auto* problem = checkLayout (layout))
        return refused (problem);

    const uint64_t frameBytes = (uint64_t) layout.channels * (layout.bits / 8);
    // Division drops a partial frame at the end: 1003 bytes of 16-bit stereo are 250 frames of 4
    // bytes, so 1000 bytes are kept. The cap on the next line lets the RIFF size, 36 bytes more
    // than the audio, still fit 32 bits.
    const uint64_t frames = data.bytes / frameBytes;
    const uint64_t audioBytes = std::min<uint64_t> (frames * frameBytes, 0xffffffffu - 36);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The 36 bytes are "WAVE" (4), the whole format chunk (24) and the header of the data chunk
    // (8).
    putLe32 (out, (uint32_t) (36 + audioBytes));
    out.write ("WAVEfmt ", 8);
    putLe32 (out, 16);
    putLe16 (out, (uint16_t) code);
    putLe16 (out, (uint16_t) layout.channels);
    putLe32 (out, layout.rate);
    // The checked limits keep this within 32 bits: 384000 frames of 64 channels at 4 bytes each
    // come to 98,304,000.
    putLe32 (out, (uint32_t) (layout.rate * frameBytes));
    putLe16 (out, (uint16_t) frameBytes);
    putLe16 (out, (uint16_t) layout.bits);
    out.write ("data", 4);
    putLe32 (out, (uint32_t) audioBytes);

    auto stream = std::make_unique<WindowStream> (out.getMemoryBlock(), source, data.start, audioBytes, shouldStop);
    SampleReader result;
    // The reader takes over the stream, and `true` has JUCE delete it if no reader can be made. A
    // null reader is passed on from here and turned into a refusal by createSampleReader.
    result.reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    result.frames = (juce::int64) (audioBytes / frameBytes);
    return result;
}

// AIFF's 80-bit extended rate, accepted exactly where JUCE's reader accepts it and read the same way.
bool aiffRate (const uint8_t* bytes, uint32_t& rate)
{
    // Accepts exponent words 0x4000 to 0x401C, which keeps the shift below between 30 and 2. For
    // 44100 the word is 0x400E and the mantissa starts AC440000, so a shift by 16 leaves 0xAC44.
    // Any fraction of a hertz is dropped.
    if (bytes[0] != 0x40 || bytes[1] > 0x1c)
        return false;
    rate = be32 (bytes + 2) >> (16414 - be16 (bytes));
    return true;
}

SampleReader openAiff (juce::InputStream& source, uint64_t fileBytes, const ShouldStop& shouldStop)
{
    uint8_t head[12];
    if (! readAt (source, 0, head, 12) || ! (tagIs (head + 8, "AIFF") || tagIs (head + 8, "AIFC")))
        return refused (sampleMessages::notReadable);

    const bool aifc = tagIs (head + 8, "AIFC");
    const uint64_t end = containerEnd (be32 (head + 4), fileBytes);
    uint64_t pos = 12;

    // Room for the 18 bytes of a plain COMM chunk and the 4-byte compression type that AIFC adds.
    uint8_t comm[22] {};
    bool haveFormat = false;
    uint32_t commBytes = 0;
    Region data;

    for (int chunk = 0; chunk < kMaxChunks && pos <= end && end - pos >= 8; ++chunk)
    {
        uint8_t header[8];
        if (! readAt (source, pos, header, 8))
            break;
        const uint64_t body = pos + 8;
        const uint64_t size = be32 (header + 4);

        if (tagIs (header, "COMM"))
        {
            if (size < 18 || size > end - body)
                return refused (sampleMessages::notReadable);
            commBytes = (uint32_t) std::min<uint64_t> (size, sizeof (comm));
            if (! readAt (source, body, comm, (int) commBytes))
                return refused (sampleMessages::notReadable);
            haveFormat = true;
        }
        else if (tagIs (header, "SSND"))
        {
            uint8_t ssnd[8];
            if (size < 8 || ! readAt (source, body, ssnd, 8))
                return refused (sampleMessages::notReadable);
            const uint64_t offset = be32 (ssnd);
            const uint64_t available = std::min (size, end - body);
            // The chunk body opens with an offset and a block size of 4 bytes each, then `offset`
            // bytes to skip before the audio. This test also catches a container that ends within
            // those 8 bytes, so the subtraction in the next statement cannot wrap.
            if (8 + offset > available)
                return refused (sampleMessages::unsupported);
            data = {body + 8 + offset, available - 8 - offset, true};
            if (haveFormat || size >= end - body)
                break;
        }

        if (size > end - body)
            break;
        pos = body + size + (size & 1);
    }

    if (! haveFormat || ! data.found)
        return refused (sampleMessages::notReadable);

    PcmLayout layout;
    layout.channels = be16 (comm);
    layout.bits = be16 (comm + 6);
    // Stands for uncompressed audio in plain AIFF, and in AIFC whose COMM chunk is too short to
    // name a type.
    char compression[4] = {'N', 'O', 'N', 'E'};
    if (aifc && commBytes >= 22)
    {
        const auto* type = comm + 18;
        if (tagIs (type, "fl32") || tagIs (type, "FL32"))
            layout.isFloat = true;
        else if (! tagIs (type, "NONE") && ! tagIs (type, "twos") && ! tagIs (type, "sowt"))
            return refused (sampleMessages::notReadable);
        // The type goes into the new header unchanged because it tells JUCE the byte order and
        // whether the samples are float: "sowt" is little-endian, for example.
        std::memcpy (compression, type, 4);
    }
    if (! aiffRate (comm + 8, layout.rate))
        return refused (sampleMessages::unsupported);
    if (auto* problem = checkLayout (layout))
        return refused (problem);

    const uint64_t frameBytes = (uint64_t) layout.channels * (layout.bits / 8);
    // The smaller of two claims wins: if COMM states 1000 frames but the audio chunk holds 600,
    // the result is 600.
    const uint64_t frames = std::min<uint64_t> (be32 (comm + 2), data.bytes / frameBytes);
    const uint64_t audioBytes = std::min<uint64_t> (frames * frameBytes, 0x7fffffffu - 64);

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // These are "AIFC" (4), the COMM header and body (8 + 22), the SSND header (8) and its offset
    // and block size (8), 50 bytes in all. The cap above leaves 64 bytes of room, so the total
    // stays within a signed 32-bit size.
    putBe32 (out, (uint32_t) (4 + 8 + 22 + 8 + 8 + audioBytes));
    out.write ("AIFCCOMM", 8);
    putBe32 (out, 22);
    putBe16 (out, (uint16_t) layout.channels);
    putBe32 (out, (uint32_t) (audioBytes / frameBytes));
    putBe16 (out, (uint16_t) layout.bits);
    // The rate's ten bytes are copied as they stand, so JUCE decodes the same value that aiffRate
    // checked.
    out.write (comm + 8, 10);
    out.write (compression, 4);
    out.write ("SSND", 4);
    putBe32 (out, (uint32_t) (8 + audioBytes));
    // The offset is zero because `data.start` already lies past whatever the file asked to skip.
    putBe32 (out, 0);
    putBe32 (out, 0);

    auto stream = std::make_unique<WindowStream> (out.getMemoryBlock(), source, data.start, audioBytes, shouldStop);
    SampleReader result;
    result.reader.reset (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
    result.frames = (juce::int64) (audioBytes / frameBytes);
    return result;
}

// FLAC and Ogg Vorbis metadata is parsed by their own libraries; the fields they report are
// checked afterwards and the length bounded by what the file's bytes can encode.
SampleReader openCompressed (juce::AudioFormat&& format, juce::InputStream& source, uint64_t fileBytes,
                             const ShouldStop& shouldStop)
{
    // With an empty header the window is the whole file; it is used here so that a stop request
    // reaches the codec's reads.
    auto stream = std::make_unique<WindowStream> (juce::MemoryBlock(), source, 0, fileBytes, shouldStop);
    SampleReader result;
    result.reader.reset (format.createReaderFor (stream.release(), true));
    if (result.reader == nullptr)
        return refused (sampleMessages::notReadable);

    auto& r = *result.reader;
    if (r.numChannels < 1 || r.numChannels > kMaxSampleFileChannels || r.bitsPerSample < 4 || r.bitsPerSample > 32)
        return refused (sampleMessages::notReadable);
    // Written as a negated range so that a NaN rate is refused as well.
    if (! (r.sampleRate >= kMinRate && r.sampleRate <= kMaxRate))
        return refused (sampleMessages::unsupported);
    const uint64_t claimed = r.lengthInSamples > 0 ? (uint64_t) r.lengthInSamples : 0;
    // A 100-byte file, for example, is allowed at most 819,200 frames whatever its header claims.
    result.frames = (juce::int64) std::min (claimed, fileBytes * kMaxFramesPerCompressedByte);
    return result;
}
} // namespace

SampleReader createSampleReader (juce::InputStream& source, const ShouldStop& shouldStop)
{
    const auto length = source.getTotalLength();
    uint8_t magic[4] {};
    // Twelve bytes are the head of a RIFF or FORM file. A negative length fails here too, before
    // the cast to unsigned would make it huge.
    if (length < 12 || ! readAt (source, 0, magic, 4))
        return refused (sampleMessages::notReadable);
    const auto fileBytes = (uint64_t) length;

    SampleReader result;
    // Only these bytes choose the parser; the file name plays no part. The "ID3" test compares
    // three bytes because the fourth belongs to the tag's version, and such a file goes to the
    // FLAC reader.
    if (tagIs (magic, "RIFF") || tagIs (magic, "RF64"))
        result = openWav (source, fileBytes, shouldStop);
    else if (tagIs (magic, "FORM"))
        result = openAiff (source, fileBytes, shouldStop);
    else if (tagIs (magic, "fLaC") || std::memcmp (magic, "ID3", 3) == 0)
        result = openCompressed (juce::FlacAudioFormat(), source, fileBytes, shouldStop);
    else if (tagIs (magic, "OggS"))
        result = openCompressed (juce::OggVorbisAudioFormat(), source, fileBytes, shouldStop);
    else
        return refused (sampleMessages::notReadable);

    // A refusal keeps its own message. A null reader without one means JUCE did not accept the
    // stream, which becomes the general message below.
    if (result.message.isNotEmpty())
        return result;
    if (result.reader == nullptr)
        return refused (sampleMessages::notReadable);

    // What JUCE made of our header must agree with what was checked.
    auto& r = *result.reader;
    if (r.numChannels < 1 || r.numChannels > kMaxSampleFileChannels)
        return refused (sampleMessages::notReadable);
    if (! (r.sampleRate >= kMinRate && r.sampleRate <= kMaxRate))
        return refused (sampleMessages::unsupported);
    // The count never exceeds what the reader itself reports and never goes below zero. Zero
    // frames is not an error here, so callers have to check for it.
    result.frames = std::min (result.frames, std::max<juce::int64> (0, r.lengthInSamples));
    return result;
}
} // namespace caldrith
