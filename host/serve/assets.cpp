/*
 * Maps the page's three file names to views of byte blocks linked into the program, each with its
 * own size.
 */
#include "host/serve/assets.h"

#include <cstdint>

extern "C" {
extern const char panelhost_page_html_data[];
extern const std::uint32_t panelhost_page_html_size;
extern const char panelhost_page_js_data[];
extern const std::uint32_t panelhost_page_js_size;
extern const char panelhost_page_css_data[];
extern const std::uint32_t panelhost_page_css_size;
}

namespace panelhost::serve {

std::string_view PageAsset(std::string_view name) {
  if (name == "index.html") return {panelhost_page_html_data, panelhost_page_html_size};
  if (name == "page.js") return {panelhost_page_js_data, panelhost_page_js_size};
  if (name == "page.css") return {panelhost_page_css_data, panelhost_page_css_size};
  // Any other name, including one with a folder in it, gives an empty view.
  return {};
}

}  // namespace panelhost::serve
