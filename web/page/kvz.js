// KVZ's page: the line now, its history and its outages, refreshed every few seconds. Every
// text from the server goes in with textContent: nothing it sends is ever read as markup.
'use strict';

const REFRESH_MS = 3000;
const MINUTE_MS = 60000;
const MIN_SPAN_MS = 10 * MINUTE_MS;
const MAX_SPAN_MS = 30 * 86400000;
const MAX_ROWS = 500;

const view = { span: 3600000, end: Date.now(), follow: true };
let latest = { points: [], outages: [], from: 0, to: 0 };
let serverOffsetMs = 0;  // the server's clock minus this one's
let refreshing = false;

const $ = (id) => document.getElementById(id);
const dateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'medium' });
const shortTime = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' });
const shortDay = new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: '2-digit' });

function text(id, value) {
  $(id).textContent = value;
}

function duration(ms) {
  const s = Math.round(ms / 1000);
  if (s < 60) return s + ' s';
  const m = Math.floor(s / 60);
  if (m < 60) return m + ' min ' + String(s % 60).padStart(2, '0') + ' s';
  const h = Math.floor(m / 60);
  if (h < 48) return h + ' h ' + String(m % 60).padStart(2, '0') + ' min';
  return Math.floor(h / 24) + ' j ' + (h % 24) + ' h';
}

async function getJson(url) {
  const response = await fetch(url, { cache: 'no-store' });
  const body = await response.json();
  if (!response.ok) throw new Error(body.erreur || ('HTTP ' + response.status));
  return body;
}

function showProblem(id, message) {
  const element = $(id);
  element.hidden = !message;
  element.textContent = message || '';
}

const STATE_WORDS = { lime: 'Connecté', red: 'Déconnecté', aqua: 'En attente de connexion' };

async function refreshState() {
  const state = await getJson('/api/state');
  serverOffsetMs = state.now - Date.now();
  const box = $('state');
  box.classList.remove('lime', 'red', 'aqua');
  box.classList.add(state.colour);
  text('state-word', STATE_WORDS[state.colour] || state.colour);
  text('target', 'Pinger vers ' + state.target);
  text('status-text', state.statusText || '–');
  text('since', dateTime.format(new Date(state.since)) + ' (' + duration(state.now - state.since) + ')');
  text('counter-timeouts', state.counters.timeouts);
  text('counter-disconnections', state.counters.disconnections);
  text('counter-daily', state.counters.daily);
  text('counter-session', state.counters.session);
}

function viewRange() {
  if (view.follow) view.end = Date.now() + serverOffsetMs;
  const to = Math.ceil(view.end / MINUTE_MS) * MINUTE_MS;
  return { from: Math.max(0, to - view.span), to };
}

async function refreshHistory() {
  const { from, to } = viewRange();
  const canvas = $('chart');
  const points = Math.max(50, Math.min(2000, Math.round(canvas.clientWidth || 900)));
  const [minutes, outages] = await Promise.all([
    getJson(`/api/minutes?from=${from}&to=${to}&points=${points}`),
    getJson(`/api/outages?from=${from - 86400000}&to=${to}`),
  ]);
  latest = {
    from, to,
    points: minutes.points || [],
    outages: (outages.outages || []).filter((o) => (o.up === null ? to : o.up) >= from),
  };
  showProblem('database-problem', minutes.databaseProblem ? 'kvz.db : ' + minutes.databaseProblem : '');
  text('range', dateTime.format(new Date(from)) + ' – ' + dateTime.format(new Date(to)));
  draw();
  listOutages();
}

