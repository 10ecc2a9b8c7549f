// The demo site in headless Chromium, as a visitor and the administrator use it: a search
// from the home page with its progress and merged results, a snapshot, a related keyword,
// the same search again from the cache, and the admin pages; then what the results page
// offers (pages, marked words, the line about the search, preferences, suggestions), a
// site whose engines all fail, and every page at a desktop's and a phone's size, checked
// for horizontal overflow and by axe-core for WCAG 2 A/AA violations.
//
// The walk's steps run in order and build on each other (the first search fills the cache
// the fourth one reads, and gives the addresses the later steps open). Each step saves
// screenshots in $VANTIQUERY_SCREENSHOTS; a step that fails saves one named after it with
// "failed-" in front.
//
// Environment (tests/browser/run.sh sets it):
//   VANTIQUERY_URL             the site, "http://127.0.0.1:PORT"
//   VANTIQUERY_FAILING_URL     the same site with every engine at an address that refuses
//   VANTIQUERY_ADMIN_PASSWORD  the administrator's password
//   VANTIQUERY_SCREENSHOTS     the folder for the screenshots
//   VANTIQUERY_ENGINES         how many engines the site has
//   VANTIQUERY_HARVEST_SECONDS the site's harvest time limit
//   CHROMIUM                   the browser (default /usr/bin/chromium)

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_OPTIONS } from './browser_options.js';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (tests/browser/run.sh sets it)`);
  return value;
}

const site = required('VANTIQUERY_URL');
const failingSite = required('VANTIQUERY_FAILING_URL');
const adminPassword = required('VANTIQUERY_ADMIN_PASSWORD');
const screenshots = required('VANTIQUERY_SCREENSHOTS');
const engineCount = Number(required('VANTIQUERY_ENGINES'));
const harvestSeconds = Number(required('VANTIQUERY_HARVEST_SECONDS'));

// axe-core, as the lock file pins it, put into a page by the test (the site's content
// policy lets no inline script of the page's own run).
const AXE_SOURCE = readFileSync(
  createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
  'utf8',
);
const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// The demo engines, by the names site/demo/site.toml gives them.
const GBK_ENGINE = '国标搜索';
const UTF8_ENGINE = '万维搜索';
const SLOW_ENGINE = '慢速搜索';
const BLOCKED_ENGINE = '受限搜索';
const ENGINES = [GBK_ENGINE, UTF8_ENGINE, SLOW_ENGINE, BLOCKED_ENGINE];

const KEYWORD = '元搜索';
// The results a page shows when neither the site nor the visitor chose another number.
const PER_PAGE = 10;

const VIEWPORTS = [
  { name: 'desktop', width: 1366, height: 900 },
  { name: 'phone', width: 390, height: 844 },
];

let profile;
let context;
let page;
// A browser of its own for the checks at each size: each size gets a new context, with no
// cookie of the walk's.
let sizesBrowser;

// What the walk leaves for the later steps.
let firstResults;
let resultsAddress;
let snapshotAddress;

function url(path) {
  return site + path;
}

async function screenshot(target, name) {
  await target.screenshot({ path: join(screenshots, name), fullPage: true });
}

// One step of the walk through the site: its screenshot on failure, whatever page it was on.
function step(name, body, timeout = 90_000) {
  test(name, { timeout }, async () => {
    try {
      await body();
    } catch (error) {
      const open = [...context.pages()];
      if (sizesBrowser) for (const other of sizesBrowser.contexts()) open.push(...other.pages());
      for (const [i, target] of open.entries()) {
        const file = `failed-${name.replace(/[^a-z0-9]+/gi, '-')}-${i}.png`;
        await target.screenshot({ path: join(screenshots, file), fullPage: true }).catch(() => {});
      }
      throw error;
    }
  });
}

async function engineFigures() {
  const response = await context.request.get(url('/api/stats'));
  assert.equal(response.status(), 200);
  return (await response.json()).engines;
}

async function searchFromBox(target, keyword) {
  const box = target.locator('form.search input[name="keyword"]').first();
  await box.fill(keyword);
  await target.locator('form.search button[type="submit"]').first().click();
}

// The results page once its items are shown: the items of the page shown, and what the
// summary says of all of them.
async function resultsShown(target, keyword) {
  await target.waitForURL(/\/search\.html\?keyword=[0-9A-F]+(&|$)/, {
    timeout: (harvestSeconds + 10) * 1000,
  });
  await target.locator('#results li.result').first().waitFor();
  await target.waitForFunction(
    (word) => /第 \d+\/\d+ 页/.test(document.getElementById('summary').textContent) &&
      document.getElementById('summary').textContent.includes(word),
    keyword,
  );
  assert.equal(await target.locator('#keyword-box').inputValue(), keyword);
  const summary = await target.locator('#summary').textContent();
  const [, total, current, pages] = summary.match(/共 (\d+) 条.*第 (\d+)\/(\d+) 页/);
  const items = await target.locator('#results li.result').evaluateAll((nodes) =>
    nodes.map((item) => ({
      title: item.querySelector('h2').textContent,
      url: (item.querySelector('h2 a') || { href: '' }).href,
      address: item.querySelector('cite').textContent,
      fullAddress: item.querySelector('cite').title,
      sources: (item.querySelector('.sources') || { textContent: '' }).textContent,
      content: item.querySelector('.content').textContent,
    })),
  );
  return { items, total: Number(total), page: Number(current), pages: Number(pages), summary };
}

// The related keywords, once the page has them.
async function relatedShown(target) {
  await target.locator('#related a').first().waitFor();
}

// What axe-core finds against WCAG 2.0 and 2.1, A and AA, one line a finding.
// The frames of a page (the progress page's harvest frames) are not looked into: they
// hold a script and nothing to see.
async function accessibilityFindings(target) {
  await target.evaluate(AXE_SOURCE);
  const results = await target.evaluate(
    (tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags }, iframes: false }),
    WCAG_TAGS,
  );
  return results.violations.flatMap((violation) =>
    violation.nodes.map(
      (node) =>
        `${violation.id} at ${node.target.join(' ')}: ` +
        `${(node.failureSummary || violation.help).replace(/\s+/g, ' ')}`,
    ),
  );
}

async function horizontalOverflow(target) {
  return target.evaluate(() => {
    const root = document.documentElement;
    return root.scrollWidth > root.clientWidth
      ? `the page is ${root.scrollWidth} px wide in a ${root.clientWidth} px window`
      : '';
  });
}

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  profile = mkdtempSync(join(tmpdir(), 'vantiquery-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    ...BROWSER_OPTIONS,
    locale: 'zh-CN',
    viewport: { width: VIEWPORTS[0].width, height: VIEWPORTS[0].height },
  });
  context.setDefaultTimeout(20_000);
  page = context.pages()[0] || (await context.newPage());
  sizesBrowser = await chromium.launch(BROWSER_OPTIONS);
});

after(async () => {
  if (context) await context.close();
  if (sizesBrowser) await sizesBrowser.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

step('a keyword typed on the home page shows the harvest progress, then the merged results', async () => {
  await page.goto(url('/'));
  // Typed key by key, as a person types it.
  await page.locator('form.search.big input[name="keyword"]').pressSequentially(KEYWORD);
  await screenshot(page, '01-home.png');

  // When the search page was asked for, when each harvest frame's answer was in, and when
  // the page moved on to the aggregation.
  const times = { search: 0, harvests: [], aggregate: 0 };
  const onRequest = (request) => {
    const path = new URL(request.url()).pathname;
    if (path === '/search.asp' && !times.search) times.search = Date.now();
    if (path === '/polymerizer.asp' && !times.aggregate) times.aggregate = Date.now();
  };
  // A frame tells the page it is done from a script in its answer, so its answer's
  // arrival comes before the page can move on. (The end of its loading, as the browser
  // reports it, may come after the script ran and so after the aggregation began.)
  const onAnswer = (response) => {
    if (new URL(response.url()).pathname === '/download.asp') times.harvests.push(Date.now());
  };
  page.on('request', onRequest);
  page.on('response', onAnswer);
  await page.locator('form.search.big button[type="submit"]').click();
  // The search page's load event waits for its harvest frames: the page is read before.
  await page.waitForURL(/\/search\.asp\?keyword=/, { waitUntil: 'domcontentloaded' });
  const progress = page.locator('#progress');
  await progress.waitFor();
  assert.match(await progress.locator('h1').textContent(), new RegExp(KEYWORD));
  assert.equal(await page.locator('iframe[name="download"]').count(), engineCount);
  assert.equal(await progress.locator('.total').textContent(), String(engineCount));
  // The slow engine answers after two seconds: until then some engines are done and it is
  // not, and the page names it as the one it waits for.
  await page.waitForFunction(() => {
    const done = Number(document.querySelector('#progress .done').textContent);
    const total = Number(document.querySelector('#progress .total').textContent);
    const pending = document.querySelector('#progress .pending');
    return done >= 1 && done < total && pending && !pending.hidden;
  });
  const pending = await progress.locator('.pending').textContent();
  assert.match(pending, new RegExp(SLOW_ENGINE));
  for (const fast of [GBK_ENGINE, UTF8_ENGINE]) assert.doesNotMatch(pending, new RegExp(fast));
  const bar = progress.getByRole('progressbar');
  assert.equal(await bar.getAttribute('aria-valuemax'), String(engineCount));
  assert.ok(Number(await bar.getAttribute('aria-valuenow')) >= 1);
  await screenshot(page, '02-progress.png');

  const shown = await resultsShown(page, KEYWORD);
  const items = shown.items;
  page.off('request', onRequest);
  page.off('response', onAnswer);
  // The page moved on once every harvest was done, not at the time limit.
  assert.equal(times.harvests.length, engineCount);
  assert.ok(times.aggregate >= Math.max(...times.harvests), 'aggregated before the harvests ended');
  assert.ok(
    times.aggregate - times.search < harvestSeconds * 1000,
    `aggregated ${times.aggregate - times.search} ms after the search began; the limit is ` +
      `${harvestSeconds} s`,
  );
  assert.ok(shown.total > PER_PAGE, `only ${shown.total} items`);
  assert.equal(items.length, PER_PAGE);
  assert.deepEqual([shown.page, shown.pages], [1, Math.ceil(shown.total / PER_PAGE)]);
  // The GBK and the UTF-8 engines both put one address first: it is merged into one item
  // of the first rank, which lists both engines as its sources.
  const shared = items.findIndex((item) => /\/page\/common\/1\?/.test(item.url));
  assert.ok(shared >= 0 && shared < 2, `the shared address is item ${shared + 1}`);
  assert.equal(items[shared].sources, `来源：${GBK_ENGINE} 1，${UTF8_ENGINE} 1`);
  assert.doesNotMatch(items.map((item) => item.sources).join(' '), new RegExp(BLOCKED_ENGINE));
  for (const item of items) assert.match(item.title, new RegExp(KEYWORD));
  assert.equal(new Set(items.map((item) => item.url)).size, items.length, 'an address is repeated');
  await screenshot(page, '03-results.png');
  firstResults = items;
  const address = new URL(page.url());
  address.searchParams.delete('page');
  resultsAddress = address.href;
});

step('a result opens its snapshot: the page text with the keyword highlighted', async () => {
  assert.ok(firstResults, 'the first search did not finish');
  const first = page.locator('#results li.result').first();
  const [snapshot] = await Promise.all([
    context.waitForEvent('page'),
    first.locator('a.snapshot').click(),
  ]);
  await snapshot.waitForLoadState();
  assert.match(new URL(snapshot.url()).pathname, /^\/snapshot\.asp$/);
  const article = snapshot.locator('article.snapshot');
  await article.waitFor();
  const text = await article.textContent();
  assert.match(text, new RegExp(`关于“${KEYWORD}”的第 1 篇示例文章`));
  assert.match(text, /用来展示网页快照/);
  // The article's own script and style are gone; its words are marked.
  assert.doesNotMatch(text, /tracking/);
  const marks = article.locator('b', { hasText: KEYWORD });
  assert.ok((await marks.count()) >= 4, `${await marks.count()} marked words`);
  const background = await marks.first().evaluate((node) => getComputedStyle(node).backgroundColor);
  assert.equal(background, 'rgb(255, 255, 102)');
  assert.match(await snapshot.locator('.snapshot-notice').textContent(), new RegExp(KEYWORD));
  await screenshot(snapshot, '04-snapshot.png');
  snapshotAddress = snapshot.url();
  await snapshot.close();
});

step('a related keyword starts a new search for it', async () => {
  const links = page.locator('#related a');
  await links.first().waitFor();
  assert.ok((await links.count()) >= 5, `${await links.count()} related keywords`);
  // One link a list item, and no empty line before the first.
  assert.equal(await page.locator('#related li > a').count(), await links.count());
  assert.equal(await page.locator('#related br').count(), 0);
  const word = (await links.first().textContent()).trim();
  assert.ok(word.startsWith(KEYWORD) && word !== KEYWORD, `related keyword "${word}"`);
  await screenshot(page, '05-related.png');

  await links.first().click();
  // The search page's load event waits for its harvest frames: the page is read before.
  await page.waitForURL(/\/search\.asp\?keyword=/, { waitUntil: 'domcontentloaded' });
  // A keyword never searched before: its engines are harvested.
  await page.locator('#progress').waitFor();
  assert.equal(await page.locator('form.search input[name="keyword"]').inputValue(), word);
  assert.equal(await page.locator('iframe[name="download"]').count(), engineCount);
  const shown = await resultsShown(page, word);
  assert.ok(shown.total > PER_PAGE, `only ${shown.total} items`);
  for (const item of shown.items) assert.match(item.title, new RegExp(word));
  await screenshot(page, '06-related-results.png');
});

step('the same keyword searched again is served from the cache', async () => {
  const before = await engineFigures();
  const frames = [];
  const harvests = [];
  const listenFrames = (frame) => frames.push(frame.url());
  const listenRequests = (request) => {
    if (/\/download\.asp/.test(request.url())) harvests.push(request.url());
  };
  page.on('frameattached', listenFrames);
  page.on('request', listenRequests);
  try {
    await page.goto(url('/'));
    // The search page is read as it passes: the browser leaves it at once.
    let searchPage;
    await page.route(/\/search\.asp\?/, async (route) => {
      const response = await route.fetch();
      // In the site's code page; what is looked for is ASCII.
      searchPage = (await response.body()).toString('latin1');
      await route.fulfill({ response });
    });
    // The search page's answer is in (its body read by the route) before it is looked at.
    const searched = page.waitForResponse((response) => /\/search\.asp\?/.test(response.url()));
    await searchFromBox(page, KEYWORD);
    await searched;
    assert.ok(searchPage, 'the search page was not seen');
    // The search page sends the browser straight on: no harvest frames in it.
    assert.doesNotMatch(searchPage, /<iframe/);
    assert.match(searchPage, /search\.html\?keyword=/);
    const shown = await resultsShown(page, KEYWORD);
    assert.deepEqual(shown.items, firstResults);
    assert.deepEqual(frames, []);
    assert.deepEqual(harvests, []);
    await screenshot(page, '07-cached-results.png');
  } finally {
    await page.unroute(/\/search\.asp\?/);
    page.off('frameattached', listenFrames);
    page.off('request', listenRequests);
  }
  // No engine was asked again.
  const after = await engineFigures();
  assert.deepEqual(
    after.map((engine) => engine.requests),
    before.map((engine) => engine.requests),
  );
});

step('the admin engine test refuses without a login and shows the items after it', async () => {
  const refused = await page.goto(url('/admin/engine-test'));
  assert.equal(refused.status(), 401);
  await page.locator('.admin-login input[name="password"]').waitFor();
  assert.equal(await page.locator('form[action="/admin/engine-test"]').count(), 0);
  await screenshot(page, '08-admin-login.png');
  const post = await context.request.post(url('/admin/engine-test'), {
    form: { Keyword: KEYWORD, Url: 'http://127.0.0.1:9/' },
    maxRedirects: 0,
  });
  assert.equal(post.status(), 403);
  const stats = await context.request.get(url('/admin/stats'), { maxRedirects: 0 });
  assert.equal(stats.status(), 401);
  assert.doesNotMatch(await stats.text(), /admin-stats/);

  // A wrong password is refused too.
  await page.locator('.admin-login input[name="password"]').fill(`${adminPassword}x`);
  const wrong = page.waitForResponse((response) => response.url().endsWith('/admin/login'));
  await page.locator('.admin-login button[type="submit"]').click();
  assert.equal((await wrong).status(), 401);
  await page.locator('.admin-login .error').waitFor();

  await page.locator('.admin-login input[name="password"]').fill(adminPassword);
  await page.locator('.admin-login button[type="submit"]').click();
  await page.waitForURL(url('/admin/'));
  await page.locator('nav.admin').waitFor();

  await page.goto(url('/admin/engine-test?engine=1'));
  const form = page.locator('form[action="/admin/engine-test"]');
  assert.equal(await form.locator('input[name="SearchEngine"]').inputValue(), GBK_ENGINE);
  await form.locator('input[name="Keyword"]').fill(KEYWORD);
  await form.locator('button[type="submit"]').click();
  const results = page.locator('.admin-results .items');
  await results.waitFor();
  assert.equal(await results.locator('.empty').count(), 0);
  const text = await results.textContent();
  assert.match(text, new RegExp(`关于“${KEYWORD}”的资料 第1篇`));
  assert.match(text, new RegExp(`关于“${KEYWORD}”的资料 第10篇`));
  await screenshot(page, '09-engine-test.png');
});

step('the blocked demo engine shows as suspended on the statistics pages', async () => {
  // A search now, so that the engine's suspension is current however long the steps took.
  const search = await context.request.get(url(`/api/search?q=${encodeURIComponent('暂停检查')}`));
  assert.equal(search.status(), 200);
  const blocked = (await search.json()).engines.find((engine) => engine.name === BLOCKED_ENGINE);
  assert.ok(['blocked', 'suspended'].includes(blocked.outcome), blocked.outcome);

  // The administrator's page, and the public one a visitor without a login sees.
  const visitor = await sizesBrowser.newPage();
  try {
    for (const [target, path, shot] of [
      [page, '/admin/stats', '10-stats.png'],
      [visitor, '/stats', '10-public-stats.png'],
    ]) {
      const answer = await target.goto(url(path));
      assert.equal(answer.status(), 200, path);
      const rows = target.locator('main table tbody tr');
      assert.equal(await rows.count(), engineCount, path);
      const state = rows.filter({ hasText: BLOCKED_ENGINE }).locator('.suspended');
      assert.match(await state.textContent(), /暂停至 .*被搜索引擎拒绝.*403/, path);
      for (const name of [GBK_ENGINE, UTF8_ENGINE, SLOW_ENGINE]) {
        assert.equal(await rows.filter({ hasText: name }).locator('.ok').count(), 1, `${path} ${name}`);
      }
      await screenshot(target, shot);
    }
    // Nothing on the public page leads into the administration but the footer's link.
    assert.equal(await visitor.locator('nav.admin, form[action^="/admin/"]').count(), 0);
    assert.deepEqual(
      await visitor.locator('a[href^="/admin/"]').evaluateAll((links) =>
        links.map((link) => link.closest('footer') !== null),
      ),
      [true],
    );
  } finally {
    await visitor.close();
  }
});

step('the results come a page at a time, with links to the other pages', async () => {
  assert.ok(resultsAddress, 'the first search did not finish');
  await page.goto(resultsAddress);
  const first = await resultsShown(page, KEYWORD);
  const pager = page.getByRole('navigation', { name: '结果分页' });
  const current = () => pager.locator('a[aria-current="page"]');
  assert.equal(await current().count(), 1);
  assert.equal((await current().textContent()).trim(), '1');
  assert.equal(await pager.getByRole('link', { name: '上一页' }).count(), 0);
  assert.equal(await pager.getByRole('link', { name: '第 2 页' }).count(), 1);

  // The pages are links of their own, with the page's other parameters kept.
  await pager.getByRole('link', { name: '第 2 页' }).click();
  const second = await resultsShown(page, KEYWORD);
  const address = new URL(page.url());
  assert.equal(address.searchParams.get('page'), '2');
  assert.equal(address.searchParams.get('keyword'), new URL(resultsAddress).searchParams.get('keyword'));
  assert.equal(second.page, 2);
  assert.equal(second.total, first.total);
  assert.equal((await current().textContent()).trim(), '2');
  assert.equal(await page.locator('#results').getAttribute('start'), String(PER_PAGE + 1));
  const firstUrls = new Set(first.items.map((item) => item.url));
  assert.ok(second.items.every((item) => !firstUrls.has(item.url)), 'page 2 repeats page 1');
  await screenshot(page, '11-results-page-2.png');

  // Every item is on one page: the last one holds what is left.
  const all = [...first.items, ...second.items];
  for (let number = 3; number <= first.pages; number++) {
    await page.goto(`${resultsAddress}&page=${number}`);
    all.push(...(await resultsShown(page, KEYWORD)).items);
  }
  assert.equal(all.length, first.total);
  assert.equal(new Set(all.map((item) => item.url)).size, first.total);
  assert.equal(await pager.getByRole('link', { name: '下一页' }).count(), 0);
  assert.equal(await pager.getByRole('link', { name: '上一页' }).count(), 1);

  // A page past the last, or no page at all, shows the nearest page there is.
  for (const [asked, shown] of [[String(first.pages + 5), first.pages], ['x', 1], ['0', 1]]) {
    await page.goto(`${resultsAddress}&page=${asked}`);
    assert.equal((await resultsShown(page, KEYWORD)).page, shown, `page=${asked}`);
  }
});

step('the keyword is marked in the titles and summaries; the green line is a short address', async () => {
  assert.ok(resultsAddress, 'the first search did not finish');
  await page.goto(resultsAddress);
  const { items } = await resultsShown(page, KEYWORD);
  for (const part of ['h2', '.content']) {
    const marked = await page.locator(`#results li.result ${part} mark`).allTextContents();
    assert.equal(marked.length, items.length, `marks in ${part}`);
    assert.ok(marked.every((text) => text === KEYWORD), marked.join(' '));
  }
  // The marks are nodes of the page, the item's text around them unchanged.
  assert.equal(await page.locator('#results mark mark').count(), 0);
  for (const item of items) {
    const address = new URL(item.url);
    assert.equal(item.fullAddress, item.url);
    assert.equal(item.address, address.host + address.pathname);
    assert.ok([...item.address].length <= 60, item.address);
  }
});

