// viewer.js - the page viewer: pan and zoom, search, the panel, net hover, layers, warnings.
// It reads the page's data from the JSON script element #zpb-data and works on the inline SVG;
// it fetches nothing. Texts from the page only ever reach the document as textContent.
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("zpb-data").textContent);
  var view = document.getElementById("view");
  // A large page's picture comes as markup in a script element (much faster to parse this way).
  var deferred = document.getElementById("zpb-svg");
  if (deferred) view.innerHTML = deferred.textContent; // in #view: replaced with the picture
  var svg = view.querySelector("svg");
  var panel = document.getElementById("details");
  var results = document.getElementById("results");
  var search = document.getElementById("search");
  var ZOOM_STEP = 1.25; // one wheel notch or key press
  var PAN_STEP = 0.1; // share of the view one arrow key moves
  var MAX_RESULTS = 500; // listed; every match is still highlighted

  // --- The view box: pan and zoom ---------------------------------------------------------
  var home = svg.viewBox.baseVal;
  var fitBox = { x: home.x, y: home.y, w: home.width, h: home.height };
  var box = { x: fitBox.x, y: fitBox.y, w: fitBox.w, h: fitBox.h };
  function apply() {
    svg.setAttribute("viewBox", box.x + " " + box.y + " " + box.w + " " + box.h);
  }
  // The page point under a client position, through the SVG's own transform.
  function toPage(clientX, clientY) {
    var m = svg.getScreenCTM();
    if (!m) return { x: box.x + box.w / 2, y: box.y + box.h / 2 };
    var p = new DOMPoint(clientX, clientY).matrixTransform(m.inverse());
    return { x: p.x, y: p.y };
  }
  function zoomAt(factor, at) {
    at = at || { x: box.x + box.w / 2, y: box.y + box.h / 2 };
    box.x = at.x - (at.x - box.x) / factor;
    box.y = at.y - (at.y - box.y) / factor;
    box.w /= factor;
    box.h /= factor;
    apply();
  }
  function fit() {
    box = { x: fitBox.x, y: fitBox.y, w: fitBox.w, h: fitBox.h };
    apply();
  }
  function pan(dx, dy) {
    box.x += dx;
    box.y += dy;
    apply();
  }
  // Zooms to an element's box (SVG user units), with room around it.
  function zoomTo(element) {
    var b;
    try {
      b = element.getBBox();
    } catch (e) {
      return;
    }
    var m = element.getCTM && element.getCTM();
    var root = svg.getCTM();
    if (m && root) {
      // The element's box in the root's user units (notes may be rotated).
      var rel = root.inverse().multiply(m);
      var pts = [[b.x, b.y], [b.x + b.width, b.y], [b.x, b.y + b.height], [b.x + b.width, b.y + b.height]]
        .map(function (q) { return new DOMPoint(q[0], q[1]).matrixTransform(rel); });
      var xs = pts.map(function (p) { return p.x; }), ys = pts.map(function (p) { return p.y; });
      b = { x: Math.min.apply(null, xs), y: Math.min.apply(null, ys) };
      b.width = Math.max.apply(null, xs) - b.x;
      b.height = Math.max.apply(null, ys) - b.y;
    }
    var grid = +svg.getAttribute("data-grid") || 1;
    var size = Math.max(b.width, b.height, 6 * grid) * 2.5;
    var aspect = view.clientWidth / Math.max(1, view.clientHeight);
    box.w = aspect >= 1 ? size * aspect : size;
    box.h = aspect >= 1 ? size : size / aspect;
    box.x = b.x + b.width / 2 - box.w / 2;
    box.y = b.y + b.height / 2 - box.h / 2;
    apply();
  }

  view.addEventListener("wheel", function (e) {
    e.preventDefault();
    zoomAt(e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, toPage(e.clientX, e.clientY));
  }, { passive: false });
  var drag = null;
  view.addEventListener("mousedown", function (e) {
    if (e.button !== 0) return;
    drag = { x: e.clientX, y: e.clientY, moved: false };
  });
  window.addEventListener("mousemove", function (e) {
    if (!drag) return;
    var dx = e.clientX - drag.x, dy = e.clientY - drag.y;
    if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) return;
    drag.moved = true;
    view.classList.add("dragging");
    var a = toPage(drag.x, drag.y), b = toPage(e.clientX, e.clientY);
    pan(a.x - b.x, a.y - b.y);
    drag.x = e.clientX;
    drag.y = e.clientY;
  });
  window.addEventListener("mouseup", function (e) {
    var moved = drag && drag.moved;
    drag = null;
    view.classList.remove("dragging");
    if (!moved && view.contains(e.target)) pick(e.clientX, e.clientY, e.target);
  });
  document.addEventListener("keydown", function (e) {
    if (e.target === search) {
      if (e.key === "Enter") showResult(0);
      if (e.key === "Escape") { search.value = ""; runSearch(); view.focus(); }
      return;
    }
    var k = e.key;
    if (k === "+" || k === "=") zoomAt(ZOOM_STEP);
    else if (k === "-" || k === "_") zoomAt(1 / ZOOM_STEP);
    else if (k === "0" || k === "f" || k === "Home") fit();
    else if (k === "ArrowLeft") pan(-box.w * PAN_STEP, 0);
    else if (k === "ArrowRight") pan(box.w * PAN_STEP, 0);
    else if (k === "ArrowUp") pan(0, -box.h * PAN_STEP);
    else if (k === "ArrowDown") pan(0, box.h * PAN_STEP);
    else if (k === "/") { search.focus(); }
    else return;
    e.preventDefault();
  });
  document.getElementById("zoom-in").addEventListener("click", function () { zoomAt(ZOOM_STEP); });
  document.getElementById("zoom-out").addEventListener("click", function () { zoomAt(1 / ZOOM_STEP); });
  document.getElementById("fit").addEventListener("click", fit);

  // --- Elements by kind and index -----------------------------------------------------------
  function indexed(selector) {
    var out = [];
    svg.querySelectorAll(selector).forEach(function (e) { out[+e.getAttribute("data-i")] = e; });
    return out;
  }
  var els = {
    instance: indexed("g.instance"),
    wire: indexed("line.wire"),
    note: indexed("text.note"),
    dot: indexed("circle.dot"),
    arc: indexed(".arc")
  };
  // By net index (data-net-id, a wire's netIndex); unnamed nets too.
  var wiresOfNet = data.nets.map(function (n) {
    return n.wires.map(function (i) { return els.wire[i]; });
  });
  function netTitle(k) { return data.nets[k].name !== null ? data.nets[k].name : "(unnamed)"; }

  // --- Highlights ------------------------------------------------------------------------------
  function mark(list, cls, on) {
    list.forEach(function (e) { if (e) e.classList.toggle(cls, on); });
  }
  var hits = [];
  var selected = [];
  var hovered = [];
  svg.addEventListener("mouseover", function (e) {
    var net = e.target.getAttribute && e.target.getAttribute("data-net-id");
    mark(hovered, "net-hover", false);
    hovered = net !== null && wiresOfNet[+net] ? wiresOfNet[+net] : [];
    mark(hovered, "net-hover", true);
  });
  svg.addEventListener("mouseleave", function () {
    mark(hovered, "net-hover", false);
    hovered = [];
  });

  // --- Search ------------------------------------------------------------------------------
  // Each entry: what it is, what it says, the elements it lights up.
  var entries = [];
  data.instances.forEach(function (d, i) {
    var words = [d.name, d.refdes, d.value, d.component].concat(d.properties.map(function (p) { return p[1]; }));
    entries.push({ kind: "instance", label: (d.refdes || d.name) + " " + d.component + (d.value ? " " + d.value : ""),
                   words: words, els: [els.instance[i]], index: i });
  });
  data.nets.forEach(function (n, k) {
    if (n.name === null) return;  // nothing to search by
    entries.push({ kind: "net", label: n.name + " (" + n.wires.length + " wires)", words: [n.name],
                   els: wiresOfNet[k].slice(), net: k });
  });
  data.notes.forEach(function (d, i) {
    entries.push({ kind: "note", label: d.text, words: [d.text], els: [els.note[i]], index: i });
  });
  entries.forEach(function (e) {
    e.haystack = e.words.filter(function (w) { return w; }).join("\u0000").toLowerCase();
  });
  var found = [];
  function runSearch() {
    var q = search.value.trim().toLowerCase();
    mark(hits, "hit", false);
    hits = [];
    found = q ? entries.filter(function (e) { return e.haystack.indexOf(q) >= 0; }) : [];
    found.forEach(function (e) { hits = hits.concat(e.els); });
    mark(hits, "hit", true);
    results.textContent = "";
    found.slice(0, MAX_RESULTS).forEach(function (e, k) {
      var li = document.createElement("li");
      var kind = document.createElement("span");
      kind.className = "kind";
      kind.textContent = e.kind;
      li.appendChild(kind);
      li.appendChild(document.createTextNode(e.label));
      li.addEventListener("click", function () { showResult(k); });
      results.appendChild(li);
    });
    document.getElementById("match-count").textContent =
      q ? found.length + (found.length === 1 ? " match" : " matches") : "";
  }
  function showResult(k) {
    var e = found[k];
    if (!e) return;
    results.querySelectorAll("li").forEach(function (li, j) { li.classList.toggle("current", j === k); });
    var target = e.els.length === 1 ? e.els[0] : groupBox(e.els);
    if (target) zoomTo(target);
    if (e.kind === "instance") showInstance(e.index);
    else if (e.kind === "note") showNote(e.index);
    else if (e.kind === "net") showNet(e.net);
  }
  // A stand-in with the box around several elements, for zoomTo.
  function groupBox(list) {
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    list.forEach(function (el) {
      if (!el) return;
      var b = el.getBBox();
      x0 = Math.min(x0, b.x); y0 = Math.min(y0, b.y);
      x1 = Math.max(x1, b.x + b.width); y1 = Math.max(y1, b.y + b.height);
    });
    if (x0 === Infinity) return null;
    return { getBBox: function () { return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 }; } };
  }
  search.addEventListener("input", runSearch);

  // --- The panel -----------------------------------------------------------------------------
  function clearPanel(title) {
    panel.textContent = "";
    var h = document.createElement("h2");
    h.textContent = title;
    panel.appendChild(h);
  }
  function table(rows, heads) {
    var t = document.createElement("table");
    if (heads) {
      var tr = document.createElement("tr");
      heads.forEach(function (h) { var th = document.createElement("th"); th.textContent = h; tr.appendChild(th); });
      t.appendChild(tr);
    }
    rows.forEach(function (r) {
      var tr = document.createElement("tr");
      r.forEach(function (c, j) {
        var td = document.createElement(j === 0 && !heads ? "th" : "td");
        td.textContent = c === null || c === undefined ? "" : String(c);
        tr.appendChild(td);
      });
      t.appendChild(tr);
    });
    panel.appendChild(t);
  }
  function sub(title) {
    var h = document.createElement("h2");
    h.textContent = title;
    panel.appendChild(h);
  }
  function setSelected(list) {
    mark(selected, "selected", false);
    selected = list.filter(function (e) { return e; });
    mark(selected, "selected", true);
  }
  function offset(o) { return o < 0 ? "unknown" : o; }
  var VIS = ["hidden", "value", "value", "name and value"]; // as the picture shows them
  function vis(v) { return VIS[v] || String(v); }
  function showInstance(i) {
    var d = data.instances[i];
    clearPanel((d.border ? "Page border " : "Instance ") + d.name);
    table([["instance", d.name], ["component", d.component], ["refdes", d.refdes], ["value", d.value],
           ["position", d.x + ", " + d.y], ["version", d.version], ["record", "component at offset " + offset(d.offset)]]);
    sub("Properties (" + d.properties.length + ")");
    table(d.properties.map(function (p) { return [p[0], p[1], vis(p[2])]; }), ["name", "value", "shown"]);
    sub("Pins (" + d.pins.length + ")");
    table(d.pins.map(function (p) { return [p[0], p[1] + ", " + p[2]]; }), ["pin", "at"]);
    if (d.pinProperties.length) {
      sub("Pin properties (" + d.pinProperties.length + ")");
      table(d.pinProperties.map(function (p) { return [p[0], p[1], p[2], vis(p[3])]; }), ["pin", "name", "value", "shown"]);
    }
    setSelected([els.instance[i]]);
  }
  function showWire(i) {
    var d = data.wires[i];
    clearPanel("Wire");
    table([["from", d.x1 + ", " + d.y1], ["to", d.x2 + ", " + d.y2], ["pattern", d.pattern],
           ["net", d.netIndex !== null ? netTitle(d.netIndex) : null],
           ["record", "wire at offset " + offset(d.offset)]]);
    sub("Properties (" + d.properties.length + ")");
    table(d.properties.map(function (p) { return [p[0], p[1], vis(p[2])]; }), ["name", "value", "shown"]);
    setSelected(d.netIndex !== null ? [els.wire[i]].concat(wiresOfNet[d.netIndex]) : [els.wire[i]]);
  }
  function showNet(k) {
    clearPanel("Net " + netTitle(k));
    table([["wires", wiresOfNet[k].length]]);
    setSelected(wiresOfNet[k]);
  }
  function showNote(i) {
    var d = data.notes[i];
    clearPanel("Note");
    table([["text", d.text], ["position", d.x + ", " + d.y], ["size", d.size], ["angle", d.angle],
           ["justification", d.justification], ["colour", d.color], ["record", "note at offset " + offset(d.offset)]]);
    setSelected([els.note[i], els.note[i] && els.note[i].previousSibling]);
  }
  function showDot(i) {
    var d = data.dots[i];
    clearPanel("Connection dot");
    table([["name", d.name], ["position", d.x + ", " + d.y], ["record", "dot at offset " + offset(d.offset)]]);
    setSelected([els.dot[i]]);
  }
  function showArc(i) {
    var d = data.arcs[i];
    clearPanel("Arc");
    table([["centre", d.x + ", " + d.y], ["radius", d.radius], ["start", d.start], ["stop", d.stop],
           ["colour", d.color], ["record", "arc at offset " + offset(d.offset)]]);
    setSelected([els.arc[i]]);
  }
  // What was clicked: the element under the pointer, else the nearest within a few pixels (a
  // wire is a line of one or two pixels).
  var NEAR = [[0, 3], [0, -3], [3, 0], [-3, 0], [0, 6], [0, -6], [6, 0], [-6, 0]];
  function pick(x, y, target) {
    if (select(target)) return;
    for (var k = 0; k < NEAR.length; k++) {
      var el = document.elementFromPoint(x + NEAR[k][0], y + NEAR[k][1]);
      if (el && svg.contains(el) && select(el)) return;
    }
  }
  function select(target) {
    var el = target;
    while (el && el !== svg) {
      var i = +el.getAttribute("data-i");
      var owner = el.getAttribute("data-owner");
      var show = null;
      if (el.classList.contains("instance") || owner === "instance") show = showInstance;
      else if (owner === "wire" || el.classList.contains("wire")) show = showWire;
      else if (el.classList.contains("note") || el.classList.contains("note-box")) show = showNote;
      else if (el.classList.contains("dot")) show = showDot;
      else if (el.classList.contains("arc")) show = showArc;
      if (show) {
        show(i);
        return true;
      }
      el = el.parentNode;
    }
    return false;
  }

  // --- Layers and warnings -----------------------------------------------------------------
  document.querySelectorAll("#layers input").forEach(function (box) {
    box.addEventListener("change", function () {
      svg.classList.toggle("hide-" + box.getAttribute("data-layer"), !box.checked);
    });
  });
  var warnings = document.getElementById("warnings");
  data.warnings.forEach(function (w) {
    var li = document.createElement("li");
    li.textContent = w;
    warnings.appendChild(li);
  });
  document.getElementById("warning-count").textContent = data.warnings.length;

  // For tools and tests: the same actions as the controls.
  window.zpbViewer = {
    search: function (q) { search.value = q; runSearch(); return found.length; },
    showResult: showResult,
    fit: fit,
    zoom: function (f) { zoomAt(f); },
    viewBox: function () { return [box.x, box.y, box.w, box.h]; },
    highlighted: function () { return hits.slice(); }
  };
  view.focus();
})();
