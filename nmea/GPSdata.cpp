// Placeholder until the decoder lands.
#include "nmea/GPSdataU.h"

namespace ostrel {

TGPSdata::TGPSdata() = default;
TGPSdata::~TGPSdata() = default;
void TGPSdata::SetCOMport(TCOMport* port) { COMport_ = port; }
void TGPSdata::ProcessLine(const void*, std::string_view) {}

}  // namespace ostrel
