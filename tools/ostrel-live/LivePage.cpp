/*
 * Builds the whole page as one string: styles and scripts inlined in the head, empty elements in
 * the body, then a last script that hands over the signal classes, the log's name and the settings
 * as JSON. Values that vary enter through ScriptJson only, and the order of the pieces matters
 * because each script runs as the browser reaches it.
 */
#include "LivePage.h"

#include <nlohmann/json.hpp>

#include "LeafletAssets.h"
#include "LivePageAssets.h"

namespace ostrel::live {
namespace {

using Json = nlohmann::ordered_json;

// JSON inside a <script> element: every "<" (inside strings only) as its
// escape, so that no text can end the element.
std::string ScriptJson(const Json& value) {
  std::string safe;
  for (char c : value.dump(-1, ' ', false, Json::error_handler_t::replace)) {
    if (c == '<') {
      // In a script's string the escape reads as "<" again, so the page gets the text unchanged.
      // The other characters need no such step here.
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace

std::string LivePageHtml(const map::Thresholds& thresholds, std::string_view logName,
                         std::string_view tiles, double staleSeconds) {
  Json classes = Json::array();
  for (map::SignalClass c : map::kAllClasses) {
    classes.push_back({{"name", map::ClassName(c)},
                       {"label", map::ClassLabel(c)},
                       {"colour", map::ClassColour(c)},
                       {"range", map::ClassRangeText(thresholds, c)}});
  }
  const Json info = {
      {"live", true},     {"tiles", tiles.empty() ? Json(nullptr) : Json(std::string(tiles))},
      {"gapSeconds", 60}, {"gapMetres", 100},
      {"summary", ""},    {"stale", staleSeconds}};
  std::string page;
  page.reserve(map::kLeafletScript.size() + map::kLeafletStyle.size() + 64 * 1024);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>ostrel-live</title>\n<script>";
  // This listener comes before the other scripts, so that an error while they load is also noted
  // on the root element.
  page +=
      "window.addEventListener('error', function (e) { document.documentElement.setAttribute("
      "'data-script-error', String(e.message)); });";
  page += "</script>\n<style>\n";
  page += map::kLeafletStyle;
  page += '\n';
  page += map::kMapPageStyle;
  page += '\n';
  page += kLivePageStyle;
  page += "</style>\n<script>\n";
  // Leaflet goes in ahead of the two page scripts, and those ahead of the calls in the body.
  page += map::kLeafletScript;
  page += "\n</script>\n<script>\n";
  page += map::kMapPageScript;
  page += "</script>\n<script>\n";
  page += kLivePageScript;
  page += "</script>\n</head>\n<body>\n<div id=\"live-panel\"></div>\n";
  page += "<div id=\"map\"></div>\n<div id=\"legend\"></div>\n<pre id=\"summary\"></pre>\n";
  // These calls stand last in the body: by now the elements above exist and the head's scripts
  // have run.
  page += "<script>ostrelClasses(" + ScriptJson(classes) + ");\nostrelFile(0, " +
          ScriptJson(std::string(logName)) + ");\nostrelLive(" + ScriptJson(info) +
          ");</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace ostrel::live
