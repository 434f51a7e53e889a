/*
 * Builds the finished HTML page by cutting the built-in viewer at its placeholder and setting the
 * escaped JSON document between the two parts.
 */
#include "host/pictures/page.h"

#include "host/pictures/embedded.h"

namespace {

// The one place in viewer.html that the document goes.
constexpr char kPlaceholder[] = "@CHECK_JSON@";

}  // namespace

std::string jsonForScriptElement(const std::string& checkJson)
{
    std::string safe;
    safe.reserve(checkJson.size() + checkJson.size() / 64);
    for (std::size_t at = 0; at < checkJson.size(); ++at) {
        if (checkJson.compare(at, 2, "</") == 0) {
            safe += "<\\/";
            // The loop's own step passes the other character, so "</" is consumed whole.
            ++at;
        } else if (checkJson.compare(at, 4, "<!--") == 0) {
            safe += "\\u003c!--";
            at += 3;
        } else {
            safe += checkJson[at];
        }
    }
    return safe;
}

std::string pageWith(const std::string& checkJson)
{
    const std::string viewer(reinterpret_cast<const char*>(kViewerPage), kViewerPageSize);
    const std::size_t at = viewer.find(kPlaceholder);
    std::string page = viewer.substr(0, at);
    page += jsonForScriptElement(checkJson);
    // sizeof counts the closing 0 as well, hence the 1 taken off: 12 characters are skipped.
    page += viewer.substr(at + sizeof(kPlaceholder) - 1);
    return page;
}
