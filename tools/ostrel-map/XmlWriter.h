#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// libxml2's writer, kept out of the writers' headers.
struct _xmlTextWriter;

namespace ostrel::map {

// libxml2's streaming writer (xmlTextWriter) writing into an output stream:
// only the open elements are held, so a document of a million points never
// lives in memory, and every text and attribute value goes through the
// library's escaping. Nothing is indented; Line() puts a line break where the
// documents want one, so that each point is a line of its own. Texts must
// already be valid UTF-8 without control characters (SafeText): the library
// escapes markup but hands such bytes on as they are. A failed
// write is left to the stream to tell (its state, or the part file's), as
// with any other output; a call the library refuses for another reason
// throws std::runtime_error.
class XmlWriter {
 public:
  using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

  // Writes the declaration (version 1.0, UTF-8).
  explicit XmlWriter(std::ostream& out);
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // An element left open for what follows, until End().
  void Start(std::string_view name, Attributes attributes = {});
  void Attribute(std::string_view name, std::string_view value);
  void Text(std::string_view text);
  // Closes the innermost open element (as <name/> when nothing is in it).
  void End();
  // A whole element: its attributes, then its text (none when empty).
  void Element(std::string_view name, std::string_view text, Attributes attributes = {});
  void Empty(std::string_view name, Attributes attributes) { Element(name, {}, attributes); }
  // A line break between elements.
  void Line();
  // Closes what is still open, ends the document with a line break and hands
  // every byte to the stream.
  void Finish();

 private:
  // The library takes NUL-terminated texts: `text` copied into `into`.
  const char* NulTerminated(std::string& into, std::string_view text);
  void Check(int result, const char* what);

  std::ostream& out_;
  _xmlTextWriter* writer_ = nullptr;
  std::string name_, value_;
};

}  // namespace ostrel::map
