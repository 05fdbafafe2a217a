#include "nmea/SentenceFields.h"

namespace ostrel {

std::string_view SplitSentence(std::string_view text, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string_view::npos;
       comma = text.find(',', start)) {
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  const std::string_view rest = text.substr(start);
  const std::size_t star = rest.find('*');
  if (star == std::string_view::npos) return {};
  fields.push_back(rest.substr(0, star));
  return rest.substr(star + 1);
}

}  // namespace ostrel
