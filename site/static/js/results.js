// The results page: reads the keyword's index file and shows its items a page at a time,
// with the keyword's words marked, a short address, the engines that found each item, a
// snapshot link and the related keywords. A line above them says how many there are and,
// when the keyword was harvested a moment ago, how long it took and which engines failed.
//
// The address carries the keyword as the hexadecimal form of its code page 936 codes
// (four digits a character); the index file is named by the keyword's code, which is
// computed here from the same codes as the server computes it. "page" in the address is
// the page of results shown; the other parameters are kept in the page links.
//
// Every text of an item is put in the page as text (textContent), never as markup.
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var hex = (params.get('keyword') || '').toUpperCase();
  var summary = document.getElementById('summary');
  var harvestLine = document.getElementById('harvest');
  var heading = document.getElementById('results-title');
  var list = document.getElementById('results');
  var pager = document.getElementById('pages');
  var main = document.querySelector('main');
  var indexFolder = document.body.getAttribute('data-index') || 'index';
  var prefs = window.vqPrefs ? window.vqPrefs.read() : { perPage: null, engines: null };

  // How long the page waits for the keyword's words and the engines' names before it shows
  // the results without them.
  var HELPER_WAIT_MS = 3000;
  var ADDRESS_LENGTH = 60;
  // The page links around the current one.
  var PAGE_LINKS_AROUND = 2;

  function codesOf(text) {
    var codes = [];
    if (!/^([0-9A-F]{4})*$/.test(text)) return codes;
    for (var i = 0; i < text.length; i += 4) codes.push(parseInt(text.substr(i, 4), 16));
    return codes;
  }

  // The text of the codes: one byte for a code below 256, two otherwise, read as GBK.
  function textOf(codes) {
    var bytes = [];
    codes.forEach(function (code) {
      if (code < 256) {
        bytes.push(code);
      } else {
        bytes.push(code >> 8, code & 0xff);
      }
    });
    try {
      return new TextDecoder('gbk').decode(new Uint8Array(bytes));
    } catch (e) {
      return '';
    }
  }

  // The keyword code: the codes (A-Z lowered, two-byte codes negative) written one after
  // the other in decimal; then each digit or "-" in the order first met, followed by how
  // often it occurs; the first 50 characters.
  function keywordCode(codes) {
    var digits = '';
    codes.forEach(function (code) {
      if (code >= 0x41 && code <= 0x5a) code += 0x20;
      digits += String(code >= 0x8000 ? code - 65536 : code);
    });
    var seen = {};
    var code = '';
    for (var i = 0; i < digits.length; i++) {
      var c = digits.charAt(i);
      if (seen[c]) continue;
      seen[c] = true;
      code += c + (digits.split(c).length - 1);
    }
    return code.substr(0, 50);
  }

  // A value for a query: the characters that would change the query are escaped, the
  // others are left for the browser, which encodes them in the page's own charset, the one
  // the site reads queries in.
  function queryValue(text) {
    return text.replace(/[%&#+=?"'<>\\\s]/g, function (c) {
      return encodeURIComponent(c);
    });
  }

  // The index file's texts hold "&lt;" and "&gt;" where the page had "<" and ">".
  function shown(text) {
    return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>');
  }

  function textOfChild(item, name) {
    var node = item.getElementsByTagName(name)[0];
    return node ? node.textContent : '';
  }

  function element(name, className, text) {
    var node = document.createElement(name);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // A promise that gives `fallback` when `promise` fails or takes longer than the wait.
  function withFallback(promise, fallback) {
    return new Promise(function (resolve) {
      var timer = setTimeout(function () {
        resolve(fallback);
      }, HELPER_WAIT_MS);
      promise.then(
        function (value) {
          clearTimeout(timer);
          resolve(value);
        },
        function () {
          clearTimeout(timer);
          resolve(fallback);
        },
      );
    });
  }

  function fetchJson(address) {
    return fetch(address, { headers: { Accept: 'application/json' } }).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.json();
    });
  }

  // --- Marking the keyword's words --------------------------------------------------

  // Only A-Z change: the text keeps its length, so a position in it is one in the original.
  function foldAscii(text) {
    return text.replace(/[A-Z]+/g, function (letters) {
      return letters.toLowerCase();
    });
  }

  // The words to mark: the keyword's own parts and its segmentation, folded, without
  // repeats or words of punctuation alone, the longest first.
  function wordsToMark(keyword, segmented) {
    var words = keyword.split(/\s+/).concat(Array.isArray(segmented) ? segmented : []);
    var seen = {};
    return words
      .filter(function (word) {
        return typeof word === 'string';
      })
      .map(function (word) {
        return foldAscii(word.trim());
      })
      .filter(function (word) {
        if (!word || !/[\p{L}\p{N}]/u.test(word) || seen[word]) return false;
        seen[word] = true;
        return true;
      })
      .sort(function (a, b) {
        return b.length - a.length;
      });
  }

  // The text as nodes, each occurrence of a word in a <mark>. At each place the longest
  // word that starts there is taken, and the search goes on after it: marks never overlap.
  function markedText(text, words) {
    var fragment = document.createDocumentFragment();
    var folded = foldAscii(text);
    var plainFrom = 0;
    var i = 0;
    while (i < text.length) {
      var found = '';
      for (var w = 0; w < words.length; w++) {
        if (folded.startsWith(words[w], i)) {
          found = words[w];
          break;
        }
      }
      if (!found) {
        i++;
        continue;
      }
      if (plainFrom < i) fragment.appendChild(document.createTextNode(text.slice(plainFrom, i)));
      fragment.appendChild(element('mark', null, text.substr(i, found.length)));
      i += found.length;
      plainFrom = i;
    }
    if (plainFrom < text.length) fragment.appendChild(document.createTextNode(text.slice(plainFrom)));
    return fragment;
  }

  // --- The short address --------------------------------------------------------------

  function cut(text, length) {
    var characters = Array.from(text);
    return characters.length > length ? characters.slice(0, length - 1).join('') + '…' : text;
  }

  // The decoded form of a part of an address, unless it does not decode or would show
  // characters that hide or reorder text; then the part as it is.
  function decoded(part) {
    var text;
    try {
      text = decodeURIComponent(part);
    } catch (e) {
      return part;
    }
    return /[\u0000-\u001f\u007f-\u009f\u00ad\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff]/.test(text)
      ? part
      : text;
  }

  // Host and path, decoded, without the scheme, cut to about sixty characters.
  function shortAddress(url) {
    var address;
    try {
      address = new URL(url);
    } catch (e) {
      return cut(url, ADDRESS_LENGTH);
    }
    if (address.protocol !== 'http:' && address.protocol !== 'https:') {
      return cut(url, ADDRESS_LENGTH);
    }
    var path = address.pathname === '/' ? '' : decoded(address.pathname);
    return cut(address.host + path, ADDRESS_LENGTH);
  }

  // --- The page -------------------------------------------------------------------------

  function pageAddress(number) {
    var query = new URLSearchParams(location.search);
    query.set('page', String(number));
    return location.pathname + '?' + query.toString();
  }

  function pageLink(number, text, current, rel) {
    var link = element('a', null, text);
    link.href = pageAddress(number);
    if (current) link.setAttribute('aria-current', 'page');
    if (rel) link.rel = rel;
    return link;
  }

  // Previous, the first page, the pages around the current one, the last page, next.
  function renderPager(current, count) {
    pager.textContent = '';
    pager.hidden = count <= 1;
    if (count <= 1) return;
    var links = element('ul');
    function add(node) {
      var item = element('li');
      item.appendChild(node);
      links.appendChild(item);
    }
    if (current > 1) add(pageLink(current - 1, '上一页', false, 'prev'));
    var shownUpTo = 0;
    for (var number = 1; number <= count; number++) {
      var near = Math.abs(number - current) <= PAGE_LINKS_AROUND;
      if (number !== 1 && number !== count && !near) continue;
      if (number > shownUpTo + 1) {
        var gap = element('span', 'gap', '…');
        gap.setAttribute('aria-hidden', 'true');
        add(gap);
      }
      var link = pageLink(number, String(number), number === current);
      link.setAttribute('aria-label', '第 ' + number + ' 页');
      add(link);
      shownUpTo = number;
    }
    if (current < count) add(pageLink(current + 1, '下一页', false, 'next'));
    pager.appendChild(links);
  }

  function renderItem(item, keyword, words) {
    var url = textOfChild(item, 'url');
    var li = element('li', 'result');
    var title = element('h2');
    var titleText = markedText(shown(textOfChild(item, 'title')), words);
    if (/^https?:\/\//i.test(url)) {
      var link = element('a');
      link.appendChild(titleText);
      link.href = url;
      link.rel = 'noopener noreferrer nofollow';
      link.target = '_blank';
      title.appendChild(link);
    } else {
      title.appendChild(titleText);
    }
    li.appendChild(title);
    var content = element('p', 'content');
    content.appendChild(markedText(shown(textOfChild(item, 'content')), words));
    li.appendChild(content);
    var meta = element('p', 'meta');
    var address = element('cite', null, shortAddress(url));
    address.title = url;
    meta.appendChild(address);
    var sources = shown(textOfChild(item, 'source'));
    if (sources) meta.appendChild(element('span', 'sources', '来源：' + sources));
    var snapshot = element('a', 'snapshot', '快照');
    snapshot.href = '/snapshot.asp?url=' + queryValue(url) + '&keyword=' + queryValue(keyword);
    snapshot.target = '_blank';
    snapshot.rel = 'noopener';
    meta.appendChild(snapshot);
    li.appendChild(meta);
    return li;
  }

  // The items the preferences show: an item is hidden when every engine that found it is
  // one the visitor did not choose. Without the engines' names nothing is hidden.
  function chosenItems(items, chosenNames, engineNames) {
    if (!chosenNames) return items;
    return items.filter(function (item) {
      var names = window.vqPrefs.sourceNames(shown(textOfChild(item, 'source')));
      return names.some(function (name) {
        return chosenNames[name] || !engineNames[name];
      });
    });
  }

  // "用时 1.2 秒，4 个搜索引擎中 3 个有结果", then each engine that failed and why.
  function renderHarvest(harvest) {
    if (!harvest || !Array.isArray(harvest.engines) || !harvest.engines.length) return;
    var engines = harvest.engines;
    var answered = engines.filter(function (engine) {
      return engine.answered;
    });
    harvestLine.textContent = '';
    var facts = [];
    if (typeof harvest.seconds === 'number' && isFinite(harvest.seconds)) {
      facts.push(
        harvest.seconds < 0.05 ? '用时不到 0.1 秒' : '用时 ' + harvest.seconds.toFixed(1) + ' 秒',
      );
    }
    facts.push(engines.length + ' 个搜索引擎中 ' + answered.length + ' 个应答');
    harvestLine.appendChild(document.createTextNode(facts.join('，') + '。'));
    engines.forEach(function (engine) {
      if (engine.answered) return;
      var reason = engine.reason ? '：' + engine.reason : '';
      harvestLine.appendChild(document.createTextNode(' '));
      harvestLine.appendChild(element('span', 'failed', engine.name + '未应答' + reason + '。'));
    });
    harvestLine.hidden = false;
  }

  function render(keyword, allItems, words, chosenNames, engineNames) {
    var items = chosenItems(allItems, chosenNames, engineNames);
    var hidden = allItems.length - items.length;
    list.textContent = '';
    if (!items.length) {
      summary.textContent = allItems.length
        ? '“' + keyword + '”的 ' + allItems.length + ' 条结果都来自搜索设置中没有选用的搜索引擎。'
        : '没有找到与“' + keyword + '”相关的结果。';
      renderPager(1, 0);
      return;
    }
    var perPage =
      prefs.perPage || parseInt(main && main.getAttribute('data-per-page'), 10) || 10;
    var pageCount = Math.ceil(items.length / perPage);
    var current = parseInt(params.get('page'), 10);
    if (!(current >= 1)) current = 1;
    if (current > pageCount) current = pageCount;
    summary.textContent =
      '“' + keyword + '”的搜索结果：共 ' + items.length + ' 条' +
      (hidden ? '（按搜索设置隐藏了 ' + hidden + ' 条）' : '') +
      '，第 ' + current + '/' + pageCount + ' 页';
    if (current > 1) document.title = keyword + ' - 第 ' + current + ' 页 - Vantiquery';
    items.slice((current - 1) * perPage, current * perPage).forEach(function (item) {
      list.appendChild(renderItem(item, keyword, words));
    });
    list.start = (current - 1) * perPage + 1;
    renderPager(current, pageCount);
  }

  function loadItems(codes) {
    return fetch(indexFolder + '/' + keywordCode(codes) + '.xml', { cache: 'no-cache' })
      .then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.arrayBuffer();
      })
      .then(function (bytes) {
        var text = new TextDecoder('utf-16le').decode(bytes).replace(/^\ufeff/, '');
        var doc = new DOMParser().parseFromString(text, 'text/xml');
        if (doc.getElementsByTagName('parsererror').length) throw new Error('unreadable');
        var itemList = doc.getElementsByTagName('list')[0];
        return itemList ? Array.prototype.slice.call(itemList.getElementsByTagName('item')) : [];
      });
  }

  // The names of the engines the visitor chose, and of all the site's engines, by name;
  // null when every engine is chosen or the names cannot be had.
  function loadEngineNames() {
    if (!prefs.engines) return Promise.resolve(null);
    return withFallback(
      fetchJson('/api/stats').then(function (stats) {
        var chosen = {};
        var all = {};
        (stats.engines || []).forEach(function (engine) {
          all[engine.name] = true;
          if (prefs.engines.indexOf(engine.id) >= 0) chosen[engine.name] = true;
        });
        return { chosen: chosen, all: all };
      }),
      null,
    );
  }

  // The related keywords come as links in the site's HTML: they are read in a document of
  // their own that nothing runs in, and shown as a list of those links.
  function loadRelated(keyword) {
    var box = document.getElementById('related');
    window.vqRelated = function (html) {
      if (!html) return;
      var doc = new DOMParser().parseFromString(String(html), 'text/html');
      var links = element('ul');
      Array.prototype.forEach.call(doc.querySelectorAll('a[href]'), function (anchor) {
        var href = anchor.getAttribute('href');
        var text = anchor.textContent.trim();
        var target;
        try {
          target = new URL(href, location.href);
        } catch (e) {
          return;
        }
        if (!text || (target.protocol !== 'http:' && target.protocol !== 'https:')) return;
        var link = element('a', null, text);
        link.setAttribute('href', href);
        var item = element('li');
        item.appendChild(link);
        links.appendChild(item);
      });
      if (!links.childNodes.length) return;
      box.textContent = '';
      box.appendChild(links);
    };
    var script = document.createElement('script');
    script.src = '/related.asp?keyword=' + queryValue(keyword);
    document.body.appendChild(script);
  }

  var codes = codesOf(hex);
  var keyword = textOf(codes);
  var box = document.getElementById('keyword-box');
  if (box) box.value = keyword;
  if (keyword) {
    document.title = keyword + ' - Vantiquery';
    heading.textContent = '“' + keyword + '”的搜索结果';
  }
  if (!codes.length) {
    summary.textContent = '请输入关键词。';
    return;
  }
  var keywordInfo = withFallback(
    fetchJson('/api/keyword?q=' + encodeURIComponent(keyword)),
    null,
  );
  // Only the index file can fail here: the helpers give their fallbacks instead.
  Promise.all([loadItems(codes), keywordInfo, loadEngineNames()]).then(
    function (loaded) {
      var info = loaded[1] || {};
      var names = loaded[2];
      render(
        keyword,
        loaded[0],
        wordsToMark(keyword, info.words),
        names && names.chosen,
        names ? names.all : {},
      );
      renderHarvest(info.harvest);
    },
    function () {
      summary.textContent = '结果已过期或不存在，';
      var again = element('a', null, '重新搜索');
      again.href = '/search.asp?keyword=' + queryValue(keyword) + '&anew=1';
      summary.appendChild(again);
    },
  );
  loadRelated(keyword);
})();
