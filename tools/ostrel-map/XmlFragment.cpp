#include "XmlFragment.h"

#include <iterator>
#include <rapidxml/rapidxml_print.hpp>

namespace ostrel::map {

const char* XmlFragment::Copy(std::string_view text) {
  // RapidXML takes a size of 0 to mean "up to the NUL".
  if (text.empty()) return "";
  return document_.allocate_string(text.data(), text.size());
}

XmlFragment::Node* XmlFragment::Element(std::string_view name, std::string_view value,
                                        Node* parent) {
  Node* node = document_.allocate_node(rapidxml::node_element, Copy(name), Copy(value), name.size(),
                                       value.size());
  (parent != nullptr ? parent : &document_)->append_node(node);
  return node;
}

void XmlFragment::Attribute(Node* element, std::string_view name, std::string_view value) {
  element->append_attribute(
      document_.allocate_attribute(Copy(name), Copy(value), name.size(), value.size()));
}

void XmlFragment::PrintTo(std::ostream& out) {
  // Printed into a string first: through an ostream_iterator every character
  // would be a call into the stream.
  text_.clear();
  for (Node* node = document_.first_node(); node != nullptr; node = node->next_sibling()) {
    rapidxml::print(std::back_inserter(text_), *node, rapidxml::print_no_indenting);
    text_ += '\n';
  }
  out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  document_.clear();
}

}  // namespace ostrel::map
