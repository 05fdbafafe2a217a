#include <iterator>

#include "common/Text.h"
#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"
#include "serial/COMportU.h"

namespace ostrel {

namespace {

// The sentence types the decoder understands, in the order they are searched.
constexpr TCommandMethod kCommandTable[] = {
    {"GGA", &TGPSdata::ParseGGA}, {"GLL", &TGPSdata::ParseGLL}, {"GSA", &TGPSdata::ParseGSA},
    {"GSV", &TGPSdata::ParseGSV}, {"RMC", &TGPSdata::ParseRMC}, {"VTG", &TGPSdata::ParseVTG},
    {"ZDA", &TGPSdata::ParseZDA},
};

// Compares without building an upper-case copy of the type, which would
// allocate for long address fields.
bool EqualsUpperCaseName(std::string_view type, std::string_view upperCaseName) {
  if (type.size() != upperCaseName.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != upperCaseName[i]) return false;
  }
  return true;
}

}  // namespace

TGPSdata::TGPSdata() : Commands(std::begin(kCommandTable), std::end(kCommandTable)) {}

// The port's OnData is deliberately left bound: the owner closes the port
// before it destroys the decoder, and the port may already be destroyed, so
// the decoder must not touch it here.
TGPSdata::~TGPSdata() {
  COMport_ = nullptr;
}

void TGPSdata::SetCOMport(TCOMport* port) {
  COMport_ = port;
  if (port == nullptr) return;
  port->OnData.Assign(
      [this](TCOMport& sender, std::string_view line) { ProcessLine(&sender, line); });
  port->SetReceiving(true);
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
//  address field: "$", two characters of talker, then the sentence type
void TGPSdata::ProcessLine(const void* sender, std::string_view text) {
  OnReceive.Raise(*this, text);

  // A line without "*" is not tested at all: it counts as good.
  if (CheckChecksum && text.find('*') != std::string_view::npos && !VerifyChecksum(text)) {
    OnChecksumError.Raise(*this, text);
    if (!AcceptBadChecksum) return;
  }

  TFieldStorage::TLease lease(FieldStorage_);
  std::vector<std::string_view>& fields = lease.Items();
  const std::string_view checksum = SplitSentence(text, fields);
  OnSentenceFields.Raise(*this, {}, fields, checksum);
  if (fields.empty()) return;

  const std::string_view address = fields.front();
  if (address.size() <= 3 || address.front() != '$') {
    OnInvalidSentence.Raise(*this, {}, fields, checksum);
    return;
  }
  // The talker keeps its case; the type is matched whatever its case and
  // surrounding blanks, on the whole rest of the field ($GPGGAX matches nothing).
  const std::string_view talker = address.substr(1, 2);
  const std::string_view type = Trim(address.substr(3));
  for (const TCommandMethod& row : Commands) {
    if (EqualsUpperCaseName(type, row.Name)) {
      (this->*row.Method)(sender, talker, fields, checksum);
      return;
    }
  }
}

}  // namespace ostrel
