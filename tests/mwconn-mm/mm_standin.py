"""A stand-in ModemManager on a private D-Bus, for testing its clients.

The bus is a dbus-daemon of our own; python-dbusmock serves the objects
through its generic object API. The interfaces, their properties and their
types are read from ModemManager's own interface descriptions (Debian's
modemmanager-dev), so that every property a client asks for is there with
the type ModemManager gives it; the tests set the values that matter.
"""

import os
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import dbus

INTERFACES = os.environ.get("MM_INTERFACES_DIR", "/usr/share/dbus-1/interfaces")
SERVICE = "org.freedesktop.ModemManager1"
MANAGER = "/org/freedesktop/ModemManager1"
MODEM = SERVICE + ".Modem"
MODEM_3GPP = MODEM + ".Modem3gpp"
SIGNAL = MODEM + ".Signal"
LOCATION = MODEM + ".Location"
MOCK = "org.freedesktop.DBus.Mock"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
UNAUTHORIZED = SERVICE + ".Error.Core.Unauthorized"
UNSUPPORTED = SERVICE + ".Error.Core.Unsupported"

# ModemManager's numbers for the values the tests use.
ACCESS = {"gsm": 1 << 1, "gprs": 1 << 3, "edge": 1 << 4, "umts": 1 << 5, "hspa": 1 << 8,
          "lte": 1 << 14, "5gnr": 1 << 15}
STATE_REGISTERED = 8
STATE_CONNECTED = 11
LOCATION_3GPP = 1 << 0
CELL_TYPE = {"gsm": 2, "umts": 3, "lte": 5, "5gnr": 6}

# The D-Bus types of GetCellInfo's keys, as ModemManager sends them.
CELL_KEY_TYPES = {"cell-type": "UInt32", "serving": "Boolean", "operator-id": "String",
                  "lac": "String", "tac": "String", "ci": "String", "physical-ci": "String",
                  "arfcn": "UInt32", "uarfcn": "UInt32", "earfcn": "UInt32", "nrarfcn": "UInt32",
                  "psc": "UInt32", "rx-level": "UInt32", "timing-advance": "UInt32",
                  "rscp": "Double", "ecio": "Double", "rsrp": "Double", "rsrq": "Double",
                  "sinr": "Double"}


def cell_info_code(cells):
    """The mock's code for GetCellInfo: `cells` as a list of dictionaries with
    a "type" ("gsm", "umts", "lte", "5gnr") and the keys above."""
    entries = []
    for cell in cells:
        values = {"cell-type": CELL_TYPE[cell["type"]],
                  **{k: v for k, v in cell.items() if k != "type"}}
        items = ", ".join(f"{k!r}: dbus.{CELL_KEY_TYPES[k]}({v!r}, variant_level=1)"
                          for k, v in values.items())
        entries.append(f"dbus.Dictionary({{{items}}}, signature='sv')")
    return f"ret = dbus.Array([{', '.join(entries)}], signature='a{{sv}}')"


def interface_properties(interface):
    """Name -> D-Bus type of each property, from the interface's description."""
    tree = ElementTree.parse(os.path.join(INTERFACES, interface + ".xml"))
    node = tree.find(f"./interface[@name='{interface}']")
    return {p.get("name"): p.get("type") for p in node.findall("property")}


def split_types(signature):
    """The complete types of a signature, in order."""
    types, depth, start = [], 0, 0
    for i, c in enumerate(signature):
        if c in "({":
            depth += 1
        elif c in ")}":
            depth -= 1
        if depth == 0 and c != "a":
            types.append(signature[start:i + 1])
            start = i + 1
    return types


