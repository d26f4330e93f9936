// Replies from the unit's HTTP port: the bytes read as text, the "/dinfo" serial and identity checks, the
// "/info" stream port, and the log record a short reply ends up in.

#include "FuzzSupport.h"

#include "network/LogFile.h"

#include <kov_broadcast/kov_broadcast.h>
#include <kov_device_finder/kov_device_finder.h>
#include <kov_tcp_ip/kov_tcp_ip.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace FuzzSupport;
    bringUpFramework();

    const auto reply = KOV::TcpIp::replyText (reinterpret_cast<const char*> (data), size);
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