// An index file of items made to be awkward, put in place of the server's: the page must
// show their texts as text, mark words without overlapping, and shorten their addresses.
step('items from hostile pages are shown as text, marked without overlap, with short addresses', async () => {
  const words = ['ab', 'abc', 'bcd', '测试'];
  const long = `http://example.com/%E4%B8%AD%E6%96%87/${'a'.repeat(100)}`;
  const cases = [
    {
      label: 'case, the longest word first, no overlap',
      url: 'http://example.com/one',
      title: 'ABC and abcd, Ab',
      marks: ['ABC', 'abc', 'Ab'],
      address: 'example.com/one',
    },
    {
      label: 'markup in a title',
      url: 'https://example.com/',
      title: '&amp;lt;img src=x onerror=window.vqHit=1&amp;gt;abc',
      text: '<img src=x onerror=window.vqHit=1>abc',
      marks: ['abc'],
      address: 'example.com',
    },
    {
      label: 'words next to each other',
      url: long,
      title: '测试测试',
      marks: ['测试', '测试'],
      address: `example.com/中文/${'a'.repeat(60 - 'example.com/中文/'.length - 1)}…`,
    },
    {
      label: 'a character that reorders text stays encoded',
      url: 'http://example.com/%E2%80%AEfdp.exe',
      title: 'none',
      marks: [],
      address: 'example.com/%E2%80%AEfdp.exe',
    },
    {
      label: 'an encoding that does not decode',
      url: 'http://example.com:8080/%ZZ%E4',
      title: 'none',
      marks: [],
      address: 'example.com:8080/%ZZ%E4',
    },
    {
      label: 'not a web address: no link',
      url: 'javascript:window.vqHit=1',
      title: 'abc',
      marks: ['abc'],
      address: 'javascript:window.vqHit=1',
      noLink: true,
    },
  ];
  const xml =
    '<?xml version="1.0" encoding="unicode"?>\n<xml>\n<list>\n' +
    cases
      .map(
        (item) =>
          `<item><source>${GBK_ENGINE} 1</source><url>${item.url.replace(/&/g, '&amp;')}</url>` +
          `<title>${item.title}</title><content>abc</content></item>`,
      )
      .join(' ') +
    '\n</list>\n</xml>\n';
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(error.message));
  try {
    await tab.route(/\/index\/[^/]+\.xml$/, (route) =>
      route.fulfill({ contentType: 'text/xml', body: Buffer.from(`\ufeff${xml}`, 'utf16le') }),
    );
    await tab.route(/\/api\/keyword\?/, (route) =>
      route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({
          keyword: 'abc',
          words,
          harvest: {
            seconds: 0.04,
            engines: [
              { id: 1, name: '<b>甲</b>', answered: false, items: 0, reason: '<i>拒绝</i>' },
              { id: 2, name: '乙', answered: true, items: 6, reason: '' },
            ],
          },
        }),
      }),
    );
    // The keyword "abc" in the address's form.
    await tab.goto(url('/search.html?keyword=006100620063'));
    await tab.locator('#results li.result').first().waitFor();
    const shown = await tab.locator('#results li.result').evaluateAll((items) =>
      items.map((item) => ({
        text: item.querySelector('h2').textContent,
        marks: [...item.querySelectorAll('h2 mark')].map((mark) => mark.textContent),
        link: item.querySelector('h2 a') ? item.querySelector('h2 a').getAttribute('href') : null,
        address: item.querySelector('cite').textContent,
        full: item.querySelector('cite').title,
      })),
    );
    assert.equal(shown.length, cases.length);
    for (const [i, item] of cases.entries()) {
      const label = item.label;
      assert.equal(shown[i].text, item.text || item.title, label);
      assert.deepEqual(shown[i].marks, item.marks, label);
      assert.equal(shown[i].address, item.address, label);
      assert.equal(shown[i].full, item.url, label);
      assert.equal(shown[i].link, item.noLink ? null : item.url, label);
    }
    assert.equal(await tab.locator('#results img, #results b, #results i, #harvest b').count(), 0);
    assert.equal(
      await tab.locator('#harvest').textContent(),
      '用时不到 0.1 秒，2 个搜索引擎中 1 个应答。 <b>甲</b>未应答：<i>拒绝</i>。',
    );
    assert.equal(await tab.evaluate(() => window.vqHit), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await tab.close();
  }
});

