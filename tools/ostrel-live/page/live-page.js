// ostrel-live's page: ostrel-map's page (map-page.js) fed from the record
// stream. The records come as server-sent events (see EventText.h); they are
// kept here as plain columns and handed to the map page as one block each
// time it draws, so that the drawing code is the same for both tools. The
// panel shows the status the server sends once a second.
'use strict';

function ostrelLive(info) {
  var HAS_SIGNAL = 0x80;
  var root = document.documentElement;
  var live = {
    generation: 0, last: 0,  // the stream position held: generation, sequence number
    records: 0,              // every record of the log, with or without a position
    lat: [], lon: [], signal: [], cls: [], time: [], line: [],
    runs: [], cells: [], run: -1, cell: -2, cellNames: {},
    following: true, source: null, pending: false, status: null, resets: 0
  };
  ostrel.live = live;  // for scripts run on the page, its tests among them
  var markers = null;  // where the cell changed

  function reset() {
    ['lat', 'lon', 'signal', 'cls', 'time', 'line', 'runs', 'cells'].forEach(function (k) {
      live[k] = [];
    });
    live.records = 0; live.run = -1; live.cell = -2; live.cellNames = {};
    if (markers) markers.clearLayers();
  }

  function cellChange(index, cell) {
    if (cell < 0) { live.cells.push([index]); return; }
    var parts = live.cellNames[cell].split('/');
    live.cells.push([index, parts[0], parts[1], parts.slice(2).join('/')]);
  }

  function take(data) {
    if (data.reset || data.g !== live.generation) {
      reset();
      ++live.resets;
      root.setAttribute('data-live-resets', String(live.resets));
    }
    live.generation = data.g;
    Object.keys(data.cells).forEach(function (k) { live.cellNames[k] = data.cells[k]; });
    data.r.forEach(function (r) {
      live.last = r[0];
      ++live.records;
      if (r[1] === null) return;  // no position: counted, not drawn
      var index = live.lat.length;
      live.lat.push(r[1]); live.lon.push(r[2]);
      live.signal.push(r[3] === null ? 0 : r[3]);
      live.cls.push(r[4] | (r[3] === null ? 0 : HAS_SIGNAL));
      live.time.push(r[5]); live.line.push(r[6]);
      if (r[7] !== live.run) { live.runs.push([index, 0]); live.run = r[7]; }
      if (r[8] !== live.cell) {
        if (live.cell >= 0 && r[8] >= 0 && markers) {
          var text = 'Cell changed: ' + live.cellNames[live.cell] + ' \u2192 ' +
                     live.cellNames[r[8]];
          L.circleMarker([r[1] / 1e7, r[2] / 1e7], {radius: 9, color: '#0d47a1', weight: 3,
                                                    fill: false})
              .bindPopup(function () {
                var p = document.createElement('div');
                p.textContent = text;
                return p;
              }).addTo(markers);
        }
        cellChange(index, r[8]);
        live.cell = r[8];
      }
    });
    root.setAttribute('data-live-records', String(live.records));
    root.setAttribute('data-live-generation', String(live.generation));
    if (!live.pending) {
      live.pending = true;
      setTimeout(draw, 50);
    }
  }

  // The map page takes the records as one block of typed arrays.
  function draw() {
    live.pending = false;
    var n = live.lat.length;
    ostrel.blocks = [{
      n: n, lat: Int32Array.from(live.lat), lon: Int32Array.from(live.lon),
      signal: Int16Array.from(live.signal), class: Uint8Array.from(live.cls),
      time: Uint32Array.from(live.time), line: Uint32Array.from(live.line),
      runs: live.runs, cells: live.cells
    }];
    ostrel.count = n;
    ostrel.reload();
    if (live.following && n > 0) {
      var at = [live.lat[n - 1] / 1e7, live.lon[n - 1] / 1e7];
      if (ostrel.map.getZoom() < 13) {
        ostrel.map.setView(at, 16);
      } else {
        ostrel.map.panTo(at, {animate: false});
      }
    }
    root.setAttribute('data-live-drawn-line', String(n ? live.line[n - 1] : 0));
  }

  // The panel: large, for a glance from the passenger seat.
  var panel = document.getElementById('live-panel');
  function field(label, big) {
    var box = document.createElement('div');
    box.className = 'field' + (big ? ' big' : '');
    var name = document.createElement('span');
    name.className = 'label';
    name.textContent = label;
    var value = document.createElement('span');
    value.className = 'value';
    box.appendChild(name);
    box.appendChild(value);
    panel.appendChild(box);
    return value;
  }
  var fields = {
    signal: field('Signal', true), tech: field('Technology'), cell: field('PLMN/LAC/CID'),
    fix: field('Last fix'), radio: field('Last radio value'), speed: field('Speed'),
    counts: field('Records')
  };
  var badges = document.createElement('div');
  badges.id = 'live-badges';
  panel.appendChild(badges);

  function age(seconds) {
    return seconds === null ? 'none yet' : Math.round(seconds) + ' s ago';
  }

  function showStatus(s) {
    live.status = s;
    var cls = s.class === undefined ? null : ostrel.classes[s.class];
    if (!cls) {
      fields.signal.textContent = '\u2013';
      fields.signal.parentNode.style.background = '';
    } else if (cls.name === 'unknown') {
      fields.signal.textContent = 'no radio values';
      fields.signal.parentNode.style.background = '';
    } else {
      fields.signal.textContent = (s.signal === null ? 'none' : s.signal + ' dBm') + ' \u00b7 ' +
                                  cls.label;
      fields.signal.parentNode.style.background = cls.colour;
    }
    fields.tech.textContent = (s.technology || '\u2013') + (s.network ? ' ' + s.network : '');
    fields.cell.textContent = s.cell || '\u2013';
    fields.fix.textContent = age(s.fixAge);
    fields.radio.textContent = age(s.radioAge);
    fields.speed.textContent = s.speed === null ? '\u2013' : Math.round(s.speed) + ' km/h';
    fields.counts.textContent = s.records + ' (cell changes ' + s.cellChanges + ', dead spots ' +
                                s.deadSpots + ')';
    var alarms = [];
    if (!s.exists) alarms.push(['stale', 'STALE: the log is not there']);
    else if (s.notWriting) alarms.push(['stale', 'STALE: Ostrel is not writing']);
    if (s.noFix) alarms.push(['stale', 'STALE: no fix for ' + s.stale + ' s']);
    if (s.radioFrozen) alarms.push(['stale', 'STALE: radio values frozen while moving']);
    if (s.inDeadSpot) alarms.push(['dead', 'DEAD SPOT']);
    badges.textContent = '';
    alarms.forEach(function (a) {
      var b = document.createElement('span');
      b.className = 'badge ' + a[0];
      b.textContent = a[1];
      badges.appendChild(b);
    });
    var stale = alarms.some(function (a) { return a[0] === 'stale'; });
    root.setAttribute('data-stale', stale ? '1' : '0');
    root.setAttribute('data-status-records', String(s.records));
  }

  function connected(state) {
    root.setAttribute('data-live-connection', state);
    panel.classList.toggle('lost', state !== 'open');
  }

  // Opens the stream from the position held: a browser's own reconnect
  // sends it as Last-Event-ID, a new stream (after the old one gave up, or
  // when asked) in the query.
  live.connect = function () {
    if (live.source) live.source.close();
    var url = 'events' + (live.generation ? '?since=' + live.generation + ':' + live.last : '');
    var source = new EventSource(url);
    live.source = source;
    source.addEventListener('open', function () { connected('open'); });
    source.addEventListener('records', function (e) { take(JSON.parse(e.data)); });
    source.addEventListener('status', function (e) { showStatus(JSON.parse(e.data)); });
    source.addEventListener('error', function () {
      connected('lost');
      // Given up (the server refused or went away): a new try in a while.
      if (source.readyState === EventSource.CLOSED && live.source === source) {
        setTimeout(live.connect, 3000);
      }
    });
  };

  ostrelDone(info);
  markers = L.layerGroup().addTo(ostrel.map);
  // Following the car, until the map is moved by hand or the button says so.
  var Follow = L.Control.extend({
    options: {position: 'topleft'},
    onAdd: function () {
      var button = L.DomUtil.create('button', 'live-follow leaflet-bar');
      button.type = 'button';
      function label() {
        button.textContent = live.following ? 'Stop following' : 'Follow the car';
        root.setAttribute('data-following', live.following ? '1' : '0');
      }
      L.DomEvent.disableClickPropagation(button);
      button.addEventListener('click', function () {
        live.following = !live.following;
        label();
        if (live.following) draw();
      });
      ostrel.map.on('dragstart', function () { live.following = false; label(); });
      label();
      return button;
    }
  });
  new Follow().addTo(ostrel.map);
  connected('connecting');
  live.connect();
}
