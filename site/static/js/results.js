// The results page: reads the keyword's index file and shows its items, with the engines
// that found each one, a snapshot link and the related keywords.
//
// The address carries the keyword as the hexadecimal form of its code page 936 codes
// (four digits a character); the index file is named by the keyword's code, which is
// computed here from the same codes as the server computes it.
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var hex = (params.get('keyword') || '').toUpperCase();
  var summary = document.getElementById('summary');
  var list = document.getElementById('results');
  var indexFolder = document.body.getAttribute('data-index') || 'index';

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

  function render(items, keyword) {
    list.textContent = '';
    if (!items.length) {
      summary.textContent = '没有找到与“' + keyword + '”相关的结果。';
      return;
    }
    summary.textContent = '“' + keyword + '”的搜索结果，共 ' + items.length + ' 条';
    items.forEach(function (item) {
      var url = textOfChild(item, 'url');
      var li = element('li', 'result');
      var heading = element('h3');
      if (/^https?:\/\//i.test(url)) {
        var link = element('a', null, shown(textOfChild(item, 'title')));
        link.href = url;
        link.rel = 'noopener noreferrer nofollow';
        link.target = '_blank';
        heading.appendChild(link);
      } else {
        heading.textContent = shown(textOfChild(item, 'title'));
      }
      li.appendChild(heading);
      li.appendChild(element('p', 'content', shown(textOfChild(item, 'content'))));
      var meta = element('p', 'meta');
      meta.appendChild(element('cite', null, url));
      var sources = shown(textOfChild(item, 'source'));
      if (sources) meta.appendChild(element('span', 'sources', '来源：' + sources));
      var snapshot = element('a', 'snapshot', '快照');
      snapshot.href = '/snapshot.asp?url=' + queryValue(url) + '&keyword=' + queryValue(keyword);
      snapshot.target = '_blank';
      snapshot.rel = 'noopener';
      meta.appendChild(snapshot);
      li.appendChild(meta);
      list.appendChild(li);
    });
  }

  function loadRelated(keyword) {
    var box = document.getElementById('related');
    window.vqRelated = function (html) {
      if (html) box.innerHTML = html;
    };
    var script = document.createElement('script');
    script.src = '/related.asp?keyword=' + queryValue(keyword);
    document.body.appendChild(script);
  }

  var codes = codesOf(hex);
  var keyword = textOf(codes);
  document.getElementById('keyword-box').value = keyword;
  if (keyword) document.title = keyword + ' - Vantiquery';
  if (!codes.length) {
    summary.textContent = '请输入关键词。';
    return;
  }
  fetch(indexFolder + '/' + keywordCode(codes) + '.xml', {cache: 'no-cache'})
    .then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.arrayBuffer();
    })
    .then(function (bytes) {
      var text = new TextDecoder('utf-16le').decode(bytes).replace(/^\ufeff/, '');
      var doc = new DOMParser().parseFromString(text, 'text/xml');
      if (doc.getElementsByTagName('parsererror').length) throw new Error('unreadable');
      var itemList = doc.getElementsByTagName('list')[0];
      var items = itemList ? Array.prototype.slice.call(itemList.getElementsByTagName('item')) : [];
      render(items, keyword);
    })
    .catch(function () {
      summary.textContent = '结果已过期或不存在，';
      var again = element('a', null, '重新搜索');
      again.href = '/search.asp?keyword=' + queryValue(keyword) + '&anew=1';
      summary.appendChild(again);
    });
  loadRelated(keyword);
})();