// Suggestions are only what an answer in the OpenSearch form offers: anything else leaves
// the box as it was, without an error on the page.
step('the search box is left alone when suggestions are not to be had', async () => {
  const answers = [
    { label: 'no such interface', status: 404, body: '{"error":"no such address"}' },
    { label: 'a server error', status: 500, body: 'oops' },
    { label: 'not JSON', status: 200, body: '<html>' },
    { label: 'another keyword', status: 200, body: '["别的",["别的词"]]' },
    { label: 'not the OpenSearch form', status: 200, body: '{"suggestions":["元搜索"]}' },
  ];
  for (const answer of answers) {
    const tab = await context.newPage();
    const errors = [];
    tab.on('pageerror', (error) => errors.push(error.message));
    let asked = 0;
    try {
      await tab.route(/\/api\/suggest\?/, (route) => {
        asked++;
        return route.fulfill({ status: answer.status, contentType: 'application/json', body: answer.body });
      });
      await tab.goto(url('/'));
      await tab.locator('form.search.big input[name="keyword"]').pressSequentially(KEYWORD.slice(0, 1));
      for (let waited = 0; asked === 0 && waited < 3000; waited += 50) await tab.waitForTimeout(50);
      assert.ok(asked >= 1, `${answer.label}: not asked`);
      // The answer's time to reach the list, were it taken.
      await tab.waitForTimeout(300);
      assert.equal(await tab.locator('datalist option').count(), 0, answer.label);
      assert.deepEqual(errors, [], answer.label);
    } finally {
      await tab.close();
    }
  }
});

