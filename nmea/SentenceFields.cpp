#include "nmea/SentenceFields.h"

namespace ostrel {

// One pass over the bytes: fields are a few characters long, and a search call
// per field (find, memchr) cost almost twice as much per line (bench/nmea).
std::string_view SplitSentence(std::string_view text, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* start = begin;
  for (const char* p = begin; p != end; ++p) {
    if (*p == ',') {
      fields.emplace_back(start, static_cast<std::size_t>(p - start));
      start = p + 1;
    }
  }
  const std::string_view rest(start, static_cast<std::size_t>(end - start));
  const std::size_t star = rest.find('*');
  if (star == std::string_view::npos) return {};
  fields.push_back(rest.substr(0, star));
  return rest.substr(star + 1);
}

}  // namespace ostrel
