#pragma once

#include <ostream>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <string_view>

namespace ostrel::map {

// Builds one element with its children in memory and prints it, escaped, with
// RapidXML; then forgets it. The writers print each point this way, so a
// document of a million points never lives in memory as a whole, while every
// text that comes from the input still goes through the library's escaping.
class XmlFragment {
 public:
  using Node = rapidxml::xml_node<char>;

  // A new element, below `parent` or at the top when there is none; the texts
  // are copied.
  Node* Element(std::string_view name, std::string_view value = {}, Node* parent = nullptr);
  void Attribute(Node* element, std::string_view name, std::string_view value);

  // Prints the top-level elements made since the last call, each on a line
  // of its own, and frees them.
  void PrintTo(std::ostream& out);

  // A copy of the text that lives until the next PrintTo.
  const char* Copy(std::string_view text);

 private:
  rapidxml::xml_document<char> document_;
  std::string text_;
};

}  // namespace ostrel::map
