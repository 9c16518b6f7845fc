// The web inbox of brevio-gateway: the list of requests, kept up to date by the
// live stream, one request's fields and raw bytes, filters and clear. Every text
// from a request goes into the page as text, never as markup.
"use strict";

const PAGE = 100;
const KINDS = {
  UC: "held send", short: "short form", bC: "single send", QX: "scrambled", BC: "list entry",
  IC: "URL send", VC: "URL list entry", aC: "login", JC: "balance",
};
// The fields the detail shows as they are; the record's bytes come after them.
const HIDDEN = new Set(["raw", "layout", "closing_raw", "closing_layout"]);

const $ = (id) => document.getElementById(id);
let stream = null;
let shown = new Map();  // request number -> row
let selected = null;
let nextBefore = null;

function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (key === "class") node.className = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

function filterParams() {
  const params = new URLSearchParams();
  for (const [name, id] of [["dest", "f-dest"], ["kind", "f-kind"], ["outcome", "f-outcome"], ["q", "f-q"]]) {
    const value = $(id).value.trim();
    if (value) params.set(name, value);
  }
  return params;
}

function localTime(iso) {
  const date = new Date(iso);
  if (isNaN(date)) return iso;
  const two = (n) => String(n).padStart(2, "0");
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.` +
      String(date.getMilliseconds()).padStart(3, "0");
}

function outcomeClass(outcome) {
  return outcome === "O" ? "o" : outcome === "X" ? "x" : "other";
}

function kindCell(request) {
  const cell = el("td", { title: KINDS[request.kind] || "" }, el("span", { class: "kind" }, request.kind));
  if (request.scrambled) cell.append(el("span", { class: "badge", title: "message and name were scrambled on the wire" }, "scrambled"));
  return cell;
}

function row(request, fresh) {
  const tr = el("tr", { dataset: { number: request.request, kind: request.kind, outcome: request.outcome } },
      el("td", { class: "num" }, request.request),
      el("td", { class: "time", title: request.time }, localTime(request.time)),
      kindCell(request),
      el("td", { class: "account" }, request.account ?? ""),
      el("td", { class: "dest" }, request.dest ?? ""),
      el("td", { class: "name" }, request.name ?? ""),
      el("td", { class: "message", title: request.message ?? "" }, request.message ?? ""),
      el("td", {}, el("span", { class: "outcome " + outcomeClass(request.outcome) }, request.outcome),
         request.reason !== "accepted" ? el("span", { class: "reason" }, request.reason) : null));
  if (fresh) tr.classList.add("fresh");
  tr.addEventListener("click", () => openRequest(request.request));
  return tr;
}

function showEmpty() {
  $("empty").hidden = $("rows").children.length > 0;
}

function addNewest(request) {
  if (shown.has(request.request)) return;
  const tr = row(request, true);
  // Newest first: by request number, which connections can report a little out of order.
  let before = null;
  for (const other of $("rows").children) {
    if (Number(other.dataset.number) < request.request) { before = other; break; }
  }
  $("rows").insertBefore(tr, before);
  shown.set(request.request, tr);
  showEmpty();
}

function clearList() {
  $("rows").replaceChildren();
  shown = new Map();
  nextBefore = null;
  $("more").hidden = true;
  closeDetail();
  showEmpty();
}

async function json(url, options) {
  const response = await fetch(url, options);
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

async function refreshCounts() {
  try {
    const summary = await json("/api/summary");
    const outcomes = Object.entries(summary.outcomes).map(([k, v]) => `${k} ${v}`).join(", ");
    $("counts").textContent = `the inbox holds ${summary.inbox.held} requests` +
        ` (${summary.inbox.messages} messages) · ${summary.requests} since start` +
        (outcomes ? ` (${outcomes})` : "");
  } catch (error) {
    $("counts").textContent = "";
  }
}

let countsPending = false;
function countsSoon() {
  if (countsPending) return;
  countsPending = true;
  setTimeout(() => { countsPending = false; refreshCounts(); }, 250);
}

async function loadPage(append) {
  const params = filterParams();
  params.set("limit", PAGE);
  if (append && nextBefore !== null) params.set("before", nextBefore);
  const page = await json("/api/requests?" + params);
  for (const request of page.requests) {
    if (shown.has(request.request)) continue;
    const tr = row(request, false);
    $("rows").append(tr);
    shown.set(request.request, tr);
  }
  nextBefore = page.next_before;
  $("more").hidden = nextBefore === null;
  showEmpty();
  return page.cursor;
}

function listen(cursor) {
  if (stream) stream.close();
  const params = filterParams();
  params.set("since", cursor);
  stream = new EventSource("/api/stream?" + params);
  stream.addEventListener("open", () => {
    document.body.dataset.live = "1";
    $("status").textContent = "live";
  });
  stream.addEventListener("error", () => {
    document.body.dataset.live = "0";
    $("status").textContent = "reconnecting…";
  });
  stream.addEventListener("request", (event) => {
    addNewest(JSON.parse(event.data));
    countsSoon();
  });
  stream.addEventListener("clear", () => {
    clearList();
    countsSoon();
  });
}

async function reload() {
  clearList();
  try {
    listen(await loadPage(false));
  } catch (error) {
    $("status").textContent = "offline";
  }
  refreshCounts();
}

function fieldValue(value) {
  if (value === null) return el("span", { class: "gap" }, "null");
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// The record's bytes, 16 to a row, each byte coloured by the field it belongs to
// and every field's first byte marked; bytes of no field are grey.
function hexDump(hex, layout) {
  const bytes = [];
  for (let i = 0; i + 1 < hex.length; i += 2) bytes.push(parseInt(hex.slice(i, i + 2), 16));
  const owner = new Array(bytes.length).fill(-1);
  layout.forEach((field, index) => {
    for (let at = field.offset; at < field.offset + field.width && at < bytes.length; ++at) owner[at] = index;
  });
  const dump = el("div", { class: "hexdump" });
  const spans = layout.map(() => []);
  for (let start = 0; start < bytes.length; start += 16) {
    const hexCell = el("span", { class: "hex" });
    const ascCell = el("span", { class: "asc" });
    for (let at = start; at < Math.min(start + 16, bytes.length); ++at) {
      const index = owner[at];
      const field = layout[index];
      const cls = index < 0 ? "gap" : "c" + (index % 6) + (field.offset === at ? " start" : "");
      const title = index < 0 ? `byte ${at}` : `${field.name} (offset ${field.offset}, ${field.width} bytes): byte ${at}`;
      const props = { class: cls, title, dataset: { at: String(at) } };
      if (index >= 0) props.dataset.field = field.name;
      const h = el("span", props, bytes[at].toString(16).padStart(2, "0"));
      const c = bytes[at];
      const a = el("span", { ...props, dataset: { ...props.dataset } }, c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : ".");
      hexCell.append(h);
      ascCell.append(a);
      if (index >= 0) spans[index].push(h, a);
    }
    dump.append(el("div", { class: "row" }, el("span", { class: "off" }, String(start).padStart(3, "0")), hexCell, ascCell));
  }
  const legend = el("div", { class: "legend" });
  layout.forEach((field, index) => {
    const item = el("span", { class: "c" + (index % 6), title: `offset ${field.offset}, ${field.width} bytes`,
                              dataset: { field: field.name } }, `${field.name} ${field.offset}+${field.width}`);
    item.addEventListener("mouseenter", () => spans[index].forEach((s) => s.classList.add("hot")));
    item.addEventListener("mouseleave", () => spans[index].forEach((s) => s.classList.remove("hot")));
    legend.append(item);
  });
  return el("div", {}, dump, legend);
}

function closeDetail() {
  $("detail").hidden = true;
  if (selected) selected.classList.remove("selected");
  selected = null;
}

async function openRequest(number) {
  let request;
  try {
    request = await json(`/api/requests/${number}`);
  } catch (error) {
    return;
  }
  if (selected) selected.classList.remove("selected");
  selected = shown.get(number) || null;
  if (selected) selected.classList.add("selected");
  $("detail").dataset.number = number;
  $("detail-title").textContent = `#${request.request} ${request.kind} · ${KINDS[request.kind] || ""}` +
      (request.scrambled ? " (scrambled)" : "");
  const body = $("fields").tBodies[0];
  body.replaceChildren();
  for (const [key, value] of Object.entries(request)) {
    if (HIDDEN.has(key)) continue;
    body.append(el("tr", { dataset: { key } }, el("td", {}, key), el("td", { class: "value" }, fieldValue(value))));
  }
  $("raw-size").textContent = `${request.raw.length / 2} bytes`;
  $("raw-dump").replaceChildren(hexDump(request.raw, request.layout));
  $("closing").hidden = !request.closing_raw;
  $("closing-dump").replaceChildren(request.closing_raw ? hexDump(request.closing_raw, request.closing_layout) : "");
  $("detail").hidden = false;
}

let typing = null;
function filtersChanged() {
  clearTimeout(typing);
  typing = setTimeout(reload, 200);
}

document.addEventListener("DOMContentLoaded", () => {
  $("filters").addEventListener("input", filtersChanged);
  $("filters").addEventListener("submit", (event) => event.preventDefault());
  $("more").addEventListener("click", () => loadPage(true));
  $("detail-close").addEventListener("click", closeDetail);
  $("clear").addEventListener("click", async () => {
    await json("/api/requests", { method: "DELETE" });
    clearList();
    refreshCounts();
  });
  reload();
});
