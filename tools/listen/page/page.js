// The listener's page: the state it starts from and every event after it, from one
// stream (/events?page), so that nothing is lost or shown twice between them; when
// the stream ends (the listener stopped, or this page fell behind and was cut off)
// the browser connects again and the page starts afresh from the state it gets.
"use strict";

const COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b",
  "#e377c2", "#7f7f7f", "#bcbd22"];
const MIN_SPAN_MS = 60 * 1000;
const MAX_ROWS = 50;

const page = {
  patterns: [],      // {pattern, name, threshold}
  values: [],        // per pattern: [{x, y}]
  marks: [],         // occurrences: {x, y, pattern}
  historyMs: 600 * 1000,
  counts: {},
  stopped: false,
  drawPending: false,
  undrawnRows: [],   // rows whose mark the next drawing shows
  chart: null,
};

function colourOf(index) {
  return COLOURS[index % COLOURS.length];
}

function clock(ms) {
  return new Date(ms).toLocaleTimeString(undefined, { hour12: false });
}

function streamPlace(seconds) {
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600), m = Math.floor((whole % 3600) / 60), s = whole % 60;
  const ms = Math.round((seconds - whole) * 1000);
  return `${h}:${String(m).padStart(2, "0")}:${String(s).padStart(2, "0")}.${String(ms).padStart(3, "0")}`;
}

function makeChart() {
  const canvas = document.getElementById("chart");
  page.chart = new Chart(canvas, {
    type: "line",
    data: { datasets: [] },
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      normalized: true,
      interaction: { mode: "nearest", intersect: false },
      scales: {
        x: { type: "linear", ticks: { callback: (value) => clock(value), maxRotation: 0 } },
        y: { min: 0, suggestedMax: 60, title: { display: true, text: "value" } },
      },
      plugins: {
        legend: {
          labels: {
            usePointStyle: true,
            filter: (item, data) => !data.datasets[item.datasetIndex].isThreshold,
          },
        },
        tooltip: {
          callbacks: {
            title: (items) => items.length ? clock(items[0].parsed.x) : "",
          },
        },
      },
    },
  });
  window.kelvarinPage = page;
}

function setState(state, detail) {
  const badge = document.getElementById("state");
  badge.dataset.state = state;
  badge.textContent = detail ? `${state}: ${detail}` : state;
}

function showCounts() {
  for (const name of ["blocks", "occurrences", "input_overruns", "dropped_samples",
    "input_outages", "seconds_without_input"]) {
    document.getElementById(`count-${name}`).textContent = page.counts[name] ?? 0;
  }
  const dropped = Object.values(page.counts.dropped ?? {}).reduce((a, b) => a + b, 0);
  document.getElementById("count-dropped").textContent = dropped;
}

function takeCounts(fields) {
  for (const name of ["blocks", "occurrences", "input_overruns", "dropped_samples",
    "input_outages", "seconds_without_input"]) {
    if (typeof fields[name] === "number") page.counts[name] = fields[name];
  }
  const dropped = {};
  for (const [name, value] of Object.entries(fields)) {
    if (name.endsWith("_dropped")) dropped[name.slice(0, -"_dropped".length)] = value;
  }
  if (Object.keys(dropped).length) page.counts.dropped = dropped;
  showCounts();
}

function takePatterns(patterns) {
  const same = patterns.length === page.patterns.length &&
    patterns.every((p, i) => p.name === page.patterns[i].name);
  page.patterns = patterns;
  if (!same) page.values = patterns.map(() => []);
}

function addValues(block) {
  const x = Date.parse(block.start);
  block.values.forEach((value, p) => {
    if (p < page.values.length) page.values[p].push({ x, y: value });
  });
  page.counts.blocks = Math.max(page.counts.blocks ?? 0, block.block + 1);
}

function latestTime() {
  let latest = -Infinity;
  for (const series of page.values) if (series.length) latest = Math.max(latest, series[series.length - 1].x);
  for (const mark of page.marks) latest = Math.max(latest, mark.x);
  return latest;
}

function forget(before) {
  for (const series of page.values) {
    let drop = 0;
    while (drop < series.length && series[drop].x < before) drop++;
    if (drop) series.splice(0, drop);
  }
  page.marks = page.marks.filter((mark) => mark.x >= before);
}

