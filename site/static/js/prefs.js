// The visitor's search preferences, kept by the browser in the cookie "vq_prefs" (the
// server does not read it): how many results a page shows, and which engines' results are
// shown. The cookie holds a query string, "per_page=20&engines=1.2": per_page is one of
// PER_PAGE_CHOICES; engines lists the chosen engines by their ids in /api/stats, and is
// left out when every engine is chosen, so that an engine the site adds later is shown.
//
//   vqPrefs.read()        {perPage: 20 or null, engines: [1, 2] or null}; null is "not set"
//   vqPrefs.write(prefs)  keeps them for a year; false when the browser refused the cookie
//   vqPrefs.clear()       forgets them
//   vqPrefs.sourceNames(text)  the engine names in an item's sources line
(function () {
  'use strict';
  var NAME = 'vq_prefs';
  var PER_PAGE_CHOICES = [10, 20, 50];
  var YEAR_SECONDS = 365 * 24 * 3600;

  function cookieValue() {
    var cookies = document.cookie ? document.cookie.split(';') : [];
    for (var i = 0; i < cookies.length; i++) {
      var cookie = cookies[i].replace(/^\s+/, '');
      if (cookie.indexOf(NAME + '=') === 0) return cookie.substr(NAME.length + 1);
    }
    return '';
  }

  // Whatever the cookie holds, only values the site offers are read from it.
  function read() {
    var values = new URLSearchParams(cookieValue());
    var perPage = parseInt(values.get('per_page'), 10);
    var engines = (values.get('engines') || '')
      .split('.')
      .filter(function (id) {
        return /^[0-9]{1,4}$/.test(id);
      })
      .map(Number);
    return {
      perPage: PER_PAGE_CHOICES.indexOf(perPage) >= 0 ? perPage : null,
      engines: engines.length ? engines : null,
    };
  }

  function store(value, maxAge) {
    document.cookie =
      NAME + '=' + value + '; Path=/; Max-Age=' + maxAge + '; SameSite=Lax' +
      (location.protocol === 'https:' ? '; Secure' : '');
  }

  function write(prefs) {
    var parts = [];
    if (PER_PAGE_CHOICES.indexOf(prefs.perPage) >= 0) parts.push('per_page=' + prefs.perPage);
    if (prefs.engines && prefs.engines.length) parts.push('engines=' + prefs.engines.join('.'));
    if (!parts.length) {
      clear();
      return true;
    }
    var value = parts.join('&');
    store(value, YEAR_SECONDS);
    return cookieValue() === value;
  }

  function clear() {
    store('', 0);
  }

  // "国标搜索 1，万维搜索 3" (each engine with the item's rank there) gives the names.
  function sourceNames(text) {
    return String(text || '')
      .split(/[，,、]/)
      .map(function (part) {
        return part.replace(/\s*[0-9]+\s*$/, '').trim();
      })
      .filter(function (name) {
        return name !== '';
      });
  }

  window.vqPrefs = {
    PER_PAGE_CHOICES: PER_PAGE_CHOICES,
    read: read,
    write: write,
    clear: clear,
    sourceNames: sourceNames,
  };
})();
