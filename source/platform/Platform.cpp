/*
 * Gathers small POSIX and framework helpers: folder lookups, file removal with a reason,
 * environment reading, memory trimming, text checks and integer parsing for the HTTP port setting.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <unistd.h>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace Platform
{
juce::File getUserApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File getUserDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::Result removeFile (const juce::File& file)
{
    // The framework's deleteFile keeps no reason, and calls a missing file deleted.
    if (::unlink (file.getFullPathName().toRawUTF8()) == 0)
        return juce::Result::ok();
    // The errno from unlink becomes the failure text, so a missing file fails with its system
    // message.
    return juce::Result::fail (juce::String (std::strerror (errno)));
}

bool readEnvironment (const char* name, juce::String& value)
{
    if (const char* raw = std::getenv (name))
    {
        value = juce::String::fromUTF8 (raw);
        return true;
    }
    return false;
}

juce::File xdgBaseFolder (const char* variable, const char* belowHome)
{
    juce::String xdg;
    // A relative value counts as unset, and the folder below home is used instead.
    if (readEnvironment (variable, xdg) && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);

    juce::String home;
    // HOME is tried first and the framework's home directory second; a home that is still not
    // absolute gives an empty File.
    if (! readEnvironment ("HOME", home) || ! juce::File::isAbsolutePath (home))
    {
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        if (! juce::File::isAbsolutePath (home))
            return {};
    }
    return juce::File (home).getChildFile (belowHome);
}

void returnFreeMemoryToSystem()
{
   #if defined (__GLIBC__)
    ::malloc_trim (0);
   #endif
}

bool isValidUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t start = 0;
    while (start < size)
    {
        // Each run between zero bytes is checked on its own, so zero bytes themselves are
        // accepted; e.g. "ab\0cd" checks "ab" and then "cd". A run longer than INT_MAX is refused
        // because the check takes an int length.
        const auto* zero = static_cast<const char*> (std::memchr (bytes + start, 0, size - start));
        const auto end = zero != nullptr ? (size_t) (zero - bytes) : size;
        if (end - start > (size_t) std::numeric_limits<int>::max()
            || ! juce::CharPointer_UTF8::isValidString (bytes + start, (int) (end - start)))
            return false;
        // After a trailing zero byte, start equals size and the loop ends.
        start = end + 1;
    }
    return true;
}

bool hasInnerProcessingInstruction (const juce::String& xmlText)
{
    const auto text = xmlText.trimStart();
    const int first = text.indexOf ("<?");
    if (first < 0)
        return false;
    // True when "<?" appears anywhere but at the very start of the trimmed text, or a second one
    // follows; e.g. "<?xml?><a/>" is false, while "<a/><?x?>" and "<?xml?><?x?>" are true.
    return first > 0 || text.indexOf (first + 2, "<?") >= 0;
}

int atoiLike (const juce::String& text)
{
    // strtol with saturation keeps the behaviour defined where atoi's is not (overflow).
    const auto utf8 = text.toStdString();
    // strtol skips leading blanks, takes a sign, stops at the first non-digit and yields 0 when
    // there are no digits; the result is clamped to int, e.g. "99999999999" gives 2147483647 where
    // long is 64 bits.
    const long v = std::strtol (utf8.c_str(), nullptr, 10);
    if (v > 2147483647L) return 2147483647;
    if (v < -2147483647L - 1) return -2147483647 - 1;
    return (int) v;
}

int httpPortFromEnvironment()
{
    juce::String text;
    if (! readEnvironment ("KOV_DEVICE_HTTP_PORT", text))
        return 80;
    const int port = atoiLike (text);
    // A missing variable, a value of 0 or less, or one above 65535 gives 80; e.g. "8080x" gives
    // 8080, while "0" and "70000" give 80.
    return (port >= 1 && port <= 65535) ? port : 80;
}
} // namespace Platform