step('the skip link takes the keyboard past the header to the page\'s content', async () => {
  assert.ok(resultsAddress, 'the first search did not finish');
  await page.goto(resultsAddress);
  await resultsShown(page, KEYWORD);
  await page.keyboard.press('Tab');
  const skip = page.getByRole('link', { name: '跳到正文' });
  assert.ok(await skip.evaluate((node) => node === document.activeElement), 'not the first stop');
  assert.ok(await skip.isVisible(), 'the focused skip link is not visible');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'main');
  assert.equal(await page.locator('h1').count(), 1);
  assert.match(await page.locator('h1').textContent(), new RegExp(KEYWORD));
});

step('the line about a search says how long it took and which engines failed', async () => {
  assert.ok(resultsAddress, 'the first search did not finish');
  await page.goto(resultsAddress);
  await resultsShown(page, KEYWORD);
  const line = page.locator('#harvest');
  await line.waitFor();
  const text = await line.textContent();
  assert.match(text, /用时 \d+\.\d 秒/);
  assert.match(text, new RegExp(`${engineCount} 个搜索引擎中 ${engineCount - 1} 个应答`));
  assert.match(text, new RegExp(`${BLOCKED_ENGINE}未应答：\\S`));
  for (const answered of [GBK_ENGINE, UTF8_ENGINE, SLOW_ENGINE]) {
    assert.doesNotMatch(text, new RegExp(answered));
  }
});

