#pragma once

#include <string_view>

namespace ostrel::live {

// page/live-page.js and page/live-page.css, taken in when the tool is built.
extern const std::string_view kLivePageScript;
extern const std::string_view kLivePageStyle;

}  // namespace ostrel::live
