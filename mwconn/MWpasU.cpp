#include "mwconn/MWpasU.h"

#include "common/Text.h"

namespace ostrel {

namespace {

// MWconn rewrites its record while we read it: a volatile read takes the byte
// as it is in shared memory now, never one the compiler kept or merged.
std::uint8_t SharedByte(const std::uint8_t* view, std::size_t offset) {
  return *static_cast<const volatile std::uint8_t*>(view + offset);
}

// The field is copied once, byte by byte, so that finding its end and taking
// its characters look at the same bytes.
std::string SharedText(const std::uint8_t* view, std::size_t offset, std::size_t width) {
  std::array<std::uint8_t, TMWconnRecord::kNetworkNameWidth> copy{};
  for (std::size_t i = 0; i < width; ++i) copy[i] = SharedByte(view, offset + i);
  return FixedWidthText(copy.data(), width);
}

static_assert(TMWconnRecord::kPLMNWidth <= TMWconnRecord::kNetworkNameWidth &&
              TMWconnRecord::kLACWidth <= TMWconnRecord::kNetworkNameWidth &&
              TMWconnRecord::kCIDWidth <= TMWconnRecord::kNetworkNameWidth);

}  // namespace

std::uint8_t TMWconnRecord::NetworkType() const {
  return SharedByte(View_, kNetworkTypeOffset);
}

std::int16_t TMWconnRecord::SignalStrength() const {
  const auto low = SharedByte(View_, kSignalStrengthOffset);
  const auto high = SharedByte(View_, kSignalStrengthOffset + 1);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::string TMWconnRecord::NetworkName() const {
  return SharedText(View_, kNetworkNameOffset, kNetworkNameWidth);
}

std::string TMWconnRecord::PLMN() const {
  return SharedText(View_, kPLMNOffset, kPLMNWidth);
}

std::string TMWconnRecord::LAC() const {
  return SharedText(View_, kLACOffset, kLACWidth);
}

std::string TMWconnRecord::CID() const {
  return SharedText(View_, kCIDOffset, kCIDWidth);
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
