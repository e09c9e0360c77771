#include "page_assets.h"

namespace reports::html {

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
#list > li { border-bottom: 1px solid #e4e4e4; content-visibility: auto;
  contain-intrinsic-size: auto 2em; }
#list.hide-format .k-format, #list.hide-company .k-company, #list.hide-entity .k-entity,
#list.hide-stock .k-stock, #list.hide-unknown .k-unknown { display: none; }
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

const std::string_view kPageScript = R"js(
(function () {
  'use strict';
  var list = document.getElementById('list');
  var form = document.getElementById('filter');
  if (!list || !form) return;
  var items = list.children;
  var boxes = form.querySelectorAll('input[type=checkbox]');
  var search = document.getElementById('search');
  var shown = document.getElementById('shown');
  var keys = null;  // each finding's searchable text, made at the first search

  function searchText(li) {
    var text = '';
    var parts = li.querySelectorAll('.id, .company, .news');
    for (var k = 0; k < parts.length; k++) text += parts[k].textContent + '\n';
    return text.toLowerCase();
  }

  function apply() {
    var off = {};
    for (var k = 0; k < boxes.length; k++) {
      off[boxes[k].value] = !boxes[k].checked;
      list.classList.toggle('hide-' + boxes[k].value, !boxes[k].checked);
    }
    var wanted = search.value.trim().toLowerCase();
    if (wanted && !keys) {
      keys = new Array(items.length);
      for (var i = 0; i < items.length; i++) keys[i] = searchText(items[i]);
    }
    var count = 0;
    for (var j = 0; j < items.length; j++) {
      var hit = !wanted || keys[j].indexOf(wanted) >= 0;
      if (items[j].hidden === hit) items[j].hidden = !hit;
      if (hit && !off[items[j].dataset.kind]) count++;
    }
    shown.textContent = String(count);
  }

  // A selection of kinds may come with the address: #kinds=company,stock
  function fromAddress() {
    var asked = /(?:^#|&)kinds=([a-z,]*)/.exec(location.hash);
    if (!asked) return;
    var on = asked[1].split(',');
    for (var k = 0; k < boxes.length; k++) boxes[k].checked = on.indexOf(boxes[k].value) >= 0;
    apply();
  }
  window.addEventListener('hashchange', fromAddress);
  fromAddress();
  var pending = 0;
  form.addEventListener('change', apply);
  search.addEventListener('input', function () {
    clearTimeout(pending);
    pending = setTimeout(apply, 150);
  });
  form.addEventListener('submit', function (e) { e.preventDefault(); apply(); });
  form.hidden = false;
  apply();
})();
)js";

}  // namespace reports::html
