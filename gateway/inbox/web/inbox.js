// The web inbox of brevio-gateway: the list of requests, kept up to date by the
// live stream, one request's fields and raw bytes (at #/requests/N), the requests
// of one connection together (at #/connections/C, or the whole list grouped by
// connection), filters, selection, delete, export, the outcome rules, and clear. Every text from a
// request goes into the page as text, never as markup.
"use strict";

const PAGE = 100;
// Kind code -> what the page calls it, from the API.
let KINDS = {};
// Reconnection waits, growing after each failure up to the last.
const BACKOFF_SECONDS = [1, 2, 4, 8, 15, 30];
// The fields the detail shows as they are; the record's bytes come after them.
const HIDDEN = new Set(["raw", "layout", "closing_raw", "closing_layout"]);

const $ = (id) => document.getElementById(id);
let stream = null;
let shown = new Map();  // request number -> row
let requests = new Map();  // request number -> the request as listed
let failures = 0;
let retry = null;
let selected = null;
let nextBefore = null;
// The connection whose requests alone are shown (#/connections/C), or null.
let connectionView = null;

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
  if (connectionView !== null) params.set("connection", connectionView);
  return params;
}

// The link of a request: inside the connection view while it is open.
function requestHash(number) {
  return connectionView !== null ? `#/connections/${connectionView}/requests/${number}` : `#/requests/${number}`;
}

function grouped() {
  return connectionView !== null || $("group").checked;
}

function localTime(iso) {
  const date = new Date(iso);
  if (isNaN(date)) return iso;
  const two = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
      `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.` +
      String(date.getMilliseconds()).padStart(3, "0");
}

function outcomeClass(outcome) {
  return outcome === "O" ? "o" : outcome === "X" ? "x" : "other";
}

// The letter with a mark and a word, so that "O" cannot read as a zero.
function outcomeLabel(outcome) {
  if (outcome === "O") return "\u2713 O accepted";
  if (outcome === "X") return "\u2717 X refused";
  return outcome;
}

function reservation(request) {
  if (!request.reservation) return "";
  return `${request.reservation.date ?? ""} ${request.reservation.time ?? ""}`.trim();
}

function kindCell(request) {
  const cell = el("td", { title: KINDS[request.kind] || "" }, el("span", { class: "kind" }, request.kind));
  if (request.scrambled) cell.append(el("span", { class: "badge", title: "message and name were scrambled on the wire" }, "scrambled"));
  return cell;
}

function row(request, fresh) {
  const pick = el("input", { type: "checkbox", class: "pick", title: "select" });
  pick.addEventListener("click", (event) => { event.stopPropagation(); selectionChanged(); });
  const tr = el("tr", { dataset: { number: request.request, kind: request.kind, outcome: request.outcome,
                                   connection: request.connection } },
      el("td", { class: "pick-cell" }, pick),
      el("td", { class: "num" }, el("a", { href: requestHash(request.request) }, request.request)),
      el("td", { class: "time", title: request.time }, localTime(request.time)),
      kindCell(request),
      el("td", { class: "account" }, request.account ?? ""),
      el("td", { class: "dest" }, request.dest ?? ""),
      el("td", { class: "name" }, request.name ?? ""),
      el("td", { class: "message", title: request.message ?? "" }, request.message ?? ""),
      el("td", { class: "url", title: request.url ?? "" }, request.url ?? ""),
      el("td", { class: "reservation" }, reservation(request)),
      el("td", {}, el("span", { class: "outcome " + outcomeClass(request.outcome) }, outcomeLabel(request.outcome)),
         request.reason !== "accepted" ? el("span", { class: "reason" }, request.reason) : null));
  if (fresh) tr.classList.add("fresh");
  tr.addEventListener("click", () => { location.hash = requestHash(request.request); });
  requests.set(request.request, request);
  return tr;
}

// What a connection's heading says: its number (a link to its view), where it
// came in, its requests, and how its held sequence stands.
function groupHeading(connection, members) {
  const first = members[0];
  const last = members[members.length - 1];
  const numbers = first === last ? `#${first.request}` : `#${first.request}\u2013#${last.request}`;
  const parts = [` \u00b7 ${first.listener} \u00b7 ${members.length} request${members.length === 1 ? "" : "s"}` +
                 ` ${numbers}`];
  const placed = members.filter((request) => request.sequence);
  if (placed.length) {
    const count = placed[0].sequence.count;
    parts.push(` \u00b7 sequence of ${count ?? "?"}`);
    const closing = members.find((request) => request.closing);
    parts.push(closing ? ` \u00b7 closing record ${closing.closing.value1} ${closing.closing.value2}`
                       : " \u00b7 no closing record yet");
  }
  return el("tr", { class: "group", dataset: { group: connection } },
      el("td", { colspan: "11" }, el("a", { href: `#/connections/${connection}` }, `connection ${connection}`), ...parts));
}

