#include "XmlWriter.h"

#include <libxml/xmlwriter.h>

#include <stdexcept>

namespace ostrel::map {

namespace {

// The output buffer's callbacks: its bytes go to the stream, whose state
// tells the caller whether they were written. The library stops writing
// after the first -1.
int WriteToStream(void* context, const char* bytes, int size) {
  auto& out = *static_cast<std::ostream*>(context);
  out.write(bytes, size);
  return out ? size : -1;
}

int CloseStream(void* context) {
  auto& out = *static_cast<std::ostream*>(context);
  out.flush();
  return out ? 0 : -1;
}

// The library would print its own line for a failed write ("I/O error :
// write error") on standard error, beside the tool's one line that names the
// file; the failure itself is told by the stream.
void Unreported(void* /*context*/, xmlErrorPtr /*error*/) {}

}  // namespace

XmlWriter::XmlWriter(std::ostream& out) : out_(out) {
  xmlSetStructuredErrorFunc(nullptr, Unreported);
  // The buffer is ours to close until a writer has taken it.
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteToStream, CloseStream, &out_, nullptr);
  if (buffer == nullptr) throw std::runtime_error("cannot start an XML document: out of memory");
  writer_ = xmlNewTextWriter(buffer);
  if (writer_ == nullptr) {
    xmlOutputBufferClose(buffer);
    throw std::runtime_error("cannot start an XML document: out of memory");
  }
  Check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr), "the declaration");
}

XmlWriter::~XmlWriter() {
  // Flushes what is buffered and closes the buffer (not the stream).
  xmlFreeTextWriter(writer_);
}

const char* XmlWriter::NulTerminated(std::string& into, std::string_view text) {
  into.assign(text);
  return into.c_str();
}

void XmlWriter::Check(int result, const char* what) {
  // A stream that no longer takes bytes is reported where every output's
  // failure is (the stream's state); going on costs nothing, as the library
  // writes no more.
  if (result < 0 && out_) throw std::runtime_error(std::string("cannot write XML: ") + what);
}

void XmlWriter::Start(std::string_view name, Attributes attributes) {
  Check(xmlTextWriterStartElement(writer_, BAD_CAST NulTerminated(name_, name)), "an element");
  for (const auto& [attribute, value] : attributes) Attribute(attribute, value);
}

void XmlWriter::Attribute(std::string_view name, std::string_view value) {
  NulTerminated(name_, name);
  NulTerminated(value_, value);
  Check(xmlTextWriterWriteAttribute(writer_, BAD_CAST name_.c_str(), BAD_CAST value_.c_str()),
        "an attribute");
}

void XmlWriter::Text(std::string_view text) {
  if (text.empty()) return;
  Check(xmlTextWriterWriteString(writer_, BAD_CAST NulTerminated(value_, text)), "a text");
}

void XmlWriter::End() {
  Check(xmlTextWriterEndElement(writer_), "the end of an element");
}

void XmlWriter::Element(std::string_view name, std::string_view text, Attributes attributes) {
  Start(name, attributes);
  Text(text);
  End();
}

void XmlWriter::Line() {
  Check(xmlTextWriterWriteRaw(writer_, BAD_CAST "\n"), "a line break");
}

void XmlWriter::Finish() {
  Check(xmlTextWriterEndDocument(writer_), "the end of the document");
  out_.flush();
}

}  // namespace ostrel::map
