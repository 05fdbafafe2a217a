#include <array>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "mwconn/MWpasU.h"
#include "poslog/LogFormat.h"
#include "poslog/RecordWriter.h"

namespace ostrel {

namespace {

// What one record takes from MWconn's shared record; all empty with -gpsonly.
struct TRadioValues {
  std::string Signal;
  std::string PLMN;
  std::string LAC;
  std::string CID;
};

// The fields are copied from MWconn's record in one piece; when that fails
// (the record shrank or went away), those of a record never written stand in.
TRadioValues ReadRadioValues(TMWconnRecord& mwconn, platform::MappedView& view) {
  mwconn.Read(view);
  TRadioValues radio;
  radio.CID = mwconn.CID();
  radio.LAC = mwconn.LAC();
  radio.PLMN = mwconn.PLMN();
  radio.Signal = std::to_string(mwconn.SignalStrength());
  return radio;
}

std::string Joined(std::string_view value, std::string_view hemisphere) {
  std::string text;
  text.reserve(value.size() + hemisphere.size());
  text.append(value).append(hemisphere);
  return text;
}

}  // namespace

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
// -> {23.03.94;12:35:19;4807.038N;01131.000E;-85}
void TRecordWriter::WriteRecord(const TRMCdata& record, const TRecordOptions& options) {
  const bool gpsOnly = options.GPSOnly;
  // Held from the status test to the update of the remembered values: the
  // change test of one record must see the values of the record written
  // before it, never a half-updated set.
  const std::lock_guard lock(*RecordLock_);

  if (!IsStatusValid(record.Status)) return;

  // With -gpsonly MWconn may not run at all: the view is then never touched.
  // Without it the radio values are read for every valid sentence, even when
  // only the signal ends up in the record.
  TRadioValues radio = gpsOnly ? TRadioValues{} : ReadRadioValues(MWconnRecord_, *MWconnView_);
  std::string latitude = Joined(record.Latitude, record.NorthSouth);
  std::string longitude = Joined(record.Longitude, record.EastWest);

  // Date and time never count as a change, so a receiver standing still under
  // an unchanged signal writes nothing.
  bool changed = options.LogAlways || latitude != LastLatitude_ || longitude != LastLongitude_;
  if (!changed && !gpsOnly) changed = radio.Signal != LastSignal_;
  if (!changed && !gpsOnly && options.Network) {
    changed = radio.CID != LastCID_ || radio.LAC != LastLAC_ || radio.PLMN != LastPLMN_;
  }
  if (!changed) return;

  const std::string date = logformat::RecordDate(record.Date);
  const std::string time = logformat::RecordTime(record.UTCTime);
  const std::array<std::string_view, logformat::kMaxColumns> columns{
      date, time, latitude, longitude, radio.Signal, radio.PLMN, radio.LAC, radio.CID};
  const std::size_t count = gpsOnly           ? logformat::kGPSOnlyColumns
                            : options.Network ? logformat::kNetworkColumns
                                              : logformat::kSignalColumns;
  std::string line = logformat::RecordLine(std::span(columns).first(count));

  // Either may throw IoError; the remembered values then stay those of the
  // last record that reached the log. The console only gets the line to
  // show: it never holds up the log, and a console that fails or takes no
  // lines changes nothing here.
  LogFile_.WriteLine(line);
  LogFile_.Flush();
  Console_.Post(std::move(line));

  // Moves cannot throw: the six values change together or not at all.
  LastCID_ = std::move(radio.CID);
  LastLAC_ = std::move(radio.LAC);
  LastLatitude_ = std::move(latitude);
  LastLongitude_ = std::move(longitude);
  LastPLMN_ = std::move(radio.PLMN);
  LastSignal_ = std::move(radio.Signal);
}

}  // namespace ostrel
