#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mwconn/RecordLayout.h"
#include "platform/NamedObjects.h"

namespace ostrel {

// The part of MWconn's shared record that the program reads, as it was when
// it was last read from the view (little-endian, no alignment assumed).
// MWconn rewrites the record while we run and shares no lock with us; the
// fields are copied out in one piece, never read in place.
class TMWconnRecord {
 public:
  // The places of the fields, from MWconn's record layout.
  static constexpr std::size_t kViewSize = mwconnlayout::kRecordSize;
  static constexpr std::size_t kNetworkTypeOffset = mwconnlayout::kNetworkType.offset;
  static constexpr std::size_t kSignalStrengthOffset = mwconnlayout::kSignalStrength.offset;
  static constexpr std::size_t kNetworkNameOffset = mwconnlayout::kNetworkName.offset,
                               kNetworkNameWidth = mwconnlayout::kNetworkName.width;
  static constexpr std::size_t kPLMNOffset = mwconnlayout::kPLMN.offset,
                               kPLMNWidth = mwconnlayout::kPLMN.width;
  static constexpr std::size_t kLACOffset = mwconnlayout::kLAC.offset,
                               kLACWidth = mwconnlayout::kLAC.width;
  static constexpr std::size_t kCIDOffset = mwconnlayout::kCID.offset,
                               kCIDWidth = mwconnlayout::kCID.width;
  // The bytes that hold the fields above.
  static constexpr std::size_t kFieldsOffset = mwconnlayout::kRadioFieldsBegin;
  static constexpr std::size_t kFieldsEnd = mwconnlayout::kRadioFieldsEnd;

  // All fields zero (empty texts) until the first read.
  TMWconnRecord() = default;

  // Takes the fields as they are in the view now. False when they could not
  // be read (the record shrank, went, or its name no longer names one we
  // trust): the fields are then those of a record never written (type 0,
  // signal 0, empty texts), so that a record written while MWconn is gone
  // says "no signal" rather than pass the last values off as current.
  bool Read(platform::MappedView& view);

  std::uint8_t NetworkType() const;
  std::int16_t SignalStrength() const;
  // Texts up to the first NUL (at most the field's width), trimmed.
  std::string NetworkName() const;
  std::string PLMN() const;
  std::string LAC() const;
  std::string CID() const;

 private:
  using TFields = std::array<std::uint8_t, kFieldsEnd - kFieldsOffset>;

  std::uint8_t Byte(std::size_t offset) const { return Fields_[offset - kFieldsOffset]; }
  std::string Text(std::size_t offset, std::size_t width) const;

  TFields Fields_{};
};

enum class TNetworkType : std::uint8_t { Other = 0, GPRS = 1, UMTS = 2 };

// 0: no view; 1 read, 2 write, 3 full access.
using TAccessLevel = std::uint8_t;

// MWconn holds this semaphore while it runs. Every name carries the instance
// suffix, appended without separator.
inline constexpr std::string_view MWconnSemaphoreName = mwconnlayout::kSemaphoreName;

// The names of MWconn's record, in the order they are tried.
inline constexpr std::array<std::string_view, 2> MWconnMappingNames = mwconnlayout::kMappingNames;

struct TMWconnAccessMode {
  TAccessLevel Level;
  std::uint32_t DesiredAccess;
};

// Within each name, the strongest access is tried first.
inline constexpr std::array<TMWconnAccessMode, 3> MWconnAccessModes{{
    {3, platform::kFileMapAllAccess},
    {2, platform::kFileMapWrite},
    {1, platform::kFileMapRead},
}};

bool MWconnRunning(platform::NamedObjects& objects, std::string_view instanceSuffix);

TAccessLevel OpenMWconnView(platform::NamedObjects& objects,
                            std::unique_ptr<platform::FileMapping>& mapping,
                            std::unique_ptr<platform::MappedView>& view,
                            std::string_view instanceSuffix);

bool OpenMapping(platform::NamedObjects& objects, std::string_view mappingName,
                 std::uint32_t desiredAccess, std::unique_ptr<platform::FileMapping>& mapping,
                 std::unique_ptr<platform::MappedView>& view);

void CloseMWconnView(std::unique_ptr<platform::FileMapping>& mapping,
                     std::unique_ptr<platform::MappedView>& view);

TNetworkType NetworkTypeOf(std::uint8_t networkType);
std::string_view NetworkTypeName(TNetworkType networkType);

// MWconn's mapping and the view of its record, opened together and released
// together, the view before its mapping.
class TMWconnLink {
 public:
  TMWconnLink() = default;
  TMWconnLink(const TMWconnLink&) = delete;
  TMWconnLink& operator=(const TMWconnLink&) = delete;
  ~TMWconnLink() { Close(); }

  // The running test, and only when MWconn runs, the view with the strongest
  // access that can be had. 0 when MWconn does not run or no view opened.
  TAccessLevel Open(platform::NamedObjects& objects, std::string_view instanceSuffix);
  void Close() { CloseMWconnView(Mapping_, View_); }

  // None while nothing is open.
  platform::MappedView* View() const { return View_.get(); }

 private:
  std::unique_ptr<platform::FileMapping> Mapping_;
  std::unique_ptr<platform::MappedView> View_;
};

}  // namespace ostrel
