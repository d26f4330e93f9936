/*
 * Parses the download page and versions with hand-written scanners over string_view instead of a
 * regex. findInstallerLink walks each href=" occurrence and checks the rest of the pattern
 * character by character. parseVersion and isNewer turn the found version into a triple and
 * compare it. isSafeSitePath vets the link before it is joined to the site root.
 */
#include "update/UpdatePage.h"


namespace UpdatePage
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isHexDigit (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The same six characters as the regex class \s: space and the control codes 9 to 13.
bool isRegexSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isVersionChar (char c) noexcept { return isDigit (c) || c == '.'; }

bool isUnreserved (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_'
        || c == '~';
}

// Length of the run of characters that satisfy the predicate, from position.
template <typename Predicate>
std::size_t runLength (std::string_view text, std::size_t position, Predicate&& predicate) noexcept
{
    std::size_t end = position;
    while (end < text.size() && predicate (text[end]))
        ++end;
    return end - position;
}

bool startsWithAt (std::string_view text, std::size_t position, std::string_view piece) noexcept
{
    // Testing position first keeps substr from throwing when position lies past the end.
    return position <= text.size() && text.substr (position, piece.size()) == piece;
}
} // namespace

VersionTriple parseVersion (std::string_view text)
{
    int parts[3] = {};
    std::size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i)
    {
        const auto dot = text.find ('.', start);
        const auto end = dot == std::string_view::npos ? text.size() : dot;
        parts[i] = readInteger<int> (text.substr (start, end - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return { parts[0], parts[1], parts[2] };
}

bool isNewer (const VersionTriple& latest, const VersionTriple& current) noexcept
{
    if (latest.major != current.major)
        return latest.major > current.major;
    if (latest.minor != current.minor)
        return latest.minor > current.minor;
    return latest.patch > current.patch;
}

std::optional<InstallerLink> findInstallerLink (std::string_view page, std::string_view filePrefix)
{
    static constexpr std::string_view hrefOpen = "href=\"";
    static constexpr std::string_view titleOpen = "title=\"";
    static constexpr std::string_view exeClose = "exe\"";

    // Each candidate's link ends at the first quote after it; a later candidate starts at or after that
    // quote's "href=" at the earliest, so every character is looked at a bounded number of times.
    for (auto at = page.find (hrefOpen); at != std::string_view::npos; at = page.find (hrefOpen, at + 1))
    {
        const auto linkStart = at + hrefOpen.size();
        const auto linkEnd = page.find ('"', linkStart);
        if (linkEnd == std::string_view::npos)
            return std::nullopt; // no quote left: no later candidate can close either
        // An empty href value is no link; the search moves on to the next href.
        if (linkEnd == linkStart)
            continue;

        auto p = linkEnd + 1;
        const auto spaces = runLength (page, p, isRegexSpace);
        // At least one white-space character must separate the closing quote from title.
        if (spaces == 0)
            continue;
        p += spaces;

        if (! startsWithAt (page, p, titleOpen) || ! startsWithAt (page, p + titleOpen.size(), filePrefix))
            continue;
        p += titleOpen.size() + filePrefix.size();

        // Digits and dots, of which the last is the dot of ".exe".
        const auto run = runLength (page, p, isVersionChar);
        // Example with prefix "P_": title="P_1.4.2.exe" gives a run "1.4.2." of 6 whose last
        // character is a dot, followed by exe", so the version is "1.4.2".
        if (run < 2 || page[p + run - 1] != '.' || ! startsWithAt (page, p + run, exeClose))
            continue;

        // Both views point into page and are valid only while the page text lives.
        return InstallerLink { page.substr (linkStart, linkEnd - linkStart), page.substr (p, run - 1) };
    }
    return std::nullopt;
}

bool isSafeSitePath (std::string_view link) noexcept
{
    if (link.size() < 1 || link.size() > maxLinkLength || link[0] != '/' || (link.size() > 1 && link[1] == '/'))
        return false;

    for (std::size_t i = 0; i < link.size(); ++i)
    {
        const char c = link[i];
        if (c == '%')
        {
            // A "%" needs two hex digits after it, and the escape is then skipped as a unit:
            // "/a%2F" passes, while "/a%2" and "/a%G1" fail.
            if (i + 2 >= link.size() || ! isHexDigit (link[i + 1]) || ! isHexDigit (link[i + 2]))
                return false;
            i += 2;
        }
        else if (c != '/' && ! isUnreserved (c))
        {
            return false;
        }
    }
    return true;
}
} // namespace UpdatePage
