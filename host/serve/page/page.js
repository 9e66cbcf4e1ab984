// The live panel's page: draws the frames the server streams, sends the
// mouse and the controls back, and lists variables, events and the log.
'use strict';

// The host's facts (tick rate, key event and cursor names, mouse event
// bits) come with the hello.
let facts = null;
// A tick as seconds into the flight, with `digits` decimals.
function seconds(tick, digits) {
  return facts ? (tick / facts.ticksPerSecond).toFixed(digits) + ' s' : 'tick ' + tick;
}

const $ = (id) => document.getElementById(id);
const canvas = $('panel');
const context = canvas.getContext('2d');
let panel = null;      // the hello: gauges, variables, failure keys
let state = null;      // the newest state
// For the tests and the curious: frames drawn, states taken, when the last
// frame was drawn, the events listed, the fault and the log shown.
window.liveStats = { frames: 0, states: 0, lastFrameAt: 0, events: [], fault: null, log: null, reload: null };

async function post(path, params) {
  const query = new URLSearchParams(params || {}).toString();
  const response = await fetch(path + (query ? '?' + query : ''), { method: 'POST' });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) $('status').textContent = body.error || response.statusText;
  return body;
}

function formatValue(v) {
  if (v === null || v === undefined) return '–';
  return Math.abs(v) >= 1e6 || (v !== 0 && Math.abs(v) < 1e-3) ? v.toExponential(4) : String(+v.toFixed(4));
}

function variableName(v) { return v.word ? 'word:' + v.key : 'var ' + v.key; }
function variableParams(v) { return v.word ? { word: v.key } : { var: v.key }; }

function onHello(hello) {
  panel = hello;
  facts = hello.host;
  window.livePanel = hello;
  canvas.width = hello.width;
  canvas.height = hello.height;
  $('timebar').max = Math.max(0, hello.frames - 1);
  // A live flight has no end to seek in, and its time is the simulator's.
  const live = hello.frames === 0;
  for (const id of ['timebar', 'step', 'speed']) $(id).hidden = live;
  $('speed').parentElement.hidden = live;
  $('feed').hidden = !live;
  if (live) $('feed').textContent = hello.feed;
  const body = $('variables').querySelector('tbody');
  body.textContent = '';
  hello.variables.forEach((v, i) => {
    const row = document.createElement('tr');
    row.dataset.index = i;
    row.dataset.name = variableName(v);
    const source = hello.feed ? v.source : 'the scenario';
    const cells = [variableName(v), v.meaning, v.readBy, source].map((text) => {
      const td = document.createElement('td');
      td.textContent = text;
      return td;
    });
    const value = document.createElement('td');
    value.className = 'value';
    value.title = 'drag sideways to hold a value';
    const holdCell = document.createElement('td');
    const input = document.createElement('input');
    input.className = 'hold';
    input.type = 'text';
    input.placeholder = 'value';
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') hold(v, row, input.value);
    });
    holdCell.append(input);
    const releaseCell = document.createElement('td');
    const release = document.createElement('button');
    release.type = 'button';
    release.textContent = 'Release';
    release.addEventListener('click', () => {
      post('/api/release', variableParams(v));
      row.classList.remove('held');
    });
    releaseCell.append(release);
    dragToHold(value, v, row);
    row.append(...cells, value, holdCell, releaseCell);
    body.append(row);
  });
  const failures = $('failures');
  failures.textContent = hello.failures.length ? '' : 'no element of this panel is bound to a failure key';
  for (const key of hello.failures) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.dataset.key = key;
    box.addEventListener('change', () => post('/api/fail', { key, on: box.checked ? 1 : 0 }));
    label.append(box, ' failure ' + key);
    failures.append(label);
  }
}

async function hold(v, row, text) {
  const result = await post('/api/hold', { ...variableParams(v), value: text });
  if (!result.error) row.classList.add('held');
}

