// Replies from the unit's HTTP port: the bytes read as text, the "/dinfo" serial and identity checks, the
// "/info" stream port, and the log record a short reply ends up in.

#include "FuzzSupport.h"

#include "network/LogFile.h"

#include <kov_broadcast/kov_broadcast.h>
#include <kov_device_finder/kov_device_finder.h>
#include <kov_tcp_ip/kov_tcp_ip.h>

#include <cstring>
#include <string>

namespace
{
// The decoding written plainly, one string appended to stretch by stretch and character by character: what
// the reply's text must equal. Its cost grows with the square of the length, which the fuzzer's short
// inputs afford.
juce::String plainReplyText (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    const auto zero = juce::String::charToString (0xfffd);
    if (size == 0)
        return {};
    if (size == 1)
        return bytes[0] == 0 ? zero : juce::String::charToString ((juce::juce_wchar) bytes[0]);
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return juce::String::createStringFromData (data, (int) size);

    juce::String text;
    for (size_t start = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;;)
    {
        const auto* found = static_cast<const char*> (std::memchr (data + start, 0, size - start));
        const auto end = found != nullptr ? (size_t) (found - data) : size;
        const auto length = (int) (end - start);
        if (juce::CharPointer_UTF8::isValidString (data + start, length))
            text += juce::String::fromUTF8 (data + start, length);
        else
            for (int i = 0; i < length; ++i)
                text += juce::String::charToString (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[start + (size_t) i]));
        if (found == nullptr)
            return text;
        text += zero;
        start = end + 1;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace FuzzSupport;
    bringUpFramework();

    const auto reply = KOV::TcpIp::replyText (reinterpret_cast<const char*> (data), size);
    const auto plain = plainReplyText (reinterpret_cast<const char*> (data), size);
    check (reply == plain && std::strcmp (reply.toRawUTF8(), plain.toRawUTF8()) == 0, "a reply's text is not the plain decoding's");
    const auto stoppable = KOV::TcpIp::replyText (reinterpret_cast<const char*> (data), size, KOV::StopSignal::never());
    check (stoppable.has_value() && *stoppable == reply, "the decoding that can be stopped reads otherwise");
    // One character per byte at most (UTF-8 and UTF-16 make fewer), and nothing cut at a zero byte: outside
    // UTF-16, every zero byte is still there as U+FFFD.
    check (reply.length() <= (int) size, "a reply became longer than its bytes");
    const bool utf16 = size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
    if (! utf16)
    {
        int zeros = 0, replacements = 0;
        for (size_t i = 0; i < size; ++i)
            zeros += data[i] == 0 ? 1 : 0;
        for (auto p = reply.getCharPointer(); ! p.isEmpty();)
            replacements += p.getAndAdvance() == 0xfffd ? 1 : 0;
        check (replacements >= zeros, "a reply was cut at a zero byte");
    }

    if (const auto serial = KOV::DeviceFinder::readSerial (reply))
    {
        check (reply.contains ("SNR: \"" + *serial + "\""), "a serial is not what the reply holds");
        check (! serial->containsChar ('"'), "a serial holds its closing quote");
    }

    if (const auto info = KOV::DeviceFinder::readInfoPort (reply))
    {
        check (info->port >= 0 && info->port <= 65535, "a stream port outside the UDP range");
        check (info->port != 4028 && info->port != 4029, "a stream port of discovery's own");
        check (info->hasText || info->port == 0, "a port without text to read it from");
        check (! reply.contains ("HTTP/1.1 500"), "a 500 reply gave a port");
    }

    // The log line a short "/dinfo" gives: one record, one line, its four separators and no control byte.
    const auto record = LogFile::formatRecord (101, "Error in GetSerialFromDevice, length is " + juce::String (reply.length())
                                                        + " returned = " + reply + " 0",
                                               "kov_device_finder/DeviceFinder.cpp", 86);
    check (record.size() >= 2 && record.compare (record.size() - 2, 2, "\r\n") == 0, "a record does not end its line");
    check (record.find ('\n') == record.size() - 1 && record.find ('\r') == record.size() - 2, "a record has more than one line");
    int separators = 0;
    for (auto at = record.find (":::"); at != std::string::npos; at = record.find (":::", at + 3))
        ++separators;
    check (separators == 4, "a record's fields can be forged");
    for (size_t i = 0; i + 2 < record.size(); ++i)
        check ((unsigned char) record[i] >= 0x20 && record[i] != 0x7f, "a control byte in a record");
    return 0;
}
