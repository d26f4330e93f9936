// Reading the maker's download page: the installer link, versions, and which links may be opened.
#include "update/UpdatePage.h"

#include <gtest/gtest.h>

#include <string>

using namespace UpdatePage;

namespace
{
// Builds an anchor with href first and then, after one space, a title of Morvex_<version>.exe, the
// shape findInstallerLink accepts.
std::string installerAnchor (const std::string& link, const std::string& version)
{
    return "<a href=\"" + link + "\" title=\"Morvex_" + version + ".exe\">Download</a>";
}

// found says whether a match is expected; link and version are compared only when it is true.
struct SearchCase
{
    const char* name;
    std::string page;
    bool found;
    std::string link;
    std::string version;
};

class PageSearch : public ::testing::TestWithParam<SearchCase> {};
} // namespace

TEST_P (PageSearch, FindsTheLeftmostInstallerLinkOnly)
{
    const auto& c = GetParam();
    const auto result = findInstallerLink (c.page, "Morvex_");
    ASSERT_EQ (result.has_value(), c.found);
    if (c.found)
    {
        EXPECT_EQ (result->link, c.link);
        EXPECT_EQ (result->version, c.version);
    }
}

// Together these cases define the pattern: a double-quoted href value, at least one white-space
// character, then a title made of the prefix, a version of digits and dots, and .exe. A title
// before the href, no gap, an empty href, a prefix in other case, another extension or an unclosed
// quote all fail, and the first match in the page wins.
INSTANTIATE_TEST_SUITE_P (
    Pages, PageSearch,
    ::testing::Values (
        SearchCase { "plain", "<p>" + installerAnchor ("/dl/Morvex_2.3.0.exe", "2.3.0") + "</p>", true, "/dl/Morvex_2.3.0.exe", "2.3.0" },
        SearchCase { "any_white_space", "<a href=\"/x\"\r\n\t \v\ftitle=\"Morvex_2.10.0.exe\">", true, "/x", "2.10.0" },
        SearchCase { "leftmost_wins", installerAnchor ("/a", "2.4.0") + installerAnchor ("/b", "2.5.0"), true, "/a", "2.4.0" },
        SearchCase { "earlier_href_without_title_is_skipped", "<a href=\"/logo\">x</a>" + installerAnchor ("/c", "3.0.0"), true, "/c", "3.0.0" },
        SearchCase { "title_before_href", "<a title=\"Morvex_2.3.0.exe\" href=\"/dl/x.exe\">", false, "", "" },
        SearchCase { "no_white_space", "<a href=\"/dl/x.exe\"title=\"Morvex_2.3.0.exe\">", false, "", "" },
        SearchCase { "empty_href", "<a href=\"\" title=\"Morvex_2.3.0.exe\">", false, "", "" },
        SearchCase { "other_prefix", "<a href=\"/x\" title=\"Morva_2.3.0.exe\">", false, "", "" },
        SearchCase { "prefix_is_case_sensitive", "<a href=\"/x\" title=\"morvex_2.3.0.exe\">", false, "", "" },
        SearchCase { "no_version", "<a href=\"/x\" title=\"Morvex_.exe\">", false, "", "" },
        SearchCase { "letters_in_version", "<a href=\"/x\" title=\"Morvex_2.3b.exe\">", false, "", "" },
        SearchCase { "other_extension", "<a href=\"/x\" title=\"Morvex_2.3.0.dmg\">", false, "", "" },
        SearchCase { "unclosed_title", "<a href=\"/x\" title=\"Morvex_2.3.0.exe", false, "", "" },
        SearchCase { "unclosed_href", "<a href=\"/x title=\"Morvex_2.3.0.exe\">", false, "", "" },
        SearchCase { "trailing_dots_belong_to_the_version", "<a href=\"/x\" title=\"Morvex_2.3..exe\">", true, "/x", "2.3." },
        SearchCase { "href_closed_by_an_href", "href=\"href=\"/x\" title=\"Morvex_1.0.exe\"", true, "/x", "1.0" },
        SearchCase { "empty_page", "", false, "", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PageSearch, ATenMegabytePageIsSearchedToItsEnd)
{
    std::string page;
    page.reserve (10 * 1024 * 1024 + 200);
    // Over 10 MiB of anchors whose titles lack the prefix sit before the only match, so the search
    // has to scan the whole page.
    while (page.size() < 10 * 1024 * 1024)
        page += "<a href=\"/news\" title=\"News\"> text text text </a>\n";
    page += installerAnchor ("/dl/Morvex_2.3.0.exe", "2.3.0");

    const auto result = findInstallerLink (page, "Morvex_");
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->version, "2.3.0");
}

TEST (PageSearch, MegabyteAttributeValuesNeitherOverflowNorMatchFalsely)
{
    const std::string huge (1024 * 1024, 'a');

    // A megabyte of href value: found (the search does not recurse per character), then refused as a link.
    const auto longLink = "/" + huge;
    const auto page = installerAnchor (longLink, "2.3.0");
    const auto found = findInstallerLink (page, "Morvex_");
    ASSERT_TRUE (found.has_value());
    // The link comes back whole, at full length, and isSafeSitePath then refuses it.
    EXPECT_EQ (found->link.size(), longLink.size());
    EXPECT_FALSE (isSafeSitePath (found->link));

    // A megabyte of version digits.
    const std::string digits (1024 * 1024, '7');
    const auto versionPage = installerAnchor ("/x", "2." + digits);
    const auto version = findInstallerLink (versionPage, "Morvex_");
    ASSERT_TRUE (version.has_value());
    EXPECT_EQ (version->version.size(), digits.size() + 2);
    EXPECT_EQ (parseVersion (version->version).major, 2);
    // Version pieces saturate: the megabyte of 7s after "2." becomes minor 2147483647, the largest
    // int, while major stays 2.
    EXPECT_EQ (parseVersion (version->version).minor, 2147483647);

    // A megabyte of unclosed attribute, and a page of nothing but openings.
    EXPECT_FALSE (findInstallerLink ("<a href=\"" + huge, "Morvex_").has_value());
    std::string openings;
    while (openings.size() < 1024 * 1024)
        openings += "href=\"";
    // About 175 000 href=" openings in a row, none of them closed, must end without a match.
    EXPECT_FALSE (findInstallerLink (openings, "Morvex_").has_value());
}

TEST (Versions, AreComparedAsNumbersComponentByComponent)
{
    struct Case
    {
        const char* latest;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        { "2.10.0", "2.2.0", true }, { "2.2.0", "2.2.0", false }, { "2.1.9", "2.2.0", false },
        { "3.0", "2.9.9", true },    { "2.2.1", "2.2.0", true },  { "2.2", "2.2.0", false },
        { "2.2.0.9", "2.2.0", false }, { "10.0.0", "9.99.99", true }, { "", "0.0.0", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewer (parseVersion (c.latest), parseVersion (c.current)), c.newer) << c.latest << " vs " << c.current;
}

TEST (Versions, ParseReadsEachPieceAsAtoiDoes)
{
    struct Case
    {
        const char* text;
        int major, minor, patch;
    };
    // Each piece is read number by number: leading space and a sign are accepted, trailing letters
    // end the number, and an empty piece is 0. Out-of-range values clamp to the int limits, so
    // 99999999999 gives 2147483647 and its negative gives -2147483648.
    const Case cases[] = {
        { "2.2.0", 2, 2, 0 },  { "3.1", 3, 1, 0 },         { "", 0, 0, 0 },           { "4", 4, 0, 0 },
        { "1.2.3.4", 1, 2, 3 }, { "1..3", 1, 0, 3 },       { " 7. +8.-9", 7, 8, -9 },  { "2x.3y.4z", 2, 3, 4 },
        { "99999999999.1.1", 2147483647, 1, 1 },           { "-99999999999", -2147483647 - 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto v = parseVersion (c.text);
        EXPECT_EQ (v.major, c.major) << c.text;
        EXPECT_EQ (v.minor, c.minor) << c.text;
        EXPECT_EQ (v.patch, c.patch) << c.text;
    }
}

TEST (SiteLinks, OnlyPlainRootRelativePathsAreOpened)
{
    const char* safe[] = { "/", "/dl/Morvex_2.3.0.exe", "/en-US/downloads/Morvex%202.3.exe", "/a-b_c~d.e/f" };
    for (const auto* link : safe)
        EXPECT_TRUE (isSafeSitePath (link)) << link;

    // Refused: anything not starting with one slash, quotes, white space, shell or query
    // characters, backslash, @, a bare or malformed percent escape, and non-ASCII bytes. The
    // accepted paths use only letters, digits, - _ ~ . / and complete %XX escapes.
    const char* hostile[] = {
        "@other.example/x", "//other.example/x", ".other.example/x", "/x$(touch /tmp/owned)", "/x`id`",
        "/x y", "/x\"y", "/x'y", "", "dl/Morvex.exe", "https://other.example/x", "/\\other.example", "/x?y=1",
        "/x#frag", "/x;rm", "/x&y", "/x|y", "/x%", "/x%4", "/x%zz", "/x\ny", "/x\ty", "/x\xc3\xa9", ":/x", "/@x",
    };
    for (const auto* link : hostile)
        EXPECT_FALSE (isSafeSitePath (link)) << link;

    // A path of exactly maxLinkLength characters passes, and one character more fails.
    EXPECT_TRUE (isSafeSitePath ("/" + std::string (maxLinkLength - 1, 'a')));
    EXPECT_FALSE (isSafeSitePath ("/" + std::string (maxLinkLength, 'a')));
}