function dragToHold(cell, v, row) {
  let start = null;
  cell.addEventListener('pointerdown', (e) => {
    const index = +row.dataset.index;
    const current = state && state.values ? state.values[index] : 0;
    start = { x: e.clientX, value: current || 0, sent: 0 };
    cell.setPointerCapture(e.pointerId);
  });
  cell.addEventListener('pointermove', (e) => {
    if (!start) return;
    const step = Math.max(Math.abs(start.value) / 100, 0.01);
    const value = start.value + (e.clientX - start.x) * step;
    const now = performance.now();
    if (now - start.sent < 60) return;
    start.sent = now;
    cell.textContent = formatValue(value);
    hold(v, row, String(value));
  });
  const end = () => { start = null; };
  cell.addEventListener('pointerup', end);
  cell.addEventListener('pointercancel', end);
}

// Frames are drawn in the order they came, each tile after the one before.
let drawing = Promise.resolve();
function onFrame(frame) {
  const images = frame.tiles.map((tile) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + tile.png;
    return image.decode().then(() => image, () => null);
  });
  drawing = drawing.then(() => Promise.all(images)).then((decoded) => {
    decoded.forEach((image, i) => {
      if (image) context.drawImage(image, frame.tiles[i].x, frame.tiles[i].y);
    });
    window.liveStats.frames++;
    window.liveStats.lastFrameAt = performance.now();
  });
}

function onState(s) {
  state = s;
  window.liveStats.states++;
  $('time').textContent = seconds(s.tick, 1) + (panel && panel.frames ? ' / ' + seconds(panel.frames, 0) : '');
  if (document.activeElement !== $('timebar')) $('timebar').value = s.tick;
  $('play').textContent = s.playing ? 'Pause' : 'Play';
  $('speed').value = String(s.speed);
  $('engine').textContent = 'engine ' + (s.engine.running ? 'running' : 'stopped') + ', ' + Math.round(s.engine.rpm || 0) + ' rpm';
  const rows = $('variables').querySelectorAll('tbody tr');
  rows.forEach((row) => {
    const cell = row.querySelector('td.value');
    cell.textContent = formatValue(s.values[+row.dataset.index]);
  });
  $('status').textContent = s.playing ? 'playing' : 'paused';
  if (s.feed) showFeed(s.feed);
}

// The live simulator's feed: lost, paused, and what was malformed.
function showFeed(f) {
  let text = panel.feed + ': ';
  if (!f.connected) text += 'waiting for the first line';
  else if (f.lost) text += 'FlightGear feed lost ' + Math.floor(f.silentMs / 1000) + ' s ago';
  else if (f.starting) text += 'FlightGear starting (its flight model does not run yet)';
  else if (f.paused) text += 'FlightGear paused';
  else text += 'live, ' + f.lines + ' lines';
  $('feed').textContent = text;
  $('feed').className = f.lost ? 'lost' : '';
  const problems = [];
  if (f.malformed) problems.push(f.malformed + ' malformed datagrams, the first ' + f.firstMalformed);
  if (f.foreign) problems.push(f.foreign + ' datagrams from another address ignored');
  if (f.unsent) problems.push(f.unsent + ' key events not sent: no line from FlightGear yet');
  $('feed-problem').hidden = problems.length === 0;
  $('feed-problem').textContent = problems.join('; ');
  window.liveStats.feed = { text, problems: problems.join('; ') };
}

function addEvent(text) {
  const list = $('events');
  const item = document.createElement('li');
  item.textContent = text;
  list.prepend(item);
  while (list.children.length > 200) list.lastChild.remove();
  window.liveStats.events.push(text);
  if (window.liveStats.events.length > 500) window.liveStats.events.shift();
}

function onEvents(e) {
  const at = seconds(e.tick, 2) + ': ';
  for (const [id, parameter] of e.keys) {
    addEvent(at + 'key event ' + id + (facts && facts.keyNames[id] ? ' (' + facts.keyNames[id] + ')' : '') + (parameter ? ' parameter ' + parameter : ''));
  }
  for (const s of e.sounds) addEvent(at + 'sound ' + s.op + (s.path ? (s.op === 'load' ? ' ' + s.path : ' (' + s.path + ')') : '') + ' → ' + s.result);
  for (const p of e.problems) addEvent(at + 'host: ' + p);
}

function onFault(fault) {
  window.liveStats.fault = fault;
  $('fault').hidden = !fault;
  if (fault) {
    $('fault-text').textContent = fault.message + ' at ' + seconds(fault.tick, 2);
    $('status').textContent = 'stopped by a fault';
  }
}

