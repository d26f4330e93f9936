// The maker's download page: the search for the installer link and its version, the link check and the
// version comparison.

#include "update/UpdatePage.h"

#include "FuzzSupport.h"

#include <string_view>

namespace
{
bool inside (std::string_view part, std::string_view whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzSupport::check;
    const std::string_view page (reinterpret_cast<const char*> (data), size);

    // The product's own prefix, a longer one sharing its start, and none.
    for (const std::string_view prefix : { std::string_view ("Morvex_"), std::string_view ("MorvexRemote-"), std::string_view() })
    {
        const auto found = UpdatePage::findInstallerLink (page, prefix);
        if (! found)
            continue;

        check (! found->link.empty() && inside (found->link, page), "a link outside the page");
        check (found->link.find ('"') == std::string_view::npos, "a link holds a double quote");
        check (! found->version.empty() && inside (found->version, page), "a version outside the page");
        check (found->version.find_first_not_of ("0123456789.") == std::string_view::npos, "a version holds more than digits and dots");

        if (UpdatePage::isSafeSitePath (found->link))
        {
            check (found->link.size() <= UpdatePage::maxLinkLength, "an overlong link passed");
            check (found->link[0] == '/' && (found->link.size() < 2 || found->link[1] != '/'), "a link that names another host passed");
            check (found->link.find_first_of (":?#@\\ \"'<>") == std::string_view::npos, "a link with more than a path passed");
        }

        const auto latest = UpdatePage::parseVersion (found->version);
        check (! UpdatePage::isNewer (latest, latest), "a version is newer than itself");
        check (latest.major >= 0 && latest.minor >= 0 && latest.patch >= 0, "digits read as a negative version");
    }

    // Any text as a version (the current version is ours, but the reading is the same).
    const auto v = UpdatePage::parseVersion (page);
    const auto w = UpdatePage::parseVersion (page.substr (0, page.size() / 2));
    check (! (UpdatePage::isNewer (v, w) && UpdatePage::isNewer (w, v)), "two versions are newer than each other");
    return 0;
}
