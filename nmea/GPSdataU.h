#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/Event.h"
#include "nmea/Records.h"
#include "nmea/ScratchVector.h"

namespace ostrel {

class TCOMport;
class TGPSdata;

// The fields of one sentence, element 0 being the address field; views into
// the line being decoded.
using TFields = std::span<const std::string_view>;

// What every Parse* method of TGPSdata is, so that each fits a dispatch row.
// The sender of a dispatch row is whatever ProcessLine received (may be null).
using TSentenceParser = void(const void* sender, std::string_view talker, TFields fields,
                             std::string_view checksum);
using TSentenceHandler = TSentenceParser TGPSdata::*;

struct TCommandMethod {
  std::string_view Name;
  TSentenceHandler Method;
};

// NMEA 0183 decoder: checksum test, field splitting and dispatch by sentence type.
class TGPSdata {
 public:
  using TLineEvent = TEvent<TGPSdata&, std::string_view>;
  using TSentenceEvent = TEvent<TGPSdata&, std::string_view, TFields, std::string_view>;
  template <class Record>
  using TRecordEvent = TEvent<TGPSdata&, std::string_view, const Record&>;

  TGPSdata();
  TGPSdata(const TGPSdata&) = delete;
  TGPSdata& operator=(const TGPSdata&) = delete;
  virtual ~TGPSdata();

  void SetCOMport(TCOMport* port);
  TCOMport* COMport() const { return COMport_; }

  void ProcessLine(const void* sender, std::string_view text);
  static bool VerifyChecksum(std::string_view text);
  static std::int32_t HexToInt(std::string_view text);

  TSentenceParser ParseGGA;
  TSentenceParser ParseGLL;
  TSentenceParser ParseGSA;
  TSentenceParser ParseGSV;
  TSentenceParser ParseRMC;
  TSentenceParser ParseVTG;
  TSentenceParser ParseZDA;

  std::vector<TCommandMethod> Commands;
  // Set on the owner's thread while the reader may already deliver lines.
  std::atomic<bool> AcceptBadChecksum{false};
  std::atomic<bool> CheckChecksum{true};

  // In declaration order of the dispatch description.
  TSentenceEvent OnSentenceFields;
  TLineEvent OnReceive;
  TRecordEvent<TGGAdata> OnGGA;
  TRecordEvent<TGLLdata> OnGLL;
  TRecordEvent<TGSAdata> OnGSA;
  TRecordEvent<TGSVdata> OnGSV;
  TSentenceEvent OnInvalidSentence;
  TRecordEvent<TRMCdata> OnRMC;
  TRecordEvent<TVTGdata> OnVTG;
  TLineEvent OnChecksumError;
  TRecordEvent<TZDAdata> OnZDA;

 private:
  // Kept from line to line: a typical sentence is decoded without allocating.
  // Each holds the views of the line being decoded, for the time of its events.
  using TFieldStorage = TScratchVector<std::string_view, 32, 1024>;
  using TSatelliteStorage = TScratchVector<TGSVsatellite, 8, 256>;

  // The decoder does not own the port; see the destructor.
  TCOMport* COMport_ = nullptr;
  TFieldStorage FieldStorage_;
  TSatelliteStorage SatelliteStorage_;
};

}  // namespace ostrel