def empty_value(signature):
    """A value of that D-Bus type: zero, false, empty."""
    basic = {"y": dbus.Byte, "b": dbus.Boolean, "n": dbus.Int16, "q": dbus.UInt16, "i": dbus.Int32,
             "u": dbus.UInt32, "x": dbus.Int64, "t": dbus.UInt64, "d": dbus.Double}
    if signature in basic:
        return basic[signature](0)
    if signature == "s":
        return dbus.String("")
    if signature == "o":
        return dbus.ObjectPath("/")
    if signature.startswith("a{"):
        return dbus.Dictionary({}, signature=signature[2:-1])
    if signature.startswith("a"):
        return dbus.Array([], signature=signature[1:])
    if signature.startswith("("):
        return dbus.Struct([empty_value(t) for t in split_types(signature[1:-1])],
                           signature=signature[1:-1])
    raise ValueError(f"no empty value for {signature}")


def typed(interface, name, value):
    """A test's plain value with the type the interface gives the property."""
    signature = interface_properties(interface)[name]
    if signature == "a{sv}":
        return dbus.Dictionary({k: dbus.Double(v) if isinstance(v, float) else v
                                for k, v in value.items()}, signature="sv")
    if signature == "(ub)":
        return dbus.Struct((dbus.UInt32(value[0]), dbus.Boolean(value[1])), signature="ub")
    if signature == "s":
        return dbus.String(value)
    if signature == "u":
        return dbus.UInt32(value)
    if signature == "i":
        return dbus.Int32(value)
    if signature == "b":
        return dbus.Boolean(value)
    if signature == "o":
        return dbus.ObjectPath(value)
    if signature == "as":
        return dbus.Array(value, signature="s")
    raise ValueError(f"{interface}.{name}: give a D-Bus value for type {signature}")