step('"软件   测试" typed with three spaces gives results with both words marked', async () => {
  await page.goto(url('/'));
  await page.locator('form.search.big input[name="keyword"]').fill('软件   测试');
  await page.locator('form.search.big button[type="submit"]').click();
  await page.waitForURL(/\/search\.html\?keyword=[0-9A-F]+(&|$)/, {
    timeout: (harvestSeconds + 10) * 1000,
  });
  await page.locator('#results li.result').first().waitFor();
  const marked = new Set(await page.locator('#results mark').allTextContents());
  assert.ok(marked.has('软件') || marked.has('软件 测试'), [...marked].join(' '));
  assert.ok(marked.has('测试') || marked.has('软件 测试'), [...marked].join(' '));
  await screenshot(page, '12-three-spaces.png');
});

step('the preferences page keeps results per page and engines in a cookie the results follow', async () => {
  assert.ok(resultsAddress, 'the first search did not finish');
  await page.goto(resultsAddress);
  const everything = await resultsShown(page, KEYWORD);
  await page.getByRole('link', { name: '搜索设置' }).click();
  await page.waitForURL(url('/preferences.html'));
  const engineBoxes = page.locator('#engine-choices input[type="checkbox"]');
  await engineBoxes.first().waitFor();
  assert.deepEqual(
    (await page.locator('#engine-choices label').allTextContents()).map((text) => text.trim()),
    ENGINES,
  );
  assert.equal(await page.locator('input[name="per_page"]:checked').inputValue(), String(PER_PAGE));
  await page.getByLabel('20 条').check();
  await page.getByLabel(SLOW_ENGINE).uncheck();
  await page.getByRole('button', { name: '保存设置' }).click();
  await page.getByRole('status').filter({ hasText: '设置已保存' }).waitFor();
  const ids = (await engineFigures())
    .filter((engine) => engine.name !== SLOW_ENGINE)
    .map((engine) => engine.id);
  const cookie = (await context.cookies(site)).find((found) => found.name === 'vq_prefs');
  assert.equal(cookie.value, `per_page=20&engines=${ids.join('.')}`);
  assert.equal(cookie.sameSite, 'Lax');
  assert.equal(cookie.path, '/');
  assert.ok(cookie.expires * 1000 > Date.now() + 360 * 24 * 3600 * 1000, 'kept for a year');
  await screenshot(page, '13-preferences.png');

  // Back on the results: 20 a page, and no item the slow engine alone found.
  await page.getByRole('link', { name: '回到搜索结果' }).click();
  const chosen = await resultsShown(page, KEYWORD);
  assert.ok(chosen.items.length <= 20 && chosen.items.length > PER_PAGE, `${chosen.items.length}`);
  assert.ok(chosen.total < everything.total, 'nothing was hidden');
  assert.equal(chosen.pages, Math.ceil(chosen.total / 20));
  assert.match(chosen.summary, new RegExp(`隐藏了 ${everything.total - chosen.total} 条`));
  for (const item of chosen.items) {
    assert.notEqual(item.sources.replace(/[0-9\s]/g, ''), `来源：${SLOW_ENGINE}`, item.title);
  }
  await screenshot(page, '14-results-with-preferences.png');

  // A cookie the site did not write is read for what it offers, and no more.
  const cases = [
    { value: 'per_page=50', items: Math.min(50, everything.total) },
    { value: 'per_page=7&engines=x.y', items: PER_PAGE },
    { value: 'engines=99', items: 0 },
  ];
  for (const { value, items } of cases) {
    await context.addCookies([{ name: 'vq_prefs', value, url: site }]);
    await page.goto(resultsAddress);
    await page.waitForFunction(() => !/正在读取/.test(document.getElementById('summary').textContent));
    assert.equal(await page.locator('#results li.result').count(), items, value);
  }

  // The defaults again.
  await page.goto(url('/preferences.html'));
  await engineBoxes.first().waitFor();
  await page.getByRole('button', { name: '恢复默认' }).click();
  assert.equal(
    (await context.cookies(site)).find((found) => found.name === 'vq_prefs'),
    undefined,
  );
  await page.goto(resultsAddress);
  assert.equal((await resultsShown(page, KEYWORD)).items.length, PER_PAGE);
});