function onLog(log) {
  window.liveStats.log = log;
  $('recorder').textContent = log.rows + ' rows, ' + (log.ended ? 'recording ended' : log.growing ? 'recording' : 'not writing');
  $('log-tail').textContent = log.tail.join('\n');
}

// serve --watch: the last module file that changed, swapped in or not.
function onReload(reload) {
  window.liveStats.reload = reload;
  const box = $('reload');
  box.hidden = false;
  box.classList.toggle('refused', !reload.reloaded);
  box.textContent = reload.reloaded
    ? reload.module + ' reloaded at ' + reload.time + ' (at ' + seconds(reload.tick, 1) + ')'
    : reload.module + ' changed at ' + reload.time + ' but was not reloaded; the old module goes on:\n' + reload.finding;
}

// The mouse: a press is a click; held longer than 300 ms it is also the
// held button, sent every 100 ms until released.
function panelPoint(e) {
  // The canvas's content box: inside its border.
  const box = canvas.getBoundingClientRect();
  return { x: Math.floor((e.clientX - box.left - canvas.clientLeft) * canvas.width / canvas.clientWidth),
           y: Math.floor((e.clientY - box.top - canvas.clientTop) * canvas.height / canvas.clientHeight) };
}
let heldTimer = null;
canvas.addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  const p = panelPoint(e);
  post('/api/click', p).then((r) => {
    if (r.gauge) addEvent('click on ' + r.gauge + ' at (' + r.x + ',' + r.y + ')' + (r.hit ? '' : ': no click area'));
  });
  clearInterval(heldTimer);
  const started = performance.now();
  heldTimer = setInterval(() => {
    if (performance.now() - started > 300) post('/api/click', { ...p, held: 1 });
  }, 100);
});
window.addEventListener('mouseup', () => clearInterval(heldTimer));
let hoverPending = false;
canvas.addEventListener('mousemove', async (e) => {
  if (hoverPending) return;
  hoverPending = true;
  const p = panelPoint(e);
  try {
    const response = await fetch('/api/hover?' + new URLSearchParams(p));
    const h = await response.json();
    if (!h.gauge) {
      canvas.style.cursor = 'default';
      $('hover').textContent = '\u00a0';
    } else if (h.cursor === undefined) {
      canvas.style.cursor = 'default';
      $('hover').textContent = h.gauge + ' (' + h.x + ',' + h.y + ')';
    } else {
      canvas.style.cursor = h.cursor === 1 ? 'n-resize' : h.cursor === 2 ? 's-resize' : 'pointer';
      $('hover').textContent = h.gauge + ' (' + h.x + ',' + h.y + '): cursor ' +
        ((facts && facts.cursors[h.cursor]) || h.cursor) + ', help id 0x' + h.help.toString(16).toUpperCase() +
        (facts && (h.mask & facts.mouseHeld) ? ', takes a held button' : '');
    }
  } finally {
    setTimeout(() => { hoverPending = false; }, 80);
  }
});

$('play').addEventListener('click', () => post('/api/play', { on: state && state.playing ? 0 : 1 }));
$('step').addEventListener('click', () => post('/api/step'));
$('speed').addEventListener('change', () => post('/api/speed', { speed: $('speed').value }));
$('timebar').addEventListener('change', () => post('/api/seek', { tick: $('timebar').value }));
$('restart').addEventListener('click', () => post('/api/restart'));

const stream = new EventSource('/events');
stream.addEventListener('hello', (m) => onHello(JSON.parse(m.data)));
stream.addEventListener('frame', (m) => onFrame(JSON.parse(m.data)));
stream.addEventListener('state', (m) => onState(JSON.parse(m.data)));
stream.addEventListener('events', (m) => onEvents(JSON.parse(m.data)));
stream.addEventListener('fault', (m) => onFault(JSON.parse(m.data)));
stream.addEventListener('log', (m) => onLog(JSON.parse(m.data)));
stream.addEventListener('reload', (m) => onReload(JSON.parse(m.data)));
stream.onerror = () => { $('status').textContent = 'connection lost; retrying…'; };
