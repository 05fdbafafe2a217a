// The page of ostrel-map's HTML output. The writer streams the records as
// blocks of columns (base64 of little-endian typed arrays, the byte order of
// every browser's typed arrays in practice), each a script element of its
// own, and ends with ostrelDone(). ostrel-live's page feeds the same code
// from its record stream instead: it sets the blocks (typed arrays there)
// and calls ostrel.reload() as records come. Nothing holds an object per record: the
// map is one canvas, drawn again after each move from the columns, with the
// points thinned per pixel so that the time to draw follows the window's
// size, not the log's.
'use strict';

var ostrel = {
  classes: [],  // {name, label, colour, range}, in the writer's order
  files: [],    // input names as given
  blocks: [],
  count: 0,
  map: null     // Leaflet's map, once drawn
};

function ostrelClasses(classes) {
  ostrel.classes = classes;
}

function ostrelFile(index, name) {
  ostrel.files[index] = name;
}

function ostrelBlock(block) {
  ostrel.blocks.push(block);
  ostrel.count += block.n;
}

(function () {
  // Classes by their index; must follow SignalClass's order.
  var EXCELLENT = 0, DEAD = 4, NO_SERVICE = 5, UNKNOWN = 6;
  // How bad a class is, for keeping the worst of the records on one spot.
  var SEVERITY = [1, 2, 3, 4, 5, 6, 0];
  var HAS_SIGNAL = 0x80;

  function bytes(text) {
    var binary = atob(text);
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
    return out.buffer;
  }

  // The blocks joined into one typed array per column.
  function join(Type, key, n) {
    var all = new Type(n), at = 0;
    ostrel.blocks.forEach(function (b) {
      var part = typeof b[key] === 'string' ? new Type(bytes(b[key])) : b[key];
      all.set(part, at);
      at += part.length;
    });
    return all;
  }

  function duration(seconds) {
    if (seconds < 60) return seconds + ' s';
    var m = Math.floor(seconds / 60), s = seconds % 60;
    if (m < 60) return m + ' min' + (s ? ' ' + s + ' s' : '');
    var h = Math.floor(m / 60);
    return h + ' h' + (m % 60 ? ' ' + (m % 60) + ' min' : '');
  }

  function distance(metres) {
    return metres < 1000 ? Math.round(metres) + ' m' : (metres / 1000).toFixed(2) + ' km';
  }

  // 0 is a record whose log line had no date.
  function isoTime(seconds) {
    if (seconds === 0) return 'unknown';
    return new Date(seconds * 1000).toISOString().replace('.000Z', 'Z');
  }

  function haversine(lat1, lon1, lat2, lon2) {
    var r = Math.PI / 180;
    var a = Math.sin((lat2 - lat1) * r / 2), b = Math.sin((lon2 - lon1) * r / 2);
    var h = a * a + Math.cos(lat1 * r) * Math.cos(lat2 * r) * b * b;
    return 2 * 6371008.8 * Math.asin(Math.min(1, Math.sqrt(h)));
  }

  // Each cell its own colour: hues a golden angle apart, so that cells met
  // one after the other differ.
  function cellColour(id) {
    if (id < 0) return '#4575b4';
    return 'hsl(' + Math.round((id * 137.508) % 360) + ',75%,' + (id % 2 ? 42 : 58) + '%)';
  }

  window.ostrelDone = function (info) {
    var n, lat, lon, signal, cls, time, line, runStart, runFile, cellKeys, cellOf, runOf;
    var wx, wy, south, north, west, east, joinsNext, spotAt, spotKind, spotSeconds, spotMetres;
    var radioChanges;
    // The columns and what follows from them, from the blocks as they are
    // now: once for ostrel-map's page, again after new records on the live one.
    function load() {
    n = ostrel.count;
    lat = join(Int32Array, 'lat', n); lon = join(Int32Array, 'lon', n);
    signal = join(Int16Array, 'signal', n); cls = join(Uint8Array, 'class', n);
    time = join(Uint32Array, 'time', n); line = join(Uint32Array, 'line', n);

    // Runs: the record each begins with, and its file.
    runStart = []; runFile = [];
    cellKeys = []; cellOf = new Int32Array(n).fill(-1);
    var cellIds = new Map(), changes = [];
    // The joined radio values where they change: [index, {column: value}],
    // [index] where they end; a page without radio logs has none.
    radioChanges = [];
    ostrel.blocks.forEach(function (b) {
      b.runs.forEach(function (r) { runStart.push(r[0]); runFile.push(r[1]); });
      b.cells.forEach(function (c) { changes.push(c); });
      (b.radio || []).forEach(function (c) { radioChanges.push(c); });
    });
    ostrel.blocks = [];  // the text of the columns is no longer needed
    runOf = new Int32Array(n);
    for (var r = 0; r < runStart.length; ++r) {
      var end = r + 1 < runStart.length ? runStart[r + 1] : n;
      runOf.fill(r, runStart[r], end);
    }
    for (var c = 0; c < changes.length; ++c) {
      var id = -1;
      if (changes[c].length > 1) {
        var key = changes[c][1] + '/' + changes[c][2] + '/' + changes[c][3];
        if (!cellIds.has(key)) { cellIds.set(key, cellKeys.length); cellKeys.push(key); }
        id = cellIds.get(key);
      }
      cellOf.fill(id, changes[c][0], c + 1 < changes.length ? changes[c + 1][0] : n);
    }

    // Web Mercator, 0 to 1 across the world: a point's pixel at any zoom is
    // a multiplication away.
    wx = new Float64Array(n); wy = new Float64Array(n);
    south = 90; north = -90; west = 180; east = -180;
    for (var i = 0; i < n; ++i) {
      var la = lat[i] / 1e7, lo = lon[i] / 1e7;
      var s = Math.sin(Math.max(-85.05, Math.min(85.05, la)) * Math.PI / 180);
      wx[i] = (lo + 180) / 360;
      wy[i] = 0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI);
      south = Math.min(south, la); north = Math.max(north, la);
      west = Math.min(west, lo); east = Math.max(east, lo);
    }

    // The step from a record to the next breaks the track where a run ends
    // or the two are further apart than the gap limits (as in the summary).
    joinsNext = new Uint8Array(n);
    spotAt = []; spotKind = []; spotSeconds = []; spotMetres = [];
    var deadStart = -1, deadMetres = 0;
    function closeDead(endIndex) {
      if (deadStart < 0) return;
      spotAt.push(deadStart); spotKind.push('dead');
      spotSeconds.push(time[endIndex] - time[deadStart]); spotMetres.push(deadMetres);
      deadStart = -1;
    }
    // A record without a time (0) takes no part in gaps and dead spots, as in
    // the summary: they are measured between the timed records around it,
    // and the track runs on through it.
    var lastTimed = -1;
    for (i = 0; i < n; ++i) {
      var first = i === 0 || runOf[i] !== runOf[i - 1];
      if (first) { closeDead(lastTimed); lastTimed = -1; }
      if (time[i] === 0) {
        if (!first) joinsNext[i - 1] = 1;
        continue;
      }
      if (!first) joinsNext[i - 1] = 1;
      if (lastTimed >= 0) {
        var step = haversine(lat[lastTimed] / 1e7, lon[lastTimed] / 1e7, lat[i] / 1e7, lon[i] / 1e7);
        var seconds = time[i] - time[lastTimed];
        if (seconds > info.gapSeconds && step > info.gapMetres) {
          // A gap closes a dead stretch where it starts.
          closeDead(lastTimed);
          spotAt.push(lastTimed); spotKind.push('gap');
          spotSeconds.push(seconds); spotMetres.push(step);
          joinsNext[i - 1] = 0;
        } else if (deadStart >= 0) {
          deadMetres += step;
        }
      }
      var dead = (cls[i] & 0x7f) === DEAD || (cls[i] & 0x7f) === NO_SERVICE;
      if (dead && deadStart < 0) { deadStart = i; deadMetres = 0; }
      // A dead stretch lasts until the first record with a signal again.
      if (!dead && deadStart >= 0) closeDead(i);
      lastTimed = i;
    }
    closeDead(lastTimed);
    }
    load();

    var map = L.map('map', {preferCanvas: true, zoomAnimation: false});
    ostrel.map = map;  // for scripts run on the page, its tests among them
    // Tiles when online; offline the map keeps its plain background. The
    // live page has tiles only from a source the user names (info.tiles).
    var tiles = info.tiles === undefined ? 'https://tile.openstreetmap.org/{z}/{x}/{y}.png'
                                         : info.tiles;
    if (tiles) {
      L.tileLayer(tiles, {
        maxZoom: 19,
        attribution: info.tiles === undefined ? '&copy; OpenStreetMap contributors' : ''
      }).addTo(map);
    }
    L.control.scale({imperial: false, maxWidth: 150}).addTo(map);

    var runVisible = new Uint8Array(runStart.length).fill(1);
    var colourBy = 'class';

    // The canvas covers the map's window and is drawn again after every move
    // or zoom; it sits in a pane of its own above the tiles.
    map.createPane('ostrel');
    var pane = map.getPane('ostrel');
    var canvas = document.createElement('canvas');
    pane.appendChild(canvas);
    var drawn = {x: [], y: [], index: [], count: [], radius: 0, spots: []};

    function colourOf(index) {
      return colourBy === 'cell' ? cellColour(cellOf[index])
                                 : ostrel.classes[cls[index] & 0x7f].colour;
    }

    function draw() {
      var size = map.getSize();
      var ratio = window.devicePixelRatio || 1;
      canvas.width = size.x * ratio; canvas.height = size.y * ratio;
      canvas.style.width = size.x + 'px'; canvas.style.height = size.y + 'px';
      L.DomUtil.setPosition(canvas, map.containerPointToLayerPoint([0, 0]));
      var ctx = canvas.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      var zoom = map.getZoom();
      var scale = 256 * Math.pow(2, zoom);
      var origin = map.getPixelBounds().min;
      var w = size.x, h = size.y, margin = 8;
      function px(k) { return wx[k] * scale - origin.x; }
      function py(k) { return wy[k] * scale - origin.y; }

      // The track: one line per run, broken at gaps, each step in the
      // colour of the record it starts from (the signal held until the
      // next record). Steps shorter than two pixels are merged, keeping the
      // worst class of what they merge.
      ctx.lineWidth = zoom >= 15 ? 3 : 2;
      ctx.lineCap = 'round';
      var paths = new Map();
      function addStep(colour, x1, y1, x2, y2) {
        var p = paths.get(colour);
        if (!p) { p = new Path2D(); paths.set(colour, p); }
        p.moveTo(x1, y1); p.lineTo(x2, y2);
      }
      var lastX = 0, lastY = 0, worst = -1, open = false;
      for (var k = 0; k < n; ++k) {
        if (!runVisible[runOf[k]]) { open = false; continue; }
        var x = px(k), y = py(k);
        if (open) {
          var dx = x - lastX, dy = y - lastY;
          if (dx * dx + dy * dy >= 4 || !joinsNext[k]) {
            var visible = !((x < 0 && lastX < 0) || (x > w && lastX > w) ||
                            (y < 0 && lastY < 0) || (y > h && lastY > h));
            if (visible) addStep(colourOf(worst), lastX, lastY, x, y);
            lastX = x; lastY = y; worst = k;
          } else if (SEVERITY[cls[k] & 0x7f] > SEVERITY[cls[worst] & 0x7f]) {
            worst = k;
          }
        } else {
          lastX = x; lastY = y; worst = k;
        }
        open = joinsNext[k] === 1;
      }
      paths.forEach(function (p, colour) { ctx.strokeStyle = colour; ctx.stroke(p); });

      // The points, one per grid cell of a marker's size: the worst record
      // of those on it, so that a dead spot never vanishes when zoomed out.
      var radius = zoom >= 16 ? 5 : zoom >= 13 ? 3.5 : 2.5;
      var cell = radius * 2;
      var gw = Math.ceil((w + 2 * margin) / cell), gh = Math.ceil((h + 2 * margin) / cell);
      var grid = new Int32Array(gw * gh).fill(-1), many = new Uint32Array(gw * gh);
      for (k = 0; k < n; ++k) {
        if (!runVisible[runOf[k]]) continue;
        x = px(k) + margin; y = py(k) + margin;
        if (x < 0 || y < 0 || x >= w + 2 * margin || y >= h + 2 * margin) continue;
        var g = Math.floor(y / cell) * gw + Math.floor(x / cell);
        var kept = grid[g];
        ++many[g];
        if (kept < 0 || SEVERITY[cls[k] & 0x7f] > SEVERITY[cls[kept] & 0x7f]) grid[g] = k;
      }
      var byColour = new Map(), order = [];
      drawn = {x: [], y: [], index: [], count: [], radius: radius, spots: []};
      for (g = 0; g < grid.length; ++g) {
        k = grid[g];
        if (k < 0) continue;
        var colour = colourOf(k);
        if (!byColour.has(colour)) {
          byColour.set(colour, {path: new Path2D(), severity: SEVERITY[cls[k] & 0x7f]});
          order.push(colour);
        }
        var entry = byColour.get(colour);
        entry.severity = Math.max(entry.severity, SEVERITY[cls[k] & 0x7f]);
        x = px(k); y = py(k);
        entry.path.moveTo(x + radius, y);
        entry.path.arc(x, y, radius, 0, 2 * Math.PI);
        drawn.x.push(x); drawn.y.push(y); drawn.index.push(k); drawn.count.push(many[g]);
      }
      // Worst last, so that it lies on top.
      order.sort(function (a, b) { return byColour.get(a).severity - byColour.get(b).severity; });
      // Outlines only where the markers are large enough to keep their
      // colour inside them.
      var outline = radius >= 3.5;
      ctx.lineWidth = 1;
      ctx.strokeStyle = 'rgba(0,0,0,0.55)';
      order.forEach(function (colour) {
        var e = byColour.get(colour);
        ctx.fillStyle = colour;
        ctx.fill(e.path);
        if (outline) ctx.stroke(e.path);
      });

      // Dead spots and gaps where they start: a ring and the length beside
      // it; of those that would touch, the longest.
      var spotCell = 48;
      var sw = Math.ceil(w / spotCell) + 1, spotGrid = new Map();
      for (var s = 0; s < spotAt.length; ++s) {
        k = spotAt[s];
        if (!runVisible[runOf[k]]) continue;
        x = px(k); y = py(k);
        if (x < -margin || y < -margin || x > w + margin || y > h + margin) continue;
        var key = Math.floor((y + margin) / spotCell) * sw + Math.floor((x + margin) / spotCell);
        var other = spotGrid.get(key);
        if (other === undefined || spotSeconds[s] > spotSeconds[other]) spotGrid.set(key, s);
      }
      ctx.font = '11px sans-serif';
      ctx.textBaseline = 'middle';
      // The rings first, then the labels, the longest first: a label that
      // would cover another ring or a label already placed is left out (its
      // ring stays, and its popup tells the length). Zoomed out, where the
      // rings crowd, most labels thus give way.
      var kept = [];
      spotGrid.forEach(function (s) { kept.push(s); });
      kept.sort(function (a, b) { return spotSeconds[b] - spotSeconds[a]; });
      var ringRadius = radius + 4, rings = [];
      kept.forEach(function (s) {
        var k = spotAt[s], x = px(k), y = py(k);
        var gap = spotKind[s] === 'gap';
        ctx.beginPath();
        ctx.arc(x, y, ringRadius, 0, 2 * Math.PI);
        ctx.lineWidth = 2.5;
        ctx.strokeStyle = gap ? '#2b2b2b' : '#7b1fa2';
        if (gap) ctx.setLineDash([3, 2]);
        ctx.stroke();
        ctx.setLineDash([]);
        // The ring's box, with its line's width.
        var r = ringRadius + 1.5;
        rings.push({x: x - r, y: y - r, w: 2 * r, h: 2 * r});
        drawn.spots.push(s);
      });
      function apart(a, b) {
        return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      }
      var placed = [];
      kept.forEach(function (s, i) {
        var k = spotAt[s], x = px(k), y = py(k);
        var text = (spotKind[s] === 'gap' ? 'gap ' : 'dead ') + duration(spotSeconds[s]) + ', ' +
                   distance(spotMetres[s]);
        // The text's box with the outline drawn round its letters.
        var box = {x: x + ringRadius + 1.5, y: y - 9, w: ctx.measureText(text).width + 4, h: 18};
        var free = placed.every(function (o) { return apart(box, o); }) &&
                   rings.every(function (o, j) { return j === i || apart(box, o); });
        if (!free) return;
        placed.push(box);
        ctx.lineWidth = 3;
        ctx.strokeStyle = 'rgba(255,255,255,0.9)';
        ctx.strokeText(text, box.x + 2, y);
        ctx.fillStyle = '#111';
        ctx.fillText(text, box.x + 2, y);
      });
      // What the labels and rings cover, for a look from outside the page.
      document.documentElement.setAttribute('data-labels', JSON.stringify(placed));
      document.documentElement.setAttribute('data-rings', JSON.stringify(rings));
      document.documentElement.setAttribute('data-drawn', String(drawn.index.length));
    }

    function row(table, label, value) {
      var tr = table.insertRow();
      var th = document.createElement('th');
      th.textContent = label;
      tr.appendChild(th);
      tr.insertCell().textContent = value;
    }

    // The radio values in force at record k: the last change at or before it.
    function radioAt(k) {
      var low = 0, high = radioChanges.length;
      while (low < high) {
        var mid = (low + high) >> 1;
        if (radioChanges[mid][0] <= k) low = mid + 1; else high = mid;
      }
      return low > 0 && radioChanges[low - 1].length > 1 ? radioChanges[low - 1][1] : null;
    }

    function pointPopup(k, count) {
      var table = document.createElement('table');
      table.className = 'values';
      var c = cls[k] & 0x7f;
      row(table, 'Time (UTC)', isoTime(time[k]));
      var value = (cls[k] & HAS_SIGNAL) ? signal[k] + ' dBm' : 'none';
      if (c !== UNKNOWN) row(table, 'Signal', value);
      row(table, 'Class', ostrel.classes[c].label + ' (' + ostrel.classes[c].range + ')');
      if (cellOf[k] >= 0) row(table, 'Cell (PLMN/LAC/CID)', cellKeys[cellOf[k]]);
      var radio = radioAt(k);
      if (radio) Object.keys(radio).forEach(function (name) { row(table, name, radio[name]); });
      row(table, 'Position', (lat[k] / 1e7).toFixed(7) + ', ' + (lon[k] / 1e7).toFixed(7));
      row(table, 'File', ostrel.files[runFile[runOf[k]]]);
      row(table, 'Line', String(line[k]));
      row(table, 'Run', String(runOf[k] + 1));
      if (count > 1) {
        row(table, 'Here', count + ' records; the worst is shown, zoom in for the others');
      }
      return table;
    }

    function spotPopup(s) {
      var table = document.createElement('table');
      table.className = 'values';
      var k = spotAt[s];
      row(table, spotKind[s] === 'gap' ? 'Gap' : 'Dead spot',
          spotKind[s] === 'gap' ? 'no record for ' + duration(spotSeconds[s])
                                : 'no usable signal for ' + duration(spotSeconds[s]));
      row(table, 'Length', distance(spotMetres[s]));
      row(table, 'From (UTC)', isoTime(time[k]));
      row(table, 'Position', (lat[k] / 1e7).toFixed(7) + ', ' + (lon[k] / 1e7).toFixed(7));
      row(table, 'File', ostrel.files[runFile[runOf[k]]]);
      row(table, 'Line', String(line[k]));
      return table;
    }

    map.on('click', function (e) {
      var p = map.latLngToContainerPoint(e.latlng);
      var best = -1, bestDistance = Math.pow(drawn.radius + 4, 2);
      for (var d = 0; d < drawn.index.length; ++d) {
        var dx = drawn.x[d] - p.x, dy = drawn.y[d] - p.y;
        if (dx * dx + dy * dy <= bestDistance) { best = d; bestDistance = dx * dx + dy * dy; }
      }
      if (best < 0) {
        // Not on a point: on a dead spot's ring?
        drawn.spots.forEach(function (s) {
          var k = spotAt[s], q = map.latLngToContainerPoint([lat[k] / 1e7, lon[k] / 1e7]);
          var dx = q.x - p.x, dy = q.y - p.y, r = drawn.radius + 6;
          if (best < 0 && dx * dx + dy * dy <= r * r) {
            best = s;
            L.popup().setLatLng([lat[k] / 1e7, lon[k] / 1e7]).setContent(spotPopup(s)).openOn(map);
          }
        });
        // Nor on a spot: on a square of the grid?
        if (best < 0 && squareAt) squareAt(e.latlng);
        return;
      }
      var k = drawn.index[best];
      L.popup().setLatLng([lat[k] / 1e7, lon[k] / 1e7])
          .setContent(pointPopup(k, drawn.count[best])).openOn(map);
    });
    map.on('moveend zoomend resize viewreset', draw);
    var squareAt = null;  // with --grid, set below

    // Layers: a box per file and, below it, per run; and what the colours tell.
    var Panel = L.Control.extend({
      options: {position: 'topright'},
      onAdd: function () {
        var div = L.DomUtil.create('div', 'ostrel-panel leaflet-bar');
        L.DomEvent.disableClickPropagation(div);
        L.DomEvent.disableScrollPropagation(div);
        var colours = L.DomUtil.create('div', 'ostrel-colours', div);
        colours.appendChild(document.createTextNode('Colour by: '));
        [['class', 'signal class'], ['cell', 'cell']].forEach(function (choice) {
          var label = L.DomUtil.create('label', '', colours);
          var input = L.DomUtil.create('input', '', label);
          input.type = 'radio'; input.name = 'ostrel-colour'; input.value = choice[0];
          input.checked = choice[0] === colourBy;
          input.addEventListener('change', function () {
            colourBy = input.value;
            legend();
            draw();
          });
          label.appendChild(document.createTextNode(' ' + choice[1] + ' '));
        });
        // The live page's runs come and go: it has no boxes for them.
        if (info.live) return div;
        var list = L.DomUtil.create('div', 'ostrel-layers', div);
        var runsOfFile = {};
        runFile.forEach(function (f, r) { (runsOfFile[f] = runsOfFile[f] || []).push(r); });
        ostrel.files.forEach(function (name, f) {
          var runs = runsOfFile[f] || [];
          var fileLabel = L.DomUtil.create('label', 'ostrel-file', list);
          var fileBox = L.DomUtil.create('input', '', fileLabel);
          fileBox.type = 'checkbox'; fileBox.checked = true;
          var baseName = name.replace(/^.*[\\/]/, '') || name;
          fileLabel.title = name;
          fileLabel.appendChild(document.createTextNode(' ' + baseName));
          var runBoxes = [];
          runs.forEach(function (r) {
            var runLabel = L.DomUtil.create('label', 'ostrel-run', list);
            var box = L.DomUtil.create('input', '', runLabel);
            box.type = 'checkbox'; box.checked = true;
            var last = r + 1 < runStart.length ? runStart[r + 1] - 1 : n - 1;
            // The run's first record with a time names it.
            var timed = runStart[r];
            while (timed < last && time[timed] === 0) ++timed;
            runLabel.appendChild(document.createTextNode(
                ' run ' + (r + 1) + ': ' + isoTime(time[timed]).slice(0, 16).replace('T', ' ') +
                ', ' + (last - runStart[r] + 1) + ' records'));
            box.addEventListener('change', function () {
              runVisible[r] = box.checked ? 1 : 0;
              fileBox.checked = runs.some(function (q) { return runVisible[q]; });
              draw();
            });
            runBoxes.push(box);
          });
          fileBox.addEventListener('change', function () {
            runs.forEach(function (r, j) {
              runVisible[r] = fileBox.checked ? 1 : 0;
              runBoxes[j].checked = fileBox.checked;
            });
            draw();
          });
        });
        return div;
      }
    });
    new Panel().addTo(map);

    function swatch(parent, colour, text, kind) {
      var entry = document.createElement('span');
      entry.className = 'entry';
      var mark = document.createElement('span');
      mark.className = kind || 'swatch';
      if (kind) mark.style.borderColor = colour; else mark.style.background = colour;
      entry.appendChild(mark);
      entry.appendChild(document.createTextNode(text));
      parent.appendChild(entry);
    }

    function legend() {
      var box = document.getElementById('legend');
      box.textContent = '';
      if (colourBy === 'class') {
        ostrel.classes.forEach(function (c) {
          swatch(box, c.colour, c.label + ' (' + c.range + ')');
        });
      } else {
        swatch(box, cellColour(0), 'each cell (PLMN/LAC/CID) its own colour, ' +
               cellKeys.length + ' cells');
        swatch(box, cellColour(-1), 'no cell');
      }
      swatch(box, '#7b1fa2', 'dead spot starts (length beside it)', 'ring');
      swatch(box, '#2b2b2b', 'gap starts: over ' + info.gapSeconds + ' s and ' +
             info.gapMetres + ' m without a record', 'ring gap');
    }
    legend();

    if (n > 0) {
      map.fitBounds([[south, west], [north, east]], {padding: [30, 30], maxZoom: 17});
    } else {
      map.setView([0, 0], 2);
    }
    draw();
    // With --grid the tool has written addGrid and the squares; their popups
    // are tables with readable labels like the points'.
    if (typeof addGrid === 'function') {
      var gridLabels = {square: 'Square', records: 'Records', runs: 'Drives', median_dbm: 'Median (dBm)',
                        min_dbm: 'Lowest (dBm)', max_dbm: 'Highest (dBm)',
                        cells: 'Cells (PLMN/LAC/CID)', last_time: 'Last record (UTC)'};
      ostrel.classes.forEach(function (c) { gridLabels[c.name] = c.label + ' (% of records)'; });
      squareAt = addGrid(map, function (values) {
        var table = document.createElement('table');
        table.className = 'values';
        Object.keys(values).forEach(function (key) {
          if (values[key] !== null) row(table, gridLabels[key] || key, String(values[key]));
        });
        return table;
      });
    }
    document.getElementById('summary').textContent = info.summary;
    function counts() {
      document.documentElement.setAttribute('data-points', String(n));
      document.documentElement.setAttribute('data-runs', String(runStart.length));
      document.documentElement.setAttribute('data-spots', String(spotAt.length));
    }
    counts();
    // New records in the blocks: taken in and drawn, the view kept as it is.
    ostrel.reload = function () {
      load();
      var visible = new Uint8Array(runStart.length).fill(1);
      visible.set(runVisible.subarray(0, Math.min(runVisible.length, visible.length)));
      runVisible = visible;
      if (colourBy === 'cell') legend();
      draw();
      counts();
    };
    // Since the page began to load: for bench/ostrel-map/page.sh.
    document.documentElement.setAttribute('data-ready-ms', String(Math.round(performance.now())));
  };
})();
