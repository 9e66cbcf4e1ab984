// The page's files (page/), carried inside panelhost so that serving them
// reads nothing from disk.
#pragma once

#include <string_view>

namespace panelhost::serve {

// The file's contents: "index.html", "page.js" or "page.css"; empty for
// any other name.
std::string_view PageAsset(std::string_view name);

}  // namespace panelhost::serve
