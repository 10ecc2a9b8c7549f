// The search page while the engines are harvested: counts the harvest frames that have
// finished (each tells its parent page so), shows the count, and moves on to the
// aggregation as soon as every engine is done, or when the time limit has passed.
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
  var frames = document.querySelectorAll('iframe[name="download"]');
  var total = frames.length;
  var aggregate = section.getAttribute('data-aggregate');
  var limit = (parseInt(section.getAttribute('data-limit'), 10) || 20) * 1000;
  var doneText = section.querySelector('.done');
  var fill = section.querySelector('.fill');
  section.querySelector('.total').textContent = String(total);
  var leaving = false;
  function aggregateNow() {
    if (leaving) return;
    leaving = true;
    location.replace(aggregate);
  }
  window.vqProgress = function () {
    var engines = {};
    (window.vqHarvested || []).forEach(function (message) {
      engines[message.id] = true;
    });
    var done = Math.min(Object.keys(engines).length, total);
    doneText.textContent = String(done);
    fill.style.width = (total ? (100 * done) / total : 100) + '%';
    if (done >= total) aggregateNow();
  };
  window.vqProgress();
  setTimeout(aggregateNow, limit);
})();
