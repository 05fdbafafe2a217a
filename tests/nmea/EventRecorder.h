#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nmea/GPSdataU.h"

namespace ostrel::test {

// Subscribes to all eleven events of a decoder and writes down, in order, one
// short description per event raised, plus a copy of every record: records
// are views that die with their event.
class TEventRecorder {
 public:
  explicit TEventRecorder(TGPSdata& decoder);

  // One line per event, for example "RMC GP $GPRMC time=123519 status=A ...".
  std::vector<std::string> Events;
  // Every record field in declaration order, Checksum last; for GSV the head,
  // then four texts per satellite, then Checksum.
  std::vector<std::vector<std::string>> Records;

 private:
  void CheckSender(const TGPSdata& sender) const;
  void AddRecord(std::string description, std::vector<std::string_view> fields);

  TGPSdata& Decoder_;
};

}  // namespace ostrel::test