step('the search box suggests keywords searched before', async () => {
  await page.goto(url('/'));
  const box = page.locator('form.search.big input[name="keyword"]');
  await box.pressSequentially(KEYWORD.slice(0, 1));
  const listId = await box.getAttribute('list');
  assert.ok(listId, 'the box has no list');
  await page.waitForFunction(
    ([id, word]) =>
      [...document.getElementById(id).options].some((option) => option.value === word),
    [listId, KEYWORD],
  );
  const suggestions = await page.locator(`#${listId} option`).evaluateAll((options) =>
    options.map((option) => option.value),
  );
  assert.ok(suggestions.length <= 10, suggestions.join(' '));
  assert.ok(suggestions.every((word) => word.startsWith(KEYWORD.slice(0, 1))), suggestions.join(' '));
});

step('the browser finds the site\'s OpenSearch description', async () => {
  await page.goto(url('/'));
  const link = page.locator('head link[rel="search"]');
  assert.equal(await link.count(), 1);
  assert.equal(await link.getAttribute('type'), 'application/opensearchdescription+xml');
  const href = await link.evaluate((node) => node.href);
  const response = await context.request.get(href);
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-type'], /xml/);
  const description = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    const root = doc.documentElement;
    const html = [...root.getElementsByTagName('Url')].find(
      (node) => node.getAttribute('type') === 'text/html',
    );
    return {
      root: root.localName,
      namespace: root.namespaceURI,
      template: html ? html.getAttribute('template') : '',
    };
  }, await response.text());
  assert.equal(description.root, 'OpenSearchDescription');
  assert.equal(description.namespace, 'http://a9.com/-/spec/opensearch/1.1/');
  assert.match(description.template, /\{searchTerms\}/);
});

