#include "ModemWatch.h"

#include <libmm-glib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mwconnmm {

namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

template <class T>
GPtr<T> Ref(T* object) {
  return GPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

std::string Text(const gchar* text) {
  return text != nullptr ? text : "";
}

bool Unauthorized(const GError* error) {
  return g_error_matches(error, MM_CORE_ERROR, MM_CORE_ERROR_UNAUTHORIZED);
}

// The modem's number: the last part of its path, as mmcli numbers modems.
std::string ModemNumber(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::optional<double> Level(MMSignal* signal, gdouble (*get)(MMSignal*)) {
  if (signal == nullptr) return std::nullopt;
  const gdouble value = get(signal);
  if (value == MM_SIGNAL_UNKNOWN) return std::nullopt;
  return value;
}

SignalLevels LevelsOf(MMSignal* signal) {
  return {Level(signal, mm_signal_get_rssi),      Level(signal, mm_signal_get_rscp),
          Level(signal, mm_signal_get_rsrp),      Level(signal, mm_signal_get_ecio),
          Level(signal, mm_signal_get_rsrq),      Level(signal, mm_signal_get_snr),
          Level(signal, mm_signal_get_error_rate)};
}

// The modem has no GetCellInfo: ModemManager's own answer for that, or an
// older ModemManager that does not know the method.
bool Unsupported(const GError* error) {
  return g_error_matches(error, MM_CORE_ERROR, MM_CORE_ERROR_UNSUPPORTED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED);
}

// One GetCellInfo entry: texts and numbers by key, whatever the cell type.
ModemCell CellOf(GVariant* entry) {
  ModemCell cell;
  GVariantIter iter;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, entry);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      cell.texts.emplace(key, g_variant_get_string(value, nullptr));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      cell.numbers.emplace(key, g_variant_get_uint32(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
      cell.numbers.emplace(key, g_variant_get_int32(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
      cell.numbers.emplace(key, g_variant_get_double(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      cell.numbers.emplace(key, g_variant_get_boolean(value) ? 1 : 0);
    }
    g_variant_unref(value);
  }
  return cell;
}

}  // namespace

struct ModemWatch::State {
  WatchOptions Options;
  std::function<void()> Changed;
  std::function<void(const std::string&)> Say;
  std::function<void(const std::string&)> Warn;
  GPtr<MMManager> Manager;
  std::vector<std::pair<gpointer, gulong>> ManagerHandlers;

  // The followed modem and what belongs to it alone.
  GPtr<MMObject> Modem;
  std::string ModemPath;
  // The stable name of the modem asked for, once seen: its path changes when
  // it is plugged in again.
  std::string WantedIdentifier;
  GPtr<GCancellable> Calls;  // cancelled when the modem goes
  std::vector<std::pair<GPtr<GObject>, gulong>> ModemHandlers;
  bool SignalSetUp = false, SignalRefusalSaid = false;
  bool LocationAnswered = false, LocationRefusalSaid = false, LocationOffSaid = false;
  // GetCellInfo: not asked again once the modem said it has none; its
  // failures are said once per run, not at every refresh.
  bool CellInfoUnsupported = false, CellInfoFailureSaid = false;
  std::vector<ModemCell> Cells;
  std::chrono::steady_clock::time_point SetUpAt;
  std::string Location;

  ~State() {
    Forget();
    for (const auto& [object, handler] : ManagerHandlers)
      g_signal_handler_disconnect(object, handler);
  }

  bool Wanted(MMObject* object) {
    const std::string path = Text(mm_object_get_path(object));
    MMModem* modem = mm_object_peek_modem(object);
    if (modem == nullptr) return false;
    if (Options.modem.empty()) return true;
    if (!WantedIdentifier.empty())
      return Text(mm_modem_get_device_identifier(modem)) == WantedIdentifier;
    return Options.modem == path || Options.modem == ModemNumber(path);
  }

  // Follows the first wanted modem, by number, when none is followed.
  void Choose() {
    if (Modem) return;
    GList* objects = g_dbus_object_manager_get_objects(G_DBUS_OBJECT_MANAGER(Manager.get()));
    std::vector<MMObject*> wanted;
    for (GList* item = objects; item != nullptr; item = item->next) {
      auto* object = MM_OBJECT(item->data);
      if (Wanted(object)) wanted.push_back(object);
    }
    std::sort(wanted.begin(), wanted.end(), [](MMObject* a, MMObject* b) {
      const std::string na = ModemNumber(Text(mm_object_get_path(a)));
      const std::string nb = ModemNumber(Text(mm_object_get_path(b)));
      return std::make_pair(na.size(), na) < std::make_pair(nb.size(), nb);
    });
    if (!wanted.empty()) Follow(wanted.front());
    g_list_free_full(objects, g_object_unref);
  }

  void Follow(MMObject* object) {
    Modem = Ref(object);
    ModemPath = Text(mm_object_get_path(object));
    MMModem* modem = mm_object_peek_modem(object);
    if (!Options.modem.empty()) WantedIdentifier = Text(mm_modem_get_device_identifier(modem));
    Calls.reset(g_cancellable_new());
    Say("modem: " + ModemPath + " (" + Text(mm_modem_get_manufacturer(modem)) + " " +
        Text(mm_modem_get_model(modem)) + ")");
    Bind();
  }

  // Listens to the interfaces the modem has now; ModemManager adds some
  // only once the modem is enabled.
  void Bind() {
    Unbind();
    const auto listen = [this](gpointer proxy) {
      if (proxy == nullptr) return;
      const gulong handler = g_signal_connect_swapped(
          proxy, "g-properties-changed", G_CALLBACK(+[](State* state) { state->Changed(); }), this);
      ModemHandlers.emplace_back(Ref(G_OBJECT(proxy)), handler);
    };
    listen(mm_object_peek_modem(Modem.get()));
    listen(mm_object_peek_modem_3gpp(Modem.get()));
    listen(mm_object_peek_modem_signal(Modem.get()));
    listen(mm_object_peek_modem_location(Modem.get()));
    if (!SignalSetUp) SetUpSignal();
    RefreshLocation();
  }

  void Unbind() {
    for (const auto& [object, handler] : ModemHandlers) {
      g_signal_handler_disconnect(object.get(), handler);
    }
    ModemHandlers.clear();
  }

  void Forget() {
    Unbind();
    if (Calls) g_cancellable_cancel(Calls.get());
    Calls.reset();
    Modem.reset();
    ModemPath.clear();
    SignalSetUp = SignalRefusalSaid = false;
    LocationAnswered = LocationRefusalSaid = LocationOffSaid = false;
    Location.clear();
    CellInfoUnsupported = false;
    Cells.clear();
    SetUpAt = {};
  }

  // The modem measures its levels only when asked to, at this rate.
  void SetUpSignal() {
    MMModemSignal* signal = mm_object_peek_modem_signal(Modem.get());
    if (signal == nullptr) return;
    SignalSetUp = true;
    mm_modem_signal_setup(
        signal, Options.refreshSeconds, Calls.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* raw = nullptr;
          mm_modem_signal_setup_finish(MM_MODEM_SIGNAL(source), result, &raw);
          const ErrorPtr error(raw);
          if (g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          auto* state = static_cast<State*>(data);
          state->SetUpAt = std::chrono::steady_clock::now();
          if (error) state->SignalRefused(error.get());
          state->Changed();
        },
        this);
  }

  void SignalRefused(const GError* error) {
    if (SignalRefusalSaid) return;
    SignalRefusalSaid = true;
    if (Unauthorized(error)) {
      Warn(
          "ModemManager refused Signal.Setup: the polkit right "
          "org.freedesktop.ModemManager1.Device.Control is missing; the signal comes from the "
          "levels the modem measures without it, else from its SignalQuality percentage; "
          "everything else works");
    } else {
      Warn("Signal.Setup failed (" + Text(error->message) +
           "); the signal comes from the levels the modem measures without it, else from its "
           "SignalQuality percentage");
    }
  }

  void RefreshCells() {
    MMModem* modem = Modem ? mm_object_peek_modem(Modem.get()) : nullptr;
    if (!Options.cellInfo || modem == nullptr || CellInfoUnsupported) return;
    // The raw D-Bus call for the same reason as GetLocation's below: the
    // cell ids stay texts here, parsed into 64-bit numbers later.
    mm_gdbus_modem_call_get_cell_info(
        MM_GDBUS_MODEM(modem), Calls.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* raw = nullptr;
          GVariant* answer = nullptr;
          mm_gdbus_modem_call_get_cell_info_finish(MM_GDBUS_MODEM(source), &answer, result, &raw);
          const ErrorPtr error(raw);
          if (g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          static_cast<State*>(data)->CellsArrived(answer, error.get());
          if (answer != nullptr) g_variant_unref(answer);
        },
        this);
  }

  void CellsArrived(GVariant* answer, const GError* error) {
    std::vector<ModemCell> cells;
    if (answer != nullptr) {
      GVariantIter iter;
      GVariant* entry = nullptr;
      g_variant_iter_init(&iter, answer);
      while ((entry = g_variant_iter_next_value(&iter)) != nullptr) {
        cells.push_back(CellOf(entry));
        g_variant_unref(entry);
      }
    } else if (Unsupported(error)) {
      CellInfoUnsupported = true;
      if (!CellInfoFailureSaid) {
        Warn("the modem gives no cell information (GetCellInfo: " +
             Text(error != nullptr ? error->message : nullptr) +
             "); PCI and channel stay empty and the cell log gets no lines");
      }
      CellInfoFailureSaid = true;
    } else if (!CellInfoFailureSaid) {
      CellInfoFailureSaid = true;
      Warn("GetCellInfo failed (" + Text(error != nullptr ? error->message : nullptr) +
           "); asked again at every refresh");
    }
    if (answer == nullptr && !Cells.empty()) {
      Cells.clear();
      Changed();
    } else if (answer != nullptr) {
      Cells = std::move(cells);
      Changed();
    }
  }

  void RefreshLocation() {
    RefreshCells();
    MMModemLocation* location = Modem ? mm_object_peek_modem_location(Modem.get()) : nullptr;
    if (location == nullptr) {
      LocationAnswered = true;
      return;
    }
    // The raw D-Bus call, not mm_modem_location_get_3gpp(): libmm-glib hands
    // the cell over as MMLocation3gpp, whose cell id and tracking area code
    // are a gulong, 32 bits on 32-bit systems, where 36-bit 5G NR cell ids
    // would be cut. The text "MCC,MNC,LAC,CI,TAC" as ModemManager sends it
    // is parsed here into 64-bit numbers instead (ParseLocation3gpp).
    mm_gdbus_modem_location_call_get_location(
        MM_GDBUS_MODEM_LOCATION(location), Calls.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* raw = nullptr;
          GVariant* answer = nullptr;
          mm_gdbus_modem_location_call_get_location_finish(MM_GDBUS_MODEM_LOCATION(source), &answer,
                                                           result, &raw);
          const ErrorPtr error(raw);
          if (g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          static_cast<State*>(data)->LocationArrived(answer, error.get());
          if (answer != nullptr) g_variant_unref(answer);
        },
        this);
  }

  void LocationArrived(GVariant* answer, const GError* error) {
    LocationAnswered = true;
    std::string text;
    if (answer != nullptr) {
      GVariantIter iter;
      guint32 source = 0;
      GVariant* item = nullptr;
      g_variant_iter_init(&iter, answer);
      while (g_variant_iter_next(&iter, "{uv}", &source, &item)) {
        if (source == MM_MODEM_LOCATION_SOURCE_3GPP_LAC_CI &&
            g_variant_is_of_type(item, G_VARIANT_TYPE_STRING)) {
          text = g_variant_get_string(item, nullptr);
        }
        g_variant_unref(item);
      }
    } else if (!LocationRefusalSaid) {
      LocationRefusalSaid = true;
      if (Unauthorized(error)) {
        Warn(
            "ModemManager refused Location.GetLocation: the polkit right "
            "org.freedesktop.ModemManager1.Location is missing; LAC and CID stay empty, "
            "signal, network type and operator work");
      } else {
        Warn("Location.GetLocation failed (" + Text(error != nullptr ? error->message : nullptr) +
             "); LAC and CID stay empty");
      }
    }
    MMModemLocation* location = mm_object_peek_modem_location(Modem.get());
    if (answer != nullptr && location != nullptr && !LocationOffSaid &&
        (mm_modem_location_get_enabled(location) & MM_MODEM_LOCATION_SOURCE_3GPP_LAC_CI) == 0) {
      LocationOffSaid = true;
      Warn("the modem's 3GPP location is off (mmcli -m " + ModemNumber(ModemPath) +
           " --location-enable-3gpp turns it on); LAC and CID stay empty");
    }
    if (text != Location) {
      Location = text;
      Changed();
    }
  }

  ModemReading Read() const {
    ModemReading reading;
    MMModem* modem = mm_object_peek_modem(Modem.get());
    if (modem != nullptr) {
      reading.accessTechnologies = mm_modem_get_access_technologies(modem);
      gboolean recent = FALSE;
      reading.signalQuality = mm_modem_get_signal_quality(modem, &recent);
      reading.state = mm_modem_get_state(modem);
    }
    if (MMModem3gpp* modem3gpp = mm_object_peek_modem_3gpp(Modem.get())) {
      reading.operatorName = Text(mm_modem_3gpp_get_operator_name(modem3gpp));
      reading.operatorCode = Text(mm_modem_3gpp_get_operator_code(modem3gpp));
    }
    if (MMModemSignal* signal = mm_object_peek_modem_signal(Modem.get())) {
      reading.gsm = LevelsOf(mm_modem_signal_peek_gsm(signal));
      reading.umts = LevelsOf(mm_modem_signal_peek_umts(signal));
      reading.lte = LevelsOf(mm_modem_signal_peek_lte(signal));
      reading.nr = LevelsOf(mm_modem_signal_peek_nr5g(signal));
    }
    reading.location3gpp = Location;
    reading.cells = Cells;
    return reading;
  }
};

ModemWatch::ModemWatch(WatchOptions options, std::function<void()> changed,
                       std::function<void(const std::string&)> say,
                       std::function<void(const std::string&)> warn)
    : State_(std::make_unique<State>()) {
  State& state = *State_;
  state.Options = std::move(options);
  state.Changed = std::move(changed);
  state.Say = std::move(say);
  state.Warn = std::move(warn);
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw);
  ErrorPtr error(raw);
  if (bus == nullptr) {
    throw std::runtime_error("cannot reach the system bus: " + Text(error->message));
  }
  const GPtr<GDBusConnection> connection(bus);
  // Not started on demand: the tool waits for ModemManager instead.
  state.Manager.reset(mm_manager_new_sync(bus, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START,
                                          nullptr, &raw));
  error.reset(raw);
  if (!state.Manager) {
    throw std::runtime_error("cannot follow ModemManager: " + Text(error->message));
  }
  const auto on = [&state](const char* name, GCallback callback) {
    state.ManagerHandlers.emplace_back(
        state.Manager.get(), g_signal_connect_swapped(state.Manager.get(), name, callback, &state));
  };
  // A modem that goes, ModemManager ending and starting again: objects
  // removed and added.
  on("object-added", G_CALLBACK(+[](State* s) {
       s->Choose();
       s->Changed();
     }));
  on("object-removed", G_CALLBACK(+[](State* s, GDBusObject* object) {
       if (s->Modem && G_OBJECT(object) == G_OBJECT(s->Modem.get())) {
         s->Say("modem gone: " + s->ModemPath);
         s->Forget();
         s->Choose();
         s->Changed();
       }
     }));
  const auto interfacesChanged = G_CALLBACK(+[](State* s, GDBusObject* object) {
    if (s->Modem && G_OBJECT(object) == G_OBJECT(s->Modem.get())) {
      s->Bind();
      s->Changed();
    } else {
      s->Choose();
    }
  });
  on("interface-added", interfacesChanged);
  on("interface-removed", interfacesChanged);
  // ModemManager itself coming and going: its name gets or loses an owner.
  on("notify::name-owner", G_CALLBACK(+[](State* s) {
       s->Choose();
       s->Changed();
     }));
  state.Choose();
  // Without ModemManager there is no modem to wait for yet; the tool says
  // what it waits for.
  if (!state.Modem && ModemManagerPresent()) {
    state.Say(state.Options.modem.empty() ? "no modem yet"
                                          : "modem " + state.Options.modem + " is not there yet");
  }
}

ModemWatch::~ModemWatch() = default;

bool ModemWatch::ModemManagerPresent() const {
  gchar* owner = g_dbus_object_manager_client_get_name_owner(
      G_DBUS_OBJECT_MANAGER_CLIENT(State_->Manager.get()));
  const bool present = owner != nullptr;
  g_free(owner);
  return present;
}

std::optional<ModemReading> ModemWatch::Reading() const {
  if (!State_->Modem) return std::nullopt;
  return State_->Read();
}

void ModemWatch::RefreshLocation() {
  if (State_->Modem) State_->RefreshLocation();
}

bool ModemWatch::Settled() const {
  const State& state = *State_;
  if (!state.Modem) return true;
  const bool signalDone = !state.SignalSetUp || state.SetUpAt.time_since_epoch().count() != 0;
  return signalDone && state.LocationAnswered &&
         std::chrono::steady_clock::now() - state.SetUpAt >=
             std::chrono::seconds(state.Options.refreshSeconds);
}

}  // namespace mwconnmm
