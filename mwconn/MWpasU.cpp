#include "mwconn/MWpasU.h"

#include "common/Text.h"

namespace ostrel {

bool TMWconnRecord::Read(platform::MappedView& view) {
  // Into a copy first: the bytes of a failed read are never taken, not even
  // in part.
  TFields fields;
  if (!view.Read(kFieldsOffset, fields)) {
    Fields_ = {};
    return false;
  }
  Fields_ = fields;
  return true;
}

std::string TMWconnRecord::Text(std::size_t offset, std::size_t width) const {
  return FixedWidthText(&Fields_[offset - kFieldsOffset], width);
}

std::uint8_t TMWconnRecord::NetworkType() const {
  return Byte(kNetworkTypeOffset);
}

std::int16_t TMWconnRecord::SignalStrength() const {
  const auto low = Byte(kSignalStrengthOffset);
  const auto high = Byte(kSignalStrengthOffset + 1);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::string TMWconnRecord::NetworkName() const {
  return Text(kNetworkNameOffset, kNetworkNameWidth);
}

std::string TMWconnRecord::PLMN() const {
  return Text(kPLMNOffset, kPLMNWidth);
}

std::string TMWconnRecord::LAC() const {
  return Text(kLACOffset, kLACWidth);
}

std::string TMWconnRecord::CID() const {
  return Text(kCIDOffset, kCIDWidth);
}

bool MWconnRunning(platform::NamedObjects& objects, std::string_view instanceSuffix) {
  std::string name(MWconnSemaphoreName);
  name += instanceSuffix;
  // Only whether it can be opened counts; the handle is closed again at once.
  return objects.OpenSemaphoreObject(name, platform::kSemaphoreAllAccess, true) != nullptr;
}

TAccessLevel OpenMWconnView(platform::NamedObjects& objects,
                            std::unique_ptr<platform::FileMapping>& mapping,
                            std::unique_ptr<platform::MappedView>& view,
                            std::string_view instanceSuffix) {
  for (const std::string_view baseName : MWconnMappingNames) {
    std::string name(baseName);
    name += instanceSuffix;
    for (const TMWconnAccessMode& mode : MWconnAccessModes) {
      if (OpenMapping(objects, name, mode.DesiredAccess, mapping, view)) return mode.Level;
    }
  }
  return 0;
}

bool OpenMapping(platform::NamedObjects& objects, std::string_view mappingName,
                 std::uint32_t desiredAccess, std::unique_ptr<platform::FileMapping>& mapping,
                 std::unique_ptr<platform::MappedView>& view) {
  view.reset();
  mapping = objects.OpenFileMappingObject(mappingName, desiredAccess, false);
  if (!mapping) return false;
  view = mapping->MapView(desiredAccess, TMWconnRecord::kViewSize);
  if (view) return true;
  // The mapping may grant the access and still refuse a view of it (too small,
  // or the protection does not allow it): a failed attempt leaves nothing open.
  mapping.reset();
  return false;
}

void CloseMWconnView(std::unique_ptr<platform::FileMapping>& mapping,
                     std::unique_ptr<platform::MappedView>& view) {
  view.reset();  // unmapped before its mapping is closed
  mapping.reset();
}

TAccessLevel TMWconnLink::Open(platform::NamedObjects& objects, std::string_view instanceSuffix) {
  if (!MWconnRunning(objects, instanceSuffix)) return 0;
  return OpenMWconnView(objects, Mapping_, View_, instanceSuffix);
}

TNetworkType NetworkTypeOf(std::uint8_t networkType) {
  switch (networkType) {
    case 1:
      return TNetworkType::GPRS;
    case 2:
      return TNetworkType::UMTS;
    default:
      return TNetworkType::Other;
  }
}

std::string_view NetworkTypeName(TNetworkType networkType) {
  switch (networkType) {
    case TNetworkType::GPRS:
      return "GPRS";
    case TNetworkType::UMTS:
      return "UMTS";
    case TNetworkType::Other:
      break;
  }
  return "unknown";
}

}  // namespace ostrel