step('with every engine failing, the page names each failure and offers a retry', async () => {
  await page.goto(`${failingSite}/`);
  await searchFromBox(page, '无应答检查');
  const retry = page.getByRole('link', { name: '重新搜索' });
  await retry.waitFor({ timeout: (harvestSeconds + 10) * 1000 });
  assert.match(await retry.getAttribute('href'), /[?&]anew=1(&|$)/);
  const main = await page.locator('main').textContent();
  assert.doesNotMatch(main, /没有找到/);
  for (const name of ENGINES) {
    const line = page.locator('main li', { hasText: name });
    assert.equal(await line.count(), 1, name);
    const reason = (await line.textContent()).replace(name, '').replace(/^[\s：:]+/, '');
    assert.ok(reason.length > 2, `${name} without a reason`);
  }
  await screenshot(page, '15-every-engine-failed.png');
});

// Every page the tests reach, at one size: each is screenshot as NAME-SIZE.png, may not be
// wider than the window, runs its scripts without an error, and axe-core finds nothing
// against WCAG 2 A/AA in it. What goes wrong is gathered, so that one run shows all of it.
for (const viewport of VIEWPORTS) {
  step(
    `every page at ${viewport.name} size (${viewport.width}×${viewport.height}): no overflow, no WCAG 2 A/AA violation`,
    async () => {
      assert.ok(resultsAddress && snapshotAddress, 'the first search did not finish');
      const sized = await sizesBrowser.newContext({
        locale: 'zh-CN',
        viewport: { width: viewport.width, height: viewport.height },
      });
      sized.setDefaultTimeout(20_000);
      const tab = await sized.newPage();
      const problems = [];
      // A script that fails, or one the site's content policy refuses, is a problem too.
      tab.on('pageerror', (error) => problems.push(`${tab.url()}: ${error.message}`));
      tab.on('console', (message) => {
        if (message.type() === 'error' && /Content Security Policy/.test(message.text())) {
          problems.push(`${tab.url()}: ${message.text()}`);
        }
      });
      const check = async (name) => {
        await screenshot(tab, `${name}-${viewport.name}.png`);
        const overflow = await horizontalOverflow(tab);
        if (overflow) problems.push(`${name}: ${overflow}`);
        for (const finding of await accessibilityFindings(tab)) problems.push(`${name}: ${finding}`);
      };
      try {
        await tab.goto(url('/'));
        const box = await tab.locator('form.search.big').boundingBox();
        if (box.height >= 80) problems.push(`home: the search box is ${box.height} px tall`);
        await check('home');

        // A keyword of 60 characters, most of them one word without a break.
        const stem = `长关键词${viewport.name}`;
        const long = stem + 'abcdefghijklmnopqrstuvwxyz'.repeat(3).slice(0, 60 - stem.length);
        // The slow engine's frame is held back while the progress page is looked at, so
        // that the page does not move on in the middle.
        let release;
        const released = new Promise((resolve) => (release = resolve));
        const slowFrame = new RegExp(`/download\\.asp\\?id=${ENGINES.indexOf(SLOW_ENGINE) + 1}&`);
        await tab.route(slowFrame, async (route) => {
          await released;
          await route.continue();
        });
        await searchFromBox(tab, long);
        await tab.waitForURL(/\/search\.asp\?keyword=/, { waitUntil: 'domcontentloaded' });
        await tab.locator('#progress .pending', { hasText: SLOW_ENGINE }).waitFor();
        await check('progress');
        release();
        await resultsShown(tab, long);
        await relatedShown(tab);
        await check('results-long-keyword');

        await tab.goto(resultsAddress);
        await resultsShown(tab, KEYWORD);
        await relatedShown(tab);
        await check('results');

        await tab.goto(snapshotAddress);
        await tab.locator('article.snapshot').waitFor();
        await check('snapshot');

        // A snapshot of an address where nothing answers.
        const unreachable = encodeURIComponent('http://127.0.0.1:9/nothing');
        await tab.goto(url(`/snapshot.asp?url=${unreachable}&keyword=abc`));
        await tab.locator('.snapshot-notice').waitFor();
        await check('snapshot-failed');

        await tab.goto(url('/preferences.html'));
        await tab.locator('#engine-choices input').first().waitFor();
        await check('preferences');

        const stats = await tab.goto(url('/stats'));
        if (stats.status() !== 200) problems.push(`stats: status ${stats.status()}`);
        await check('stats');

        await tab.goto(url('/admin/engine-test'));
        await tab.locator('.admin-login input[name="password"]').fill(adminPassword);
        await check('admin-login');
        await tab.locator('.admin-login button[type="submit"]').click();
        await tab.waitForURL(url('/admin/'));
        await check('admin');

        await tab.goto(url('/admin/stats'));
        await tab.locator('.admin-stats').waitFor();
        await check('admin-stats');

        await tab.goto(url('/admin/engine-test?engine=1'));
        await tab.locator('form[action="/admin/engine-test"] input[name="Keyword"]').fill(long);
        await tab.locator('form[action="/admin/engine-test"] button[type="submit"]').click();
        await tab.locator('.admin-results').waitFor();
        await check('admin-engine-test');

        const missing = await tab.goto(url('/no-such-page'));
        if (missing.status() !== 404) problems.push(`not-found: status ${missing.status()}`);
        await check('not-found');

        await tab.goto(`${failingSite}/`);
        await searchFromBox(tab, `无应答${viewport.name}`);
        await tab
          .getByRole('link', { name: '重新搜索' })
          .waitFor({ timeout: (harvestSeconds + 10) * 1000 });
        await check('every-engine-failed');
      } finally {
        await sized.close();
      }
      assert.deepEqual(problems, [], `\n${problems.join('\n')}`);
    },
    180_000,
  );
}