class Bus:
    """A private message bus, removed with its folder on close."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="mm-standin-")
        self.address = f"unix:path={self.folder}/bus"
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", self.address,
             "--print-address"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.daemon.stdout.readline()  # printed once it listens
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    def connect(self):
        return dbus.bus.BusConnection(self.address)

    def close(self):
        self.daemon.terminate()
        self.daemon.wait()
        self.daemon.stdout.close()
        subprocess.run(["rm", "-rf", self.folder], check=False)


class ModemManager:
    """The manager object with its ObjectManager, and modems added and removed
    on request, each with its Modem, Modem3gpp, Signal and Location."""

    def __init__(self, bus, python="/usr/bin/python3"):
        self.bus = bus
        self.process = subprocess.Popen(
            [python, "-m", "dbusmock", "--system", "--is-object-manager", SERVICE, MANAGER, SERVICE],
            env=bus.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.connection = bus.connect()
        deadline = time.monotonic() + 30
        while not self.connection.name_has_owner(SERVICE):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the stand-in ModemManager did not start")
            time.sleep(0.05)
        self.manager = self._mock(MANAGER)
        self.manager.AddProperty(SERVICE, "Version", dbus.String("1.20.4"))
        self.modems = {}

    def _mock(self, path):
        return dbus.Interface(self.connection.get_object(SERVICE, path), MOCK)

    def _interfaces(self, path):
        return self.connection.get_object(SERVICE, MANAGER).GetManagedObjects(
            dbus_interface=OBJECT_MANAGER)[path]

    def add_modem(self, number, *, identifier="0123456789abcdef", access="umts", quality=70,
                  operator=("26201", "Telekom.de"), location="262,01,84CD,D30156,0",
                  signal=None, refuse=(), cells=None, state=STATE_REGISTERED):
        """A registered modem at /org/freedesktop/ModemManager1/Modem/<number>.
        `signal`: Signal property -> {"rssi": -70.0, ...}; `refuse`: methods
        that answer as ModemManager does when polkit denies the right;
        `cells`: GetCellInfo's cells (see set_cells), "unsupported" for a
        modem without it."""
        path = f"{MANAGER}/Modem/{number}"
        values = {
            MODEM: {"Manufacturer": "Stand-in", "Model": "MM-1", "Revision": "1.0",
                    "DeviceIdentifier": identifier, "EquipmentIdentifier": "490154203237518",
                    "Device": f"/sys/devices/standin/{identifier}", "Drivers": ["qmi_wwan"],
                    "Plugin": "generic", "PrimaryPort": "cdc-wdm0", "State": state,
                    "AccessTechnologies": ACCESS[access], "SignalQuality": (quality, True),
                    "Sim": "/", "PowerState": 3, "MaxBearers": 1, "MaxActiveBearers": 1},
            MODEM_3GPP: {"Imei": "490154203237518", "RegistrationState": 1,
                         "OperatorCode": operator[0], "OperatorName": operator[1]},
            SIGNAL: {"Rate": 0, **(signal or {})},
            LOCATION: {"Capabilities": LOCATION_3GPP, "Enabled": LOCATION_3GPP},
        }
        props = {}
        for interface, given in values.items():
            props[interface] = {name: empty_value(signature)
                                for name, signature in interface_properties(interface).items()}
            props[interface].update({name: typed(interface, name, v) for name, v in given.items()})
        self.manager.AddObject(path, MODEM, props[MODEM], [])
        modem = self._mock(path)
        for interface in (MODEM_3GPP, SIGNAL, LOCATION):
            modem.AddProperties(interface, props[interface])
        self.modems[path] = {"refuse": set(refuse)}
        modem.AddMethod(MODEM, "Enable", "b", "", "")
        self._method(path, SIGNAL, "Setup", "u", "",
                     "self.Set('%s', 'Rate', dbus.UInt32(args[0]))" % SIGNAL)
        self.set_location(path, location)
        self.set_cells(path, cells or [])
        self.manager.EmitSignal(OBJECT_MANAGER, "InterfacesAdded", "oa{sa{sv}}",
                                [dbus.ObjectPath(path), self._interfaces(path)])
        return path

    def _method(self, path, interface, name, in_sig, out_sig, code):
        if name in self.modems[path]["refuse"]:
            code = ("raise dbus.exceptions.DBusException('PolicyKit authorization failed: "
                    f"not authorized', name='{UNAUTHORIZED}')")
        self._mock(path).AddMethod(interface, name, in_sig, out_sig, code)

    def set_location(self, path, location):
        """The 3GPP location that GetLocation answers with from now on; None:
        no 3GPP entry (the source is off)."""
        entries = "" if location is None else \
            f"dbus.UInt32({LOCATION_3GPP}): dbus.String({location!r}, variant_level=1)"
        self._method(path, LOCATION, "GetLocation", "", "a{uv}",
                     f"ret = dbus.Dictionary({{{entries}}}, signature='uv')")

    def set_cells(self, path, cells):
        """What GetCellInfo answers from now on: a list of cells (see
        cell_info_code), or "unsupported" for ModemManager's answer of a modem
        that cannot list its cells."""
        code = (f"raise dbus.exceptions.DBusException('Cell info retrieval not supported', "
                f"name='{UNSUPPORTED}')" if cells == "unsupported" else cell_info_code(cells))
        self._method(path, MODEM, "GetCellInfo", "", "aa{sv}", code)

    def update(self, path, interface, **values):
        """Changes properties, each change announced with PropertiesChanged.
        Through Properties.Set, one property at a time: the mock's own
        UpdateProperties cannot announce dictionaries and structures."""
        properties = dbus.Interface(self.connection.get_object(SERVICE, path),
                                    "org.freedesktop.DBus.Properties")
        for name, value in values.items():
            properties.Set(interface, name, typed(interface, name, value))

    def calls(self, path, method):
        return self._mock(path).GetMethodCalls(method)

    def remove_modem(self, path):
        interfaces = list(self._interfaces(path).keys())
        self.manager.RemoveObject(path)
        self.manager.EmitSignal(OBJECT_MANAGER, "InterfacesRemoved", "oas",
                                [dbus.ObjectPath(path), dbus.Array(interfaces, signature="s")])
        del self.modems[path]

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.connection.close()