function listOutages() {
  const rows = $('outage-rows');
  const outages = latest.outages.slice().reverse().slice(0, MAX_ROWS);
  const fragment = document.createDocumentFragment();
  for (const outage of outages) {
    const row = document.createElement('tr');
    row.dataset.id = outage.id;
    const cells = [
      dateTime.format(new Date(outage.down)),
      outage.up === null ? 'en cours' : dateTime.format(new Date(outage.up)),
      duration(outage.lengthMs),
      outage.kind,
      outage.cause,
      outage.realCut,
    ];
    for (const value of cells) {
      const cell = document.createElement('td');
      cell.textContent = value;
      row.appendChild(cell);
    }
    fragment.appendChild(row);
  }
  rows.replaceChildren(fragment);
  $('no-outage').hidden = outages.length > 0;
}

const COLOURS = { rtt: '#1f6fd1', band: 'rgba(31,111,209,0.25)', loss: '#e08000',
                  outage: 'rgba(255,48,48,0.35)', timeout: '#b000b0', grid: '#ccc', text: '#333' };

function draw() {
  const canvas = $('chart');
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(200, canvas.clientWidth || 900);
  const height = Math.max(150, canvas.clientHeight || 300);
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  const left = 44, right = width - 6, top = 8, bottom = height - 22, lossHeight = 30;
  const { from, to, points } = latest;
  const x = (t) => left + ((t - from) / (to - from)) * (right - left);
  let maxRtt = 10;
  for (const p of points) if (p.max !== null) maxRtt = Math.max(maxRtt, p.max);
  maxRtt = Math.min(maxRtt, 5000);
  const rttBottom = bottom - lossHeight - 4;
  const y = (ms) => rttBottom - (Math.min(ms, maxRtt) / maxRtt) * (rttBottom - top);

  // Grid and time marks.
  g.strokeStyle = COLOURS.grid;
  g.fillStyle = COLOURS.text;
  g.font = '11px sans-serif';
  g.lineWidth = 1;
  for (let i = 0; i <= 4; ++i) {
    const ms = (maxRtt * i) / 4;
    g.beginPath(); g.moveTo(left, y(ms)); g.lineTo(right, y(ms)); g.stroke();
    g.fillText(Math.round(ms) + ' ms', 2, y(ms) + 4);
  }
  const format = to - from > 2 * 86400000 ? shortDay : shortTime;
  for (let i = 0; i <= 5; ++i) {
    const t = from + ((to - from) * i) / 5;
    g.fillText(format.format(new Date(t)), Math.min(x(t) - 14, right - 40), height - 6);
  }

  // Outages as bands over the whole height, time-outs as thin marks.
  for (const o of latest.outages) {
    const begin = Math.max(from, o.firstUnanswered || o.down);
    const end = Math.min(to, o.up === null ? to : o.up);
    if (o.kind === 'timeout') {
      g.fillStyle = COLOURS.timeout;
      g.fillRect(x(begin), bottom - lossHeight, Math.max(2, x(end) - x(begin)), lossHeight);
    } else {
      g.fillStyle = COLOURS.outage;
      g.fillRect(x(begin), top, Math.max(3, x(end) - x(begin)), bottom - top);
    }
  }

  // Round trips: the min–max band and the median line.
  const step = Math.max(1, (right - left) / Math.max(1, points.length));
  g.fillStyle = COLOURS.band;
  for (const p of points) {
    if (p.min === null) continue;
    g.fillRect(x(p.t), y(p.max), Math.max(1, x(p.end) - x(p.t)), Math.max(1, y(p.min) - y(p.max)));
  }
  g.strokeStyle = COLOURS.rtt;
  g.lineWidth = 1.5;
  g.beginPath();
  let drawing = false, previousEnd = 0;
  for (const p of points) {
    if (p.median === null || (drawing && p.t > previousEnd + MINUTE_MS)) { drawing = false; }
    if (p.median === null) continue;
    const px = x((p.t + p.end) / 2);
    if (drawing) g.lineTo(px, y(p.median)); else g.moveTo(px, y(p.median));
    drawing = true;
    previousEnd = p.end;
  }
  g.stroke();

  // Loss: the share of echoes lost, under the round trips; a lost minute is never thinner
  // than a pixel.
  g.fillStyle = COLOURS.loss;
  for (const p of points) {
    if (p.lost === 0 || p.sent === 0) continue;
    const share = p.lost / p.sent;
    const h = Math.max(2, share * lossHeight);
    g.fillRect(x(p.t), bottom - h, Math.max(step > 2 ? 2 : 1, x(p.end) - x(p.t)), h);
  }
  g.strokeStyle = COLOURS.grid;
  g.strokeRect(left, top, right - left, bottom - top);
  canvas.dataset.points = points.length;
  canvas.dataset.outages = latest.outages.length;
  canvas.dataset.drawnAt = Date.now();
}