step('the dark theme keeps every colour readable', async () => {
  assert.ok(resultsAddress && snapshotAddress, 'the first search did not finish');
  const dark = await sizesBrowser.newContext({
    locale: 'zh-CN',
    colorScheme: 'dark',
    viewport: { width: VIEWPORTS[0].width, height: VIEWPORTS[0].height },
  });
  const tab = await dark.newPage();
  const problems = [];
  try {
    const pages = [
      ['home', url('/'), 'form.search'],
      ['results', resultsAddress, '#related a'],
      ['preferences', url('/preferences.html'), '#engine-choices input'],
      ['snapshot', snapshotAddress, 'article.snapshot'],
      ['stats', url('/stats'), 'main'],
    ];
    for (const [name, address, ready] of pages) {
      await tab.goto(address);
      await tab.locator(ready).first().waitFor();
      const background = await tab.evaluate(() => getComputedStyle(document.body).backgroundColor);
      if (background === 'rgb(255, 255, 255)') problems.push(`${name}: a white page in the dark theme`);
      for (const finding of await accessibilityFindings(tab)) problems.push(`${name}: ${finding}`);
      await screenshot(tab, `${name}-dark.png`);
    }
  } finally {
    await dark.close();
  }
  assert.deepEqual(problems, [], `\n${problems.join('\n')}`);
});
