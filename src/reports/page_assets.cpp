/*
 * Holds the style sheet and the script of a findings page as two text constants, for the page's
 * markup to embed. The script gathers the items already in the list, adds those a JSON block
 * carries as pairs of kind and markup, and filters both by the checked kinds and the search text.
 * Matches enter the page in pieces, a new one when scrolling nears the end, so a long list costs
 * little at the start. Style and script both find their targets by id and class name, so a name
 * changed in the markup must change here too.
 */
#include "page_assets.h"

namespace reports::html {

// Several rules work by selector weight. A mark with two classes, say mc and mw, also matches the
// single-class rules, but the rule naming both outweighs them and paints the overlap purple;
// likewise a kind without its own k- rule keeps the plain badge colour. The marks in the text
// share a background with the matching found entries, so change such a pair together. The script
// shows and hides the filter form, list items and notes through the hidden attribute, which a
// display rule on those elements would override. The raw string ends at the first closing
// parenthesis followed by css and a quote.
const std::string_view kPageStyle = R"css(
body { font: 15px/1.5 "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; margin: 1em 2em;
  color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.2em; margin: 1.2em 0 .4em; }
table { border-collapse: collapse; }
th, td { padding: .15em .6em; text-align: left; vertical-align: top; }
.facts th { color: #555; font-weight: normal; }
.counts td, .stats td { text-align: right; }
.stats tr.group th { background: #eee; }
.stats tbody tr:hover { background: #f6f6f6; }
.reason { border-left: 4px solid #c33; padding: .3em .8em; background: #fdf0f0; }
#filter { margin: .5em 0; }
#filter label { margin-right: 1em; white-space: nowrap; }
#search { width: 20em; }
#list { list-style: none; padding: 0; margin: 0; }
#list > li { border-bottom: 1px solid #e4e4e4; }
summary { cursor: pointer; padding: .2em 0; }
summary > span { margin-right: .8em; }
.row { display: inline-block; min-width: 6em; color: #555; }
.id { font-family: monospace; }
.kind { font-size: .85em; padding: 0 .4em; border-radius: 3px; background: #eef; }
.k-company .kind { background: #fde2c8; } .k-entity .kind { background: #e3f1d4; }
.k-stock .kind { background: #d9e8fb; } .k-unknown .kind { background: #eee; }
.k-format .kind { background: #f6d6e6; }
.detail { margin: .2em 0 .8em 1.5em; }
.detail th { color: #555; font-weight: normal; white-space: nowrap; }
.news { white-space: pre-wrap; background: #fafafa; border: 1px solid #ddd; padding: .5em;
  max-width: 60em; }
mark { border-radius: 2px; padding: 0 1px; }
mark.mc, .found.company { background: #ffd180; }
mark.mw, .found.word { background: #b9f6ca; }
mark.ms, .found.code { background: #a7c7ff; }
mark.mc.mw, mark.mc.ms, mark.mw.ms { background: #e0b0ff; }
.missing { color: #b00; text-decoration: underline wavy #b00; }
.note { color: #555; }
.chart text { font-size: 12px; fill: #333; }
.chart .p { fill: #4caf50; } .chart .n { fill: #9e9e9e; } .chart .g { fill: #e53935; }
.chart .a { fill: #ff9800; }
)css";

// Runs at once, so it must stand after the elements it looks up; without the list or form it
// leaves the page as written. Search keys come straight from the markup text, so unseen items need
// no elements, but the opening tags in keyOf must match the markup exactly or that field is not
// searched. Tags are stripped before references are decoded, in one pass, so an escaped "&amp;lt;"
// yields "&lt;", not "<". With 450 matches, placeMore reaches 200, 400, then 450. Clearing the
// list only detaches items; their entries keep them for the next selection. An address with an
// empty kinds= unchecks the boxes and shows nothing.
const std::string_view kPageScript = R"js(
(function () {
  'use strict';
  var list = document.getElementById('list');
  var form = document.getElementById('filter');
  if (!list || !form) return;
  var boxes = form.querySelectorAll('input[type=checkbox]');
  var search = document.getElementById('search');
  var shown = document.getElementById('shown');
  var maker = document.createElement('template');
  var PIECE = 200;  // items put in the list at a time

  // Every finding: its kind, what a search looks through, and its item once it has one.
  var entries = [];
  for (var k = 0; k < list.children.length; k++) {
    var li = list.children[k];
    entries.push({kind: li.dataset.kind, key: null, html: null, el: li});
  }
  var block = document.getElementById('more-findings');
  if (block) {
    var more = JSON.parse(block.textContent);
    for (var m = 0; m < more.length; m++)
      entries.push({kind: more[m][0], key: null, html: more[m][1], el: null});
    document.getElementById('more').hidden = true;
  }

  // The text of the part of an item's markup that starts with `open`, up to `close`; cell text
  // in the markup is escaped, so neither a tag nor `close` can come from a cell.
  var references = {lt: '<', gt: '>', quot: '"', '#39': "'", amp: '&'};
  function textIn(html, open, close) {
    var start = html.indexOf(open);
    if (start < 0) return '';
    start += open.length;
    var end = html.indexOf(close, start);
    return html.slice(start, end < 0 ? html.length : end).replace(/<[^>]*>/g, '')
      .replace(/&(lt|gt|quot|#39|amp);/g, function (all, name) { return references[name]; });
  }

  // What a search looks through: the ID, the company name and the news text.
  function keyOf(entry) {
    if (entry.key !== null) return entry.key;
    var text = '';
    if (entry.el) {
      var parts = entry.el.querySelectorAll('.id, .company, .news');
      for (var k = 0; k < parts.length; k++) text += parts[k].textContent + '\n';
    } else {
      text = textIn(entry.html, '<span class="id">', '</span>') + '\n' +
        textIn(entry.html, '<td class="company">', '</td>') + '\n' +
        textIn(entry.html, '<p class="news">', '</p>') + '\n';
    }
    entry.key = text.toLowerCase();
    return entry.key;
  }

  function element(entry) {
    if (!entry.el) {
      maker.innerHTML = entry.html;
      entry.el = maker.content.firstElementChild;
      entry.html = null;
    }
    return entry.el;
  }

  var matching = [];
  var placed = 0;
  function placeMore() {
    var piece = document.createDocumentFragment();
    var end = Math.min(matching.length, placed + PIECE);
    for (; placed < end; placed++) {
      var el = element(matching[placed]);
      el.hidden = false;  // a finding of a list the page did not start with
      piece.appendChild(el);
    }
    list.appendChild(piece);
  }

  var asked = null;  // the selection the list shows
  function apply() {
    var on = {};
    for (var k = 0; k < boxes.length; k++) on[boxes[k].value] = boxes[k].checked;
    var wanted = search.value.trim().toLowerCase();
    // Rebuilding the list for the same selection would lose a click made meanwhile.
    var selection = JSON.stringify([on, wanted]);
    if (selection === asked) return;
    asked = selection;
    matching = entries.filter(function (e) {
      return on[e.kind] && (!wanted || keyOf(e).indexOf(wanted) >= 0);
    });
    shown.textContent = String(matching.length);
    list.textContent = '';
    placed = 0;
    placeMore();
  }

  // More items once the end of the list is near or passed, however far a scroll jumps.
  var sentinel = document.getElementById('sentinel');
  var looking = false;
  window.addEventListener('scroll', function () {
    if (looking) return;
    looking = true;
    requestAnimationFrame(function () {
      looking = false;
      if (placed < matching.length &&
          sentinel.getBoundingClientRect().top < window.innerHeight + 800) placeMore();
    });
  }, {passive: true});

  // The boxes start as the page was written; a selection of kinds in the address wins:
  // #kinds=company,stock
  function fromAddress() {
    var kinds = /(?:^#|&)kinds=([a-z,]*)/.exec(location.hash);
    if (!kinds) return false;
    var on = kinds[1].split(',');
    for (var k = 0; k < boxes.length; k++) boxes[k].checked = on.indexOf(boxes[k].value) >= 0;
    apply();
    return true;
  }
  window.addEventListener('hashchange', fromAddress);
  var pending = 0;
  form.addEventListener('change', function (e) { if (e.target.type === 'checkbox') apply(); });
  search.addEventListener('input', function () {
    clearTimeout(pending);
    pending = setTimeout(apply, 150);
  });
  form.addEventListener('submit', function (e) { e.preventDefault(); apply(); });
  form.hidden = false;
  var note = document.getElementById('start-note');
  if (note) note.hidden = true;  // the boxes say it now
  if (!fromAddress()) apply();
})();
)js";

}  // namespace reports::html
