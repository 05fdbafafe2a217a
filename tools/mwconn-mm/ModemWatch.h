#pragma once

// The modem as ModemManager reports it over D-Bus: which modem is followed,
// its current values, and the calls that keep them coming (Signal.Setup and
// Location.GetLocation). Runs on the GLib main loop of the thread that made
// it; the callbacks come from that loop.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "RadioMapping.h"

namespace mwconnmm {

struct WatchOptions {
  // Empty: the first modem. Else the number ModemManager gives it (the end
  // of its path, as mmcli -m takes it) or its whole D-Bus path.
  std::string modem;
  unsigned refreshSeconds = 1;
  // Ask for Modem.GetCellInfo at every refresh (the serving cell's PCI and
  // channel, the neighbour cells); a modem without it is said once.
  bool cellInfo = false;
};

class ModemWatch {
 public:
  // `changed`: a value may have changed, or the modem or ModemManager came
  // or went. `say`: a
  // line for the user about the modem; `warn`: one about a refused or failed
  // call, once per modem. Connects to the
  // system bus (DBUS_SYSTEM_BUS_ADDRESS names another); throws
  // std::runtime_error when that fails.
  ModemWatch(WatchOptions options, std::function<void()> changed,
             std::function<void(const std::string&)> say,
             std::function<void(const std::string&)> warn);
  ~ModemWatch();
  ModemWatch(const ModemWatch&) = delete;
  ModemWatch& operator=(const ModemWatch&) = delete;

  // Whether ModemManager is on the bus now (its name has an owner). Its
  // coming and going is a change too.
  bool ModemManagerPresent() const;

  // The followed modem's values; none while there is no modem.
  std::optional<ModemReading> Reading() const;

  // Asks for the 3GPP location (and the cells) again; `changed` follows the
  // answer.
  void RefreshLocation();

  // True once the values are as complete as they will get: no modem, or
  // Signal.Setup and the first location answered at least a refresh period
  // ago, so that the modem's first levels had time to arrive.
  bool Settled() const;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

}  // namespace mwconnmm
