#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

// What the update check reads from the maker's download page: the installer link and its version, how two
// versions compare, and which links may be opened. Pure functions, any thread.
namespace UpdatePage
{
// atoi's reading of a text (leading white space, a sign, digits up to the first other character; no digits
// give 0), saturated at the limits of the type where atoi's result is undefined.
template <typename Int>
Int readInteger (std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    using Wide = std::make_unsigned_t<Int>;
    constexpr auto max = std::numeric_limits<Int>::max();
    const Wide limit = negative ? Wide (max) + 1 : Wide (max);
    Wide value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const auto digit = Wide (text[i] - '0');
        value = value > (limit - digit) / 10 ? limit : Wide (value * 10 + digit);
    }
    if (! negative)
        return Int (value);
    return value == Wide (max) + 1 ? std::numeric_limits<Int>::min() : Int (-Int (value));
}

struct VersionTriple
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// The first three pieces of the text split at "."; each read with readInteger; missing pieces are 0. "3.1" is (3, 1, 0), "" is (0, 0, 0).
VersionTriple parseVersion (std::string_view text);

// Component by component, major first: newer when the first that differs is greater. Equal is not newer.
bool isNewer (const VersionTriple& latest, const VersionTriple& current) noexcept;

struct InstallerLink
{
    std::string_view link;    // the href value
    std::string_view version; // digits and dots before ".exe"
};

// The leftmost place in the page of
//     href="LINK"<white space>title="<filePrefix>VERSION.exe"
// with LINK one or more characters other than a double quote, white space one or more of space, tab, line
// feed, vertical tab, form feed or carriage return, and VERSION one or more digits and dots. One pass over
// the page, no recursion: any size of page or attribute is searched in linear time and constant stack.
std::optional<InstallerLink> findInstallerLink (std::string_view page, std::string_view filePrefix);

// True for a link that can only name a path on the maker's own site once appended to its root address: it
// begins with a single "/", holds only letters, digits, "-", ".", "_", "~", "/" and %-escapes of two hex
// digits, and is at most maxLinkLength characters long (longer ones are no address a browser is handed).
bool isSafeSitePath (std::string_view link) noexcept;

inline constexpr std::size_t maxLinkLength = 2048;
} // namespace UpdatePage
