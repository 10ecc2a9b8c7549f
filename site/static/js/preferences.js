// The preferences page: shows the preferences kept in the browser (js/prefs.js) in its
// form and keeps what the form says. The engines are listed from /api/stats; without that
// interface the page says so, and saving keeps the engines chosen before.
(function () {
  'use strict';
  var form = document.getElementById('preferences-form');
  var engineBox = document.getElementById('engine-choices');
  var engineStatus = document.getElementById('engine-status');
  var status = document.getElementById('preferences-status');
  var main = document.querySelector('main');
  if (!form || !window.vqPrefs) return;
  var prefs = window.vqPrefs.read();
  var siteDefault = parseInt(main && main.getAttribute('data-per-page'), 10) || 10;
  var enginesListed = false;

  function say(text, isError) {
    status.textContent = text;
    status.classList.toggle('error', Boolean(isError));
  }

  function showPerPage(perPage) {
    Array.prototype.forEach.call(form.elements.per_page, function (radio) {
      radio.checked = Number(radio.value) === perPage;
    });
  }

  function engineBoxes() {
    return Array.prototype.slice.call(form.querySelectorAll('input[name="engine"]'));
  }

  function showEngines(chosen) {
    engineBoxes().forEach(function (box) {
      box.checked = !chosen || chosen.indexOf(Number(box.value)) >= 0;
    });
  }

  function listEngines(engines) {
    engineStatus.remove();
    engines.forEach(function (engine) {
      if (typeof engine.id !== 'number' || typeof engine.name !== 'string') return;
      var label = document.createElement('label');
      var box = document.createElement('input');
      box.type = 'checkbox';
      box.name = 'engine';
      box.value = String(engine.id);
      label.appendChild(box);
      label.appendChild(
        document.createTextNode(engine.name + (engine.enabled === false ? '（已停用）' : '')),
      );
      engineBox.appendChild(label);
    });
    enginesListed = engineBoxes().length > 0;
    showEngines(prefs.engines);
  }

  showPerPage(prefs.perPage || siteDefault);
  fetch('/api/stats', { headers: { Accept: 'application/json' } })
    .then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.json();
    })
    .then(function (stats) {
      listEngines(Array.isArray(stats.engines) ? stats.engines : []);
      if (!enginesListed) throw new Error('no engines');
    })
    .catch(function () {
      engineStatus.textContent = prefs.engines
        ? '暂时无法读取搜索引擎列表；保存时保留原来选择的搜索引擎。'
        : '暂时无法读取搜索引擎列表；结果页显示所有搜索引擎的结果。';
      if (!engineStatus.isConnected) engineBox.appendChild(engineStatus);
    });

  // Back to the results the visitor came from, when they came from them.
  function backToResults() {
    var from;
    try {
      from = new URL(document.referrer);
    } catch (e) {
      return null;
    }
    if (from.origin !== location.origin || from.pathname !== '/search.html') return null;
    var link = document.createElement('a');
    link.href = from.pathname + from.search;
    link.textContent = '回到搜索结果';
    return link;
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var checked = form.querySelector('input[name="per_page"]:checked');
    var perPage = checked ? Number(checked.value) : null;
    var engines = prefs.engines;
    if (enginesListed) {
      var boxes = engineBoxes();
      var chosen = boxes.filter(function (box) {
        return box.checked;
      });
      if (!chosen.length) {
        say('请至少选择一个搜索引擎。', true);
        boxes[0].focus();
        return;
      }
      engines =
        chosen.length === boxes.length
          ? null
          : chosen.map(function (box) {
              return Number(box.value);
            });
    }
    // The site's own number is not kept: a change of it on the site reaches the visitor.
    var next = { perPage: perPage === siteDefault ? null : perPage, engines: engines };
    if (!window.vqPrefs.write(next)) {
      say('浏览器没有保存设置：请允许本站使用 Cookie。', true);
      return;
    }
    prefs = window.vqPrefs.read();
    say('设置已保存。');
    var back = backToResults();
    if (back) {
      status.appendChild(document.createTextNode(' '));
      status.appendChild(back);
    }
  });

  document.getElementById('preferences-reset').addEventListener('click', function () {
    window.vqPrefs.clear();
    prefs = window.vqPrefs.read();
    showPerPage(siteDefault);
    showEngines(null);
    say('已恢复默认设置。');
  });
})();
