// Suggestions in the search boxes of the page: as the visitor types, the keywords that
// /api/suggest offers for what is typed (OpenSearch suggestions, ["typed", ["s1", ...]])
// fill a <datalist> the box lists. Asked a moment after the typing pauses, one question
// at a time; a site without the interface, or an answer that is not one, leaves the box as
// it is, and after a "not found" nothing more is asked.
(function () {
  'use strict';
  var PAUSE_MS = 200;
  var MAX_SUGGESTIONS = 10;
  var boxes = document.querySelectorAll('form.search input[name="keyword"]');
  var available = true;

  function attach(box, number) {
    var list = document.createElement('datalist');
    list.id = 'keyword-suggestions-' + number;
    box.parentNode.appendChild(list);
    box.setAttribute('list', list.id);
    var timer = 0;
    var asking = null;
    var shownFor = null;

    function show(typed, suggestions) {
      list.textContent = '';
      suggestions.slice(0, MAX_SUGGESTIONS).forEach(function (text) {
        if (typeof text !== 'string' || !text || text === typed) return;
        var option = document.createElement('option');
        option.value = text;
        list.appendChild(option);
      });
      shownFor = typed;
    }

    function ask() {
      var typed = box.value.trim();
      if (!available || typed === shownFor) return;
      if (asking) asking.abort();
      if (!typed) {
        show(typed, []);
        return;
      }
      var controller = new AbortController();
      asking = controller;
      fetch('/api/suggest?q=' + encodeURIComponent(typed), {
        headers: { Accept: 'application/x-suggestions+json, application/json' },
        signal: controller.signal,
      })
        .then(function (response) {
          if (response.status === 404) available = false;
          if (!response.ok) return null;
          return response.json();
        })
        .then(function (answer) {
          if (asking === controller) asking = null;
          // An answer for what the box holds now, in the OpenSearch form.
          if (!Array.isArray(answer) || answer[0] !== box.value.trim()) return;
          if (!Array.isArray(answer[1])) return;
          show(answer[0], answer[1]);
        })
        .catch(function () {
          if (asking === controller) asking = null;
        });
    }

    box.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(ask, PAUSE_MS);
    });
  }

  Array.prototype.forEach.call(boxes, attach);
})();