// The rows as the list shows them: newest first, or by connection (the newest
// connection first, each under its heading with its requests oldest first).
function arrange() {
  const rows = [...shown.values()].sort((a, b) => Number(b.dataset.number) - Number(a.dataset.number));
  if (!grouped()) {
    $("rows").replaceChildren(...rows);
    return;
  }
  const groups = new Map();
  for (const tr of rows) {
    const connection = tr.dataset.connection;
    if (!groups.has(connection)) groups.set(connection, []);
    groups.get(connection).push(tr);
  }
  const arranged = [];
  for (const [connection, members] of groups) {
    members.reverse();
    arranged.push(groupHeading(connection, members.map((tr) => requests.get(Number(tr.dataset.number)))), ...members);
  }
  $("rows").replaceChildren(...arranged);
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
  if (grouped()) arrange();
  showEmpty();
}

function clearList() {
  $("rows").replaceChildren();
  shown = new Map();
  requests = new Map();
  selectionChanged();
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
  if (grouped()) arrange();
  nextBefore = page.next_before;
  $("more").hidden = nextBefore === null;
  showEmpty();
  return page.cursor;
}

function setStatus(live, text) {
  document.body.dataset.live = live ? "1" : "0";
  $("status").textContent = text;
}

// After an error (the gateway stopped, or every stream slot is taken) the page
// closes the stream itself and tries again later, saying when.
function retryLater() {
  if (stream) stream.close();
  stream = null;
  clearTimeout(retry);
  const wait = BACKOFF_SECONDS[Math.min(failures, BACKOFF_SECONDS.length - 1)];
  failures += 1;
  let left = wait;
  const tick = () => {
    if (left <= 0) {
      setStatus(false, "reconnecting\u2026");
      reload();
      return;
    }
    setStatus(false, `offline \u00b7 retrying in ${left} s`);
    left -= 1;
    retry = setTimeout(tick, 1000);
  };
  tick();
}

function listen(cursor) {
  if (stream) stream.close();
  const params = filterParams();
  params.set("since", cursor);
  stream = new EventSource("/api/stream?" + params);
  stream.addEventListener("open", () => {
    failures = 0;
    setStatus(true, "live");
  });
  stream.addEventListener("error", retryLater);
  stream.addEventListener("request", (event) => {
    addNewest(JSON.parse(event.data));
    countsSoon();
  });
  // A clear or a deletion: the list as the inbox now holds it.
  stream.addEventListener("clear", () => reload());
}

async function reload() {
  clearTimeout(retry);
  const open = location.hash;
  clearList();
  try {
    listen(await loadPage(false));
  } catch (error) {
    retryLater();
    return;
  }
  refreshCounts();
  if (open) route();
}

// A field as words: nothing for none, an object's members as "name value".
function fieldValue(value) {
  if (value === null || value === undefined) return el("span", { class: "gap" }, "\u2014");
  if (typeof value === "boolean") return value ? "yes" : "no";
  if (typeof value === "object") {
    return Object.entries(value).map(([key, item]) => `${key} ${item ?? "\u2014"}`).join(", ");
  }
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
  document.body.dataset.detail = "0";
  if (selected) selected.classList.remove("selected");
  selected = null;
}

async function openRequest(number) {
  let request;
  try {
    request = await json(`/api/requests/${number}`);
  } catch (error) {
    closeDetail();
    $("notice").textContent = `request ${number} is not in the inbox`;
    return;
  }
  $("notice").textContent = "";
  if (selected) selected.classList.remove("selected");
  selected = shown.get(number) || null;
  if (selected) selected.classList.add("selected");
  $("detail").dataset.number = number;
  $("detail-title").textContent = `#${request.request} ${request.kind} \u00b7 ${KINDS[request.kind] || ""}`;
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
  document.body.dataset.detail = "1";
  showSequence(request);
}

// The held sequence the request belongs to: every request of its connection.
function showSequence(request) {
  const list = $("sequence-list");
  list.replaceChildren();
  const members = [...requests.values()].filter((other) => other.connection === request.connection)
      .sort((a, b) => a.request - b.request);
  $("sequence").hidden = members.length < 2;
  $("sequence-view").href = `#/connections/${request.connection}`;
  for (const other of members) {
    const item = el("li", other.request === request.request ? { class: "current" } : {},
        el("a", { href: requestHash(other.request) }, `#${other.request} ${other.kind}`),
        ` ${other.dest ?? ""} ${outcomeLabel(other.outcome)}`);
    list.append(item);
  }
}

