// The trace page: reads the data block once, then draws one page of one step at a time.
"use strict";
(() => {
  const data = JSON.parse(document.getElementById("trace-data").textContent);
  // Items per page: a page never cuts a bracket, so it may run a little longer.
  const PAGE_ITEMS = 600;
  const PALETTE_SIZE = 8;
  const LIST_SHOWN = 3000;

  const byId = (id) => document.getElementById(id);
  const number = (n) => n.toLocaleString("en");
  // Every text of the data enters the page through textContent, never as markup.
  const make = (tag, className, text) => {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  };

  const state = { text: 0, step: 0, page: 0, item: -1, token: -1, query: null, hits: [], hitsStep: -1 };
  const WHY = ["token", "label", "group name"];

  // Per level, the tokens each node covers: [start[m], end[m]). Level 0 is the tokens.
  function prepare(text) {
    const count = text.tokens.length;
    const start = new Int32Array(count);
    const end = new Int32Array(count);
    for (let i = 0; i < count; i++) {
      start[i] = i;
      end[i] = i + 1;
    }
    text.spans = [{ start, end }];
    text.steps.forEach((step, level) => {
      const below = text.spans[level];
      const windows = step.w.length / 3;
      const up = { start: new Int32Array(windows), end: new Int32Array(windows) };
      step.owner = new Int32Array(step.n).fill(-1);
      for (let m = 0; m < windows; m++) {
        const lower = step.w[3 * m];
        const upper = step.w[3 * m + 1];
        up.start[m] = below.start[lower];
        up.end[m] = below.end[upper - 1];
        step.owner.fill(m, lower, upper);
      }
      step.pages = pageStarts(step);
      text.spans.push(up);
    });
  }

  function pageStarts(step) {
    const starts = [0];
    for (let i = PAGE_ITEMS; i < step.n; i += PAGE_ITEMS) {
      const m = step.owner[i];
      if (m >= 0 && step.w[3 * m] < i) i = step.w[3 * m + 1];
      if (i >= step.n) break;
      starts.push(i);
    }
    return starts;
  }

  const currentText = () => data.texts[state.text];
  const currentStep = () => currentText().steps[state.step];

  function pageOf(step, item) {
    let low = 0;
    let high = step.pages.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (step.pages[middle] <= item) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  function snippet(text, start, end) {
    const words = (from, to) => text.tokens.slice(from, to).join(" ");
    return end - start <= 6 ? words(start, end) : `${words(start, start + 3)} … ${words(end - 2, end)}`;
  }

  function itemElement(text, level, i) {
    const item = make("span", "item");
    item.dataset.i = i;
    if (level === 0) {
      item.append(make("span", "tok", text.tokens[i]), make("span", "lab", data.labels[text.labels[i]]));
    } else {
      // A node of a match level carries its pattern key; no label rule has one.
      const key = text.steps[level - 1].w[3 * i + 2];
      const covers = make("span", "covers", snippet(text, text.spans[level].start[i], text.spans[level].end[i]));
      const node = make("span", "tok node", data.keys[key]);
      node.title = `group ${JSON.stringify(data.names[key])}`;
      item.append(node, make("span", "lab", ""), covers);
    }
    return item;
  }

  function windowElement(text, step, m) {
    const lower = step.w[3 * m];
    const upper = step.w[3 * m + 1];
    const key = step.w[3 * m + 2];
    const chunk = make("span", `win c${key % PALETTE_SIZE}`);
    chunk.dataset.window = m;
    chunk.dataset.lower = lower;
    chunk.dataset.upper = upper;
    const cells = make("span", "cells");
    for (let i = lower; i < upper; i++) cells.append(itemElement(text, state.step, i));
    // The group's name, the value of its pattern rule, beside its key.
    const tag = make("span", "tag");
    tag.append(make("span", "key", data.keys[key]), make("span", "name", data.names[key]));
    tag.title = `pattern rule ${data.printed[key]} → ${JSON.stringify(data.names[key])}`;
    chunk.append(cells, make("span", "bracket"), tag);
    return chunk;
  }

  function renderPage() {
    const text = currentText();
    const step = currentStep();
    const from = step.pages[state.page];
    const to = state.page + 1 < step.pages.length ? step.pages[state.page + 1] : step.n;
    const content = document.createDocumentFragment();
    for (let i = from; i < to; ) {
      const m = step.owner[i];
      if (m < 0) {
        content.append(itemElement(text, state.step, i));
        i += 1;
      } else {
        content.append(windowElement(text, step, m));
        i = step.w[3 * m + 1];
      }
    }
    if (step.n === 0) content.append(make("p", "nothing", "This level is empty."));
    byId("view").replaceChildren(content);
    const unit = state.step === 0 ? "tokens" : "nodes";
    byId("page-status").textContent = step.n
      ? `Page ${number(state.page + 1)} of ${number(step.pages.length)}: ${unit} ${number(from + 1)}–${number(to)} of ${number(step.n)}`
      : "";
    byId("page-previous").disabled = state.page === 0;
    byId("page-next").disabled = state.page + 1 >= step.pages.length;
  }

  function matchList(step, limit) {
    const entries = [];
    const windows = step.w.length / 3;
    for (let m = 0; m < Math.min(windows, limit); m++) entries.push(data.printed[step.w[3 * m + 2]]);
    return windows > limit ? `[${entries.join(", ")}, …` : `[${entries.join(", ")}]`;
  }

  function renderStepInfo() {
    const text = currentText();
    const step = currentStep();
    const matches = step.w.length / 3;
    const scanned = state.step === 0 ? `the ${number(step.n)} tokens of level 0` : `the ${number(step.n)} nodes of level ${state.step}`;
    const next = matches === 0 ? `level ${state.step + 1} holds the node "0"` : `level ${state.step + 1} holds ${number(matches)} node${matches === 1 ? "" : "s"}`;
    const end = matches < 2 ? "; the engine stops here (fewer than two matches)" : "";
    byId("step-summary").textContent = `Step ${state.step + 1} scanned ${scanned}: ${number(step.tried)} windows tried, ${number(matches)} matched; ${next}${end}.`;
    byId("match-list").textContent = matchList(step, LIST_SHOWN);
    byId("match-list-all").hidden = matches <= LIST_SHOWN;

    const counts = new Map();
    for (let m = 0; m < matches; m++) {
      const key = step.w[3 * m + 2];
      counts.set(key, (counts.get(key) || 0) + 1);
    }
    const options = [...counts].sort((a, b) => b[1] - a[1]);
    const select = byId("pattern");
    select.replaceChildren(...options.map(([key, count]) => {
      const option = make("option", "", `${data.keys[key]} (${number(count)})`);
      option.value = key;
      return option;
    }));
    if (options.length === 0) select.append(make("option", "", "no match in this step"));
    select.disabled = byId("pattern-next").disabled = options.length === 0;
    byId("pattern-status").textContent = "";
    for (const tab of byId("steps").children) tab.setAttribute("aria-selected", String(Number(tab.dataset.step) === state.step));
    byId("text-summary").textContent = `${text.source === null ? "" : `${text.source}: `}${number(text.tokens.length)} tokens, ${text.steps.length} step${text.steps.length === 1 ? "" : "s"}`;
  }

  // Where the reader is: the marked item if it is in view, else the first item in view,
  // as the token it starts with and its distance from the top of the pane.
  function readerPlace() {
    const paneBox = byId("pane").getBoundingClientRect();
    const inView = (element) => {
      const box = element.getBoundingClientRect();
      return box.bottom > paneBox.top && box.top < paneBox.bottom;
    };
    const view = byId("view");
    const marked = view.querySelector(".hit");
    let element = marked !== null && inView(marked) ? marked : null;
    if (element !== null && element.classList.contains("win")) element = element.querySelector(".item");
    if (element === null) element = [...view.querySelectorAll(".item")].find(inView);
    if (element === undefined) return null;
    const token = currentText().spans[state.step].start[Number(element.dataset.i)];
    return { token, top: element.getBoundingClientRect().top - paneBox.top, marked: element.closest(".hit") !== null };
  }

  // The node of a level whose tokens hold `token`, or the first after it, or the last.
  function nodeOf(text, level, token) {
    const ends = text.spans[level].end;
    let low = 0;
    let high = ends.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (ends[middle] <= token) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // A new step opens where the reader was in the old one: the node holding the same
  // token, at the same height in the pane.
  function showStep(stepIndex, place = readerPlace()) {
    state.step = stepIndex;
    renderStepInfo();
    const step = currentStep();
    if (place === null || step.n === 0) {
      state.page = 0;
      state.item = -1;
      renderPage();
      return;
    }
    const item = Math.min(nodeOf(currentText(), stepIndex, place.token), step.n - 1);
    state.page = pageOf(step, item);
    state.item = item - 1;
    renderPage();
    const element = byId("view").querySelector(`.item[data-i="${item}"]`);
    if (place.marked) element.classList.add("hit");
    // An item the pane cut at its top comes whole into view.
    const pane = byId("pane");
    pane.scrollTop += element.getBoundingClientRect().top - pane.getBoundingClientRect().top - Math.max(0, place.top);
  }

  function showText(textIndex) {
    state.text = textIndex;
    state.token = -1;
    state.query = null;
    const tabs = currentText().steps.map((step, k) => {
      const tab = make("button", "step-tab", `Step ${k + 1}`);
      tab.type = "button";
      tab.setAttribute("role", "tab");
      tab.dataset.step = k;
      tab.addEventListener("click", () => showStep(k));
      return tab;
    });
    byId("steps").replaceChildren(...tabs);
    showStep(0, null);
  }

  // Shows the item (or, with a window index, the whole bracket) and marks it.
  function reveal(item, windowIndex) {
    const step = currentStep();
    const page = pageOf(step, item);
    if (page !== state.page) {
      state.page = page;
      renderPage();
    }
    state.item = item;
    for (const old of byId("view").querySelectorAll(".hit")) old.classList.remove("hit");
    const selector = windowIndex === undefined ? `.item[data-i="${item}"]` : `.win[data-window="${windowIndex}"]`;
    const target = byId("view").querySelector(selector);
    target.classList.add("hit");
    target.scrollIntoView({ block: "center" });
  }

  // Tokens whose text or label matches the query, and groups of the current step whose name
  // does, as { token, window, why } in text order, a group first where both start at a token.
  // By default a value matches when it holds the query, in any case; exact, when it is the
  // query itself.
  function searchHits(text, query, exact) {
    let matches;
    let values = text.tokens;
    if (exact) {
      matches = (value) => value === query;
    } else {
      const lower = query.toLowerCase();
      matches = (value) => value.includes(lower);
      text.lowerTokens ??= text.tokens.map((token) => token.toLowerCase());
      values = text.lowerTokens;
    }
    const fold = (value) => (exact ? value : value.toLowerCase());
    const labelHit = data.labels.map((label) => label !== "" && matches(fold(label)));
    const nameHit = data.names.map((name) => name !== "" && matches(fold(name)));
    const step = currentStep();
    const starts = text.spans[state.step + 1].start;
    const groups = [];
    for (let m = 0; m < step.w.length / 3; m++) {
      if (nameHit[step.w[3 * m + 2]]) groups.push({ token: starts[m], window: m, why: 2 });
    }
    const hits = [];
    let g = 0;
    for (let t = 0; t < values.length; t++) {
      while (g < groups.length && groups[g].token <= t) hits.push(groups[g++]);
      if (hits.length > 0 && hits[hits.length - 1].token === t) continue;
      if (matches(values[t])) hits.push({ token: t, window: -1, why: 0 });
      else if (labelHit[text.labels[t]]) hits.push({ token: t, window: -1, why: 1 });
    }
    while (g < groups.length) hits.push(groups[g++]);
    return hits;
  }

  function find() {
    const text = currentText();
    const query = byId("search").value;
    const exact = byId("search-exact").checked;
    const status = byId("search-status");
    // Exact, the empty query finds the empty tokens; anywhere, it would find everything.
    if (query === "" && !exact) {
      status.textContent = "nothing to find";
      return;
    }
    const asked = `${exact ? "=" : "~"}${query}`;
    // A new query starts from the top; the same one in another step goes on from where it was.
    if (asked !== state.query) {
      state.query = asked;
      state.token = -1;
      state.hitsStep = -1;
    }
    if (state.hitsStep !== state.step) {
      state.hits = searchHits(text, query, exact);
      state.hitsStep = state.step;
    }
    if (state.hits.length === 0) {
      status.textContent = "not found";
      return;
    }
    let k = state.hits.findIndex((hit) => hit.token > state.token);
    if (k < 0) k = 0;
    const hit = state.hits[k];
    state.token = hit.token;
    status.textContent = `${number(k + 1)} of ${number(state.hits.length)} (${WHY[hit.why]})`;
    if (hit.window >= 0) {
      reveal(currentStep().w[3 * hit.window], hit.window);
      return;
    }
    // On a match level, the node whose span holds the token, or the next one.
    const item = nodeOf(text, state.step, hit.token);
    if (item >= text.spans[state.step].end.length) {
      status.textContent += ", after the last node of this level";
      return;
    }
    reveal(item);
  }

  function nextPattern() {
    const step = currentStep();
    const key = Number(byId("pattern").value);
    const windows = step.w.length / 3;
    let found = -1;
    let first = -1;
    let count = 0;
    let rank = 0;
    for (let m = 0; m < windows; m++) {
      if (step.w[3 * m + 2] !== key) continue;
      count += 1;
      if (first < 0) first = m;
      if (found < 0 && step.w[3 * m] > state.item) {
        found = m;
        rank = count;
      }
    }
    if (found < 0) {
      found = first;
      rank = 1;
    }
    byId("pattern-status").textContent = `${number(rank)} of ${number(count)}`;
    reveal(step.w[3 * found], found);
  }

  function legend() {
    const longest = data.maxPattern;
    byId("legend-width").textContent = longest < 2
      ? "There is no pattern rule, so no window is tried and no step finds a match."
      : `The longest pattern key has ${longest} pieces, so the widest window holds ${longest - 1} label${longest === 2 ? "" : "s"}: at each position the engine tries windows from ${longest - 1} label${longest === 2 ? "" : "s"} down to one, one label fewer than the longest pattern, and a pattern of ${longest} labels never matches.`;
  }

  data.texts.forEach(prepare);
  const textSelect = byId("text-select");
  if (data.texts.length > 1) {
    textSelect.replaceChildren(...data.texts.map((text, k) => {
      const option = make("option", "", text.source === null ? `Text ${k + 1}` : text.source);
      option.value = k;
      return option;
    }));
    textSelect.addEventListener("change", () => showText(Number(textSelect.value)));
    byId("text-choice").hidden = false;
  }
  byId("tools").addEventListener("submit", (event) => {
    event.preventDefault();
    find();
  });
  byId("pattern-next").addEventListener("click", nextPattern);
  // Turning a page moves the place the next pattern match is looked for from.
  const turnPage = (by) => {
    state.page += by;
    state.item = currentStep().pages[state.page] - 1;
    renderPage();
    byId("pane").scrollTop = byId("view").offsetTop - byId("pane").offsetTop;
  };
  byId("page-previous").addEventListener("click", () => turnPage(-1));
  byId("page-next").addEventListener("click", () => turnPage(1));
  byId("match-list-all").addEventListener("click", () => {
    byId("match-list").textContent = matchList(currentStep(), Infinity);
    byId("match-list-all").hidden = true;
  });
  legend();
  if (data.texts.length > 0) showText(0);
  performance.mark("morvex-first-render");
})();