function draw() {
  page.drawPending = false;
  const latest = latestTime();
  const chart = page.chart;
  if (latest === -Infinity) {
    chart.data.datasets = [];
    chart.update();
    return;
  }
  forget(latest - page.historyMs);
  let earliest = latest;
  for (const series of page.values) if (series.length) earliest = Math.min(earliest, series[0].x);
  for (const mark of page.marks) earliest = Math.min(earliest, mark.x);
  const from = Math.min(earliest, latest - MIN_SPAN_MS);
  const datasets = [];
  page.patterns.forEach((pattern, p) => {
    const colour = colourOf(p);
    datasets.push({ label: pattern.name, data: page.values[p] ?? [], borderColor: colour,
      backgroundColor: colour, borderWidth: 1.5, pointRadius: 0, pointStyle: "line", tension: 0 });
    datasets.push({ label: `${pattern.name} threshold`, isThreshold: true,
      data: [{ x: from, y: pattern.threshold }, { x: latest, y: pattern.threshold }],
      borderColor: colour, borderDash: [6, 4], borderWidth: 1, pointRadius: 0 });
  });
  datasets.push({ label: "occurrences", type: "scatter", data: page.marks,
    pointStyle: "triangle", pointRadius: 8, pointHoverRadius: 10,
    backgroundColor: page.marks.map((mark) => colourOf(mark.pattern - 1)),
    borderColor: "#1d232a", borderWidth: 1 });
  chart.data.datasets = datasets;
  chart.options.scales.x.min = from;
  chart.options.scales.x.max = latest;
  chart.update();
  const canvas = chart.canvas;
  canvas.dataset.points = page.values.reduce((sum, series) => sum + series.length, 0);
  canvas.dataset.marks = page.marks.length;
  const now = Date.now();
  for (const row of page.undrawnRows) row.dataset.shownAt = now;
  page.undrawnRows = [];
}

function scheduleDraw() {
  if (page.drawPending) return;
  page.drawPending = true;
  requestAnimationFrame(draw);
}

function cell(row, text, number) {
  const td = row.insertCell();
  td.textContent = text;
  if (number) td.className = "number";
  return td;
}

function addOccurrence(event) {
  const x = Date.parse(event.start);
  page.marks.push({ x, y: event.value, pattern: event.pattern });
  const body = document.querySelector("#occurrences tbody");
  const row = body.insertRow(0);
  row.dataset.time = Date.parse(event.time);
  row.dataset.block = event.block;
  cell(row, clock(x));
  cell(row, event.name);
  cell(row, event.value, true);
  cell(row, event.threshold, true);
  cell(row, streamPlace(event.start_seconds), true);
  const audio = cell(row, event.match_error ? "not saved" : "");
  if (event.match_file) {
    const player = document.createElement("audio");
    player.controls = true;
    player.preload = "none";
    player.src = "matches/" + encodeURIComponent(event.match_file.split("/").pop());
    audio.appendChild(player);
  }
  while (body.rows.length > MAX_ROWS) body.deleteRow(body.rows.length - 1);
  document.getElementById("none-yet").hidden = true;
  page.undrawnRows.push(row);
}

function takeSnapshot(state) {
  page.patterns = [];
  takePatterns(state.patterns);
  page.historyMs = state.history_seconds * 1000;
  page.marks = [];
  page.undrawnRows = [];
  document.querySelector("#occurrences tbody").replaceChildren();
  document.getElementById("none-yet").hidden = state.occurrences.length > 0;
  for (const block of state.values) addValues(block);
  for (const occurrence of state.occurrences) addOccurrence(occurrence);
  page.counts = Object.assign({}, state.counts);
  showCounts();
  document.getElementById("input").textContent = state.input;
  page.stopped = state.state === "stopped";
  setState(state.state, state.reason);
  scheduleDraw();
}

function takeEvent(event) {
  switch (event.event) {
    case "started":
      document.getElementById("input").textContent = event.input;
      takePatterns(event.patterns);
      setState("listening");
      break;
    case "reloaded":
      takePatterns(event.patterns);
      break;
    case "occurrence":
      addOccurrence(event);
      page.counts.occurrences = (page.counts.occurrences ?? 0) + 1;
      showCounts();
      break;
    case "input-lost":
      page.counts.input_outages = (page.counts.input_outages ?? 0) + 1;
      showCounts();
      setState("input lost", event.reason);
      break;
    case "input-back":
      setState("listening");
      break;
    case "status":
      takeCounts(event);
      break;
    case "stopped":
      takeCounts(event);
      page.stopped = true;
      setState("stopped", event.reason);
      break;
    default:
      return;
  }
  scheduleDraw();
}

function connect() {
  const stream = new EventSource("events?page");
  stream.addEventListener("state", (message) => takeSnapshot(JSON.parse(message.data)));
  stream.addEventListener("block-values", (message) => {
    addValues(JSON.parse(message.data));
    showCounts();
    scheduleDraw();
  });
  stream.onmessage = (message) => takeEvent(JSON.parse(message.data));
  stream.onerror = () => {
    if (!page.stopped) setState("disconnected", "connecting again");
  };
}

makeChart();
connect();