// #/requests/N opens request N; #/connections/C shows connection C's requests
// alone, and #/connections/C/requests/N opens one of them; anything else shows
// every request with the detail closed.
function route() {
  const match = /^#(?:\/connections\/(\d+))?(?:\/requests\/(\d+))?$/.exec(location.hash);
  const connection = match && match[1] !== undefined ? Number(match[1]) : null;
  if (connection !== connectionView) {
    connectionView = connection;
    $("connection-view").hidden = connection === null;
    $("connection-title").textContent = connection === null ? "" :
        `Connection ${connection}: its requests together, oldest first`;
    reload();  // which routes again, to the request if one is named
    return;
  }
  if (match && match[2] !== undefined) openRequest(Number(match[2]));
  else closeDetail();
}

function picked() {
  return [...$("rows").querySelectorAll("input.pick:checked")].map((box) => Number(box.closest("tr").dataset.number));
}

function selectionChanged() {
  const count = picked().length;
  $("delete-picked").disabled = count === 0;
  $("delete-picked").textContent = count ? `Delete ${count} selected` : "Delete selected";
}

async function deleteRequests(numbers) {
  if (!numbers.length) return;
  await json("/api/requests/delete", { method: "POST", headers: { "Content-Type": "application/json" },
                                       body: JSON.stringify({ requests: numbers }) });
  for (const number of numbers) {
    shown.get(number)?.remove();
    shown.delete(number);
    requests.delete(number);
  }
  if (numbers.includes(Number($("detail").dataset.number))) {
    location.hash = connectionView !== null ? `#/connections/${connectionView}` : "";
  }
  if (grouped()) arrange();
  selectionChanged();
  showEmpty();
  refreshCounts();
}

// The requests shown (the selection, if any), newest first.
function exported() {
  const chosen = new Set(picked());
  return [...$("rows").children].map((tr) => requests.get(Number(tr.dataset.number)))
      .filter((request) => request && (!chosen.size || chosen.has(request.request)));
}

function download(name, type, text) {
  const link = el("a", { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.append(link);
  link.click();
  link.remove();
}

function csvCell(value) {
  const text = value === null || value === undefined ? "" :
      typeof value === "object" ? Object.entries(value).map(([k, v]) => `${k} ${v ?? ""}`).join(", ") : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

function exportCsv() {
  const rows = exported();
  const columns = [...new Set(rows.flatMap((request) => Object.keys(request)))];
  const lines = [columns.join(",")].concat(rows.map((request) => columns.map((key) => csvCell(request[key])).join(",")));
  download("requests.csv", "text/csv", lines.join("\r\n") + "\r\n");
}

function exportJsonLines() {
  download("requests.jsonl", "application/x-ndjson", exported().map((request) => JSON.stringify(request) + "\n").join(""));
}

async function loadRules() {
  try {
    $("rules-text").value = JSON.stringify(await json("/api/rules"), null, 1);
    $("rules-note").textContent = "as the gateway answers now";
  } catch (error) {
    $("rules-note").textContent = error.message;
  }
}

async function saveRules() {
  try {
    const saved = await json("/api/rules", { method: "PUT", headers: { "Content-Type": "application/json" },
                                             body: $("rules-text").value });
    $("rules-text").value = JSON.stringify(saved, null, 1);
    $("rules-note").textContent = "saved";
  } catch (error) {
    $("rules-note").textContent = error.message;
  }
}

async function loadKinds() {
  try {
    const kinds = await json("/api/kinds");
    KINDS = Object.fromEntries(kinds.map((kind) => [kind.kind, kind.word]));
    for (const kind of kinds) $("f-kind").append(el("option", { value: kind.kind }, `${kind.kind} ${kind.word}`));
  } catch (error) {
    KINDS = {};
  }
}

let typing = null;
function filtersChanged() {
  clearTimeout(typing);
  typing = setTimeout(reload, 200);
}

document.addEventListener("DOMContentLoaded", async () => {
  $("filters").addEventListener("input", filtersChanged);
  window.addEventListener("hashchange", route);
  $("delete-picked").addEventListener("click", () => deleteRequests(picked()));
  $("detail-delete").addEventListener("click", () => deleteRequests([Number($("detail").dataset.number)]));
  $("export-csv").addEventListener("click", exportCsv);
  $("export-jsonl").addEventListener("click", exportJsonLines);
  $("rules").addEventListener("toggle", () => { if ($("rules").open) loadRules(); });
  $("rules-save").addEventListener("click", saveRules);
  $("filters").addEventListener("submit", (event) => event.preventDefault());
  $("more").addEventListener("click", () => loadPage(true));
  $("detail-close").addEventListener("click", () => {
    location.hash = connectionView !== null ? `#/connections/${connectionView}` : "";
  });
  $("group").addEventListener("change", arrange);
  $("clear").addEventListener("click", async () => {
    await json("/api/requests", { method: "DELETE" });
    clearList();
    refreshCounts();
  });
  await loadKinds();
  reload();
});