function setSpan(span, anchorShare = 1) {
  const clamped = Math.max(MIN_SPAN_MS, Math.min(MAX_SPAN_MS, span));
  const { from, to } = viewRange();
  const anchor = from + (to - from) * anchorShare;
  view.end = anchor + clamped * (1 - anchorShare);
  view.span = clamped;
  settle();
}

// Following the present again once the view reaches it.
function settle() {
  const now = Date.now() + serverOffsetMs;
  view.follow = view.end >= now - MINUTE_MS;
  if (view.follow) view.end = now;
  for (const button of document.querySelectorAll('[data-span]'))
    button.classList.toggle('active', Number(button.dataset.span) === view.span);
  refresh('history');
}

function pan(share) {
  viewRange();
  view.end += view.span * share;
  view.follow = false;
  settle();
}

function setUpChart() {
  for (const button of document.querySelectorAll('[data-span]'))
    // A period's button shows the latest of it, as a user asking for "24 h" means.
    button.addEventListener('click', () => {
      view.end = Date.now() + serverOffsetMs;
      setSpan(Number(button.dataset.span));
    });
  $('earlier').addEventListener('click', () => pan(-0.5));
  $('later').addEventListener('click', () => pan(0.5));
  $('now').addEventListener('click', () => { view.end = Date.now() + serverOffsetMs; settle(); });
  const canvas = $('chart');
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const box = canvas.getBoundingClientRect();
    const share = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
    setSpan(view.span * (event.deltaY > 0 ? 1.25 : 0.8), share);
  }, { passive: false });
  let dragStart = null;
  canvas.addEventListener('pointerdown', (event) => {
    dragStart = { x: event.clientX, end: viewRange().to };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!dragStart) return;
    const shift = ((dragStart.x - event.clientX) / canvas.clientWidth) * view.span;
    view.end = dragStart.end + shift;
    view.follow = false;
  });
  const endDrag = () => { if (dragStart) { dragStart = null; settle(); } };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  window.addEventListener('resize', draw);
}

function isoDay(date) {
  return date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' +
         String(date.getDate()).padStart(2, '0');
}

function setUpDownloads() {
  const today = isoDay(new Date());
  $('report-from').value = today;
  $('report-to').value = today;
  const update = () => {
    const query = 'from=' + encodeURIComponent($('report-from').value) + '&to=' +
                  encodeURIComponent($('report-to').value);
    $('download-csv').href = '/api/report.csv?' + query;
    $('download-json').href = '/api/report.json?' + query;
  };
  $('report-from').addEventListener('change', update);
  $('report-to').addEventListener('change', update);
  update();
}

async function refresh(what) {
  try {
    // Both at once: the history follows the browser's clock until the state gives the
    // server's.
    await Promise.all(what === 'history' ? [refreshHistory()] : [refreshState(), refreshHistory()]);
    showProblem('connection-problem', '');
  } catch (error) {
    showProblem('connection-problem', 'kvz-watch ne répond pas : ' + error.message);
  }
}

async function tick() {
  if (!refreshing) {
    refreshing = true;
    await refresh('all');
    refreshing = false;
  }
  setTimeout(tick, REFRESH_MS);
}

document.addEventListener('DOMContentLoaded', () => {
  setUpChart();
  setUpDownloads();
  for (const button of document.querySelectorAll('[data-span]'))
    button.classList.toggle('active', Number(button.dataset.span) === view.span);
  tick();
});
