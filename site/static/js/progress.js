// The search page while the engines are harvested: counts the harvest frames that have
// finished (each tells its parent page so), shows the count on a progress bar and names
// the engines still pending, and moves on to the aggregation as soon as every engine is
// done, or when the time limit has passed.
//
// A frame's address names its engine by number (download.asp?id=N), /api/stats names the
// numbers; without it the page shows the count alone.
(function () {
  'use strict';
  var script = document.currentScript;
  var state = script ? script.getAttribute('data-state') : '';
  var section = document.getElementById('progress');
  if (!section) return;
  if (state !== 'harvest') {
    // The page is on its way to the results, or the search could not start.
    if (state === 'stopped') section.hidden = true;
    return;
  }
  var frames = Array.prototype.slice.call(document.querySelectorAll('iframe[name="download"]'));
  var total = frames.length;
  var aggregate = section.getAttribute('data-aggregate');
  var limit = (parseInt(section.getAttribute('data-limit'), 10) || 20) * 1000;
  var doneText = section.querySelector('.done');
  var bar = section.querySelector('.bar');
  var fill = section.querySelector('.fill');
  var count = section.querySelector('.count');
  section.querySelector('.total').textContent = String(total);

  // The bar says what it shows to a screen reader; the count is read out as it changes.
  if (bar && !bar.hasAttribute('role')) {
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-label', '已完成的搜索引擎');
  }
  if (bar) {
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', String(total));
  }
  if (count && !count.hasAttribute('aria-live')) count.setAttribute('aria-live', 'polite');

  // The engine of each frame, by number, and its name once known.
  var engineOf = frames.map(function (frame) {
    var id = '';
    try {
      id = new URL(frame.getAttribute('src') || '', location.href).searchParams.get('id') || '';
    } catch (e) {}
    return { id: id, name: '' };
  });
  engineOf.forEach(function (engine, i) {
    // The frames are the page's machinery: named for assistive technology, out of the tab order.
    if (!frames[i].title) frames[i].title = '第 ' + engine.id + ' 个搜索引擎的抓取';
    frames[i].tabIndex = -1;
  });
  var pending = document.createElement('p');
  pending.className = 'pending';
  pending.hidden = true;
  (count || section).insertAdjacentElement(count ? 'afterend' : 'beforeend', pending);

  var finished = {};
  var leaving = false;
  // The aggregation's answer is a page that only sends the browser on to the results: it
  // is read here, and the browser goes to the results at once, a page load sooner. Any
  // other answer (a search that found nothing, a refusal) is shown as the page it is.
  function aggregateNow() {
    if (leaving) return;
    leaving = true;
    if (!window.fetch || !window.DOMParser) {
      location.replace(aggregate);
      return;
    }
    fetch(aggregate, { credentials: 'same-origin' })
      .then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.text();
      })
      .then(function (html) {
        var page = new DOMParser().parseFromString(html, 'text/html');
        var way = page.getElementById('progress');
        var results = way ? way.getAttribute('data-results') || '' : '';
        if (!/^search\.html\?keyword=[0-9A-F]*&tn=[0-9]+$/.test(results)) {
          throw new Error('no way on to the results');
        }
        location.replace(results);
      })
      .catch(function () {
        location.replace(aggregate);
      });
  }

  function showPending() {
    var names = engineOf
      .filter(function (engine) {
        return !finished[engine.id];
      })
      .map(function (engine) {
        return engine.name;
      });
    var known = names.every(function (name) {
      return name !== '';
    });
    pending.hidden = !names.length || !known;
    pending.textContent = names.length && known ? '还在等待：' + names.join('、') : '';
  }

  window.vqProgress = function () {
    (window.vqHarvested || []).forEach(function (message) {
      finished[String(message.id)] = true;
    });
    var done = Math.min(Object.keys(finished).length, total);
    doneText.textContent = String(done);
    fill.style.width = (total ? (100 * done) / total : 100) + '%';
    if (bar) bar.setAttribute('aria-valuenow', String(done));
    showPending();
    if (done >= total) aggregateNow();
  };

  if (total) {
    fetch('/api/stats', { headers: { Accept: 'application/json' } })
      .then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.json();
      })
      .then(function (stats) {
        (stats.engines || []).forEach(function (listed) {
          engineOf.forEach(function (engine) {
            if (engine.id === String(listed.id) && typeof listed.name === 'string') {
              engine.name = listed.name;
            }
          });
        });
        showPending();
      })
      .catch(function () {});
  }
  window.vqProgress();
  setTimeout(aggregateNow, limit);
})();
