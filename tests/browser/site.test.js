// The demo site in headless Chromium, as a visitor and the administrator use it: a search
// from the home page with its progress and merged results, a snapshot, a related keyword,
// the same search again from the cache, and the admin pages.
//
// The steps run in order and build on each other (the first search fills the cache the
// fourth one reads). Each step saves a screenshot in $VANTIQUERY_SCREENSHOTS; a step that
// fails saves one named after it with "failed-" in front.
//
// Environment (tests/browser/run.sh sets it):
//   VANTIQUERY_URL             the site, "http://127.0.0.1:PORT"
//   VANTIQUERY_ADMIN_PASSWORD  the administrator's password
//   VANTIQUERY_SCREENSHOTS     the folder for the screenshots
//   VANTIQUERY_ENGINES         how many engines the site has
//   VANTIQUERY_HARVEST_SECONDS the site's harvest time limit
//   CHROMIUM                   the browser (default /usr/bin/chromium)

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (tests/browser/run.sh sets it)`);
  return value;
}

const site = required('VANTIQUERY_URL');
const adminPassword = required('VANTIQUERY_ADMIN_PASSWORD');
const screenshots = required('VANTIQUERY_SCREENSHOTS');
const engineCount = Number(required('VANTIQUERY_ENGINES'));
const harvestSeconds = Number(required('VANTIQUERY_HARVEST_SECONDS'));

// The demo engines, by the names site/demo/site.toml gives them.
const GBK_ENGINE = '国标搜索';
const UTF8_ENGINE = '万维搜索';
const SLOW_ENGINE = '慢速搜索';
const BLOCKED_ENGINE = '受限搜索';

const KEYWORD = '元搜索';

let profile;
let context;
let page;

function url(path) {
  return site + path;
}

async function screenshot(target, name) {
  await target.screenshot({ path: join(screenshots, name), fullPage: true });
}

// One step of the walk through the site: its screenshot on failure, whatever page it was on.
function step(name, body) {
  test(name, { timeout: 90_000 }, async () => {
    try {
      await body();
    } catch (error) {
      for (const [i, open] of context.pages().entries()) {
        const file = `failed-${name.replace(/[^a-z0-9]+/gi, '-')}-${i}.png`;
        await open.screenshot({ path: join(screenshots, file), fullPage: true }).catch(() => {});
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

async function searchFromBox(keyword) {
  const box = page.locator('form.search input[name="keyword"]').first();
  await box.fill(keyword);
  await page.locator('form.search button[type="submit"]').first().click();
}

// The results page once its items are shown; returns the items' texts.
async function resultsShown(keyword) {
  await page.waitForURL(/\/search\.html\?keyword=[0-9A-F]+(&|$)/, {
    timeout: (harvestSeconds + 10) * 1000,
  });
  await page.locator('#results li.result').first().waitFor();
  await page.waitForFunction(
    (word) => document.getElementById('summary').textContent.includes(word),
    keyword,
  );
  assert.equal(await page.locator('#keyword-box').inputValue(), keyword);
  return page.locator('#results li.result').evaluateAll((items) =>
    items.map((item) => ({
      title: item.querySelector('h3').textContent,
      url: item.querySelector('cite').textContent,
      sources: (item.querySelector('.sources') || { textContent: '' }).textContent,
      content: item.querySelector('.content').textContent,
    })),
  );
}

let firstResults;

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  profile = mkdtempSync(join(tmpdir(), 'vantiquery-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    locale: 'zh-CN',
    viewport: { width: 1100, height: 800 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  context.setDefaultTimeout(20_000);
  page = context.pages()[0] || (await context.newPage());
});

after(async () => {
  if (context) await context.close();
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
  // The slow engine answers after two seconds: until then some engines are done and it is not.
  await page.waitForFunction(() => {
    const done = Number(document.querySelector('#progress .done').textContent);
    const total = Number(document.querySelector('#progress .total').textContent);
    return done >= 1 && done < total;
  });
  await screenshot(page, '02-progress.png');

  const items = await resultsShown(KEYWORD);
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
  assert.ok(items.length > 10, `only ${items.length} items`);
  // The GBK and the UTF-8 engines both put one address first: it is merged into one item
  // of the first rank, which lists both engines as its sources.
  const shared = items.findIndex((item) => /\/page\/common\/1\?/.test(item.url));
  assert.ok(shared >= 0 && shared < 2, `the shared address is item ${shared + 1}`);
  assert.equal(items[shared].sources, `来源：${GBK_ENGINE} 1，${UTF8_ENGINE} 1`);
  const sources = items.map((item) => item.sources).join(' ');
  assert.match(sources, new RegExp(SLOW_ENGINE));
  assert.doesNotMatch(sources, new RegExp(BLOCKED_ENGINE));
  for (const item of items) assert.match(item.title, new RegExp(KEYWORD));
  assert.equal(new Set(items.map((item) => item.url)).size, items.length, 'an address is repeated');
  assert.match(await page.locator('#summary').textContent(), new RegExp(`共 ${items.length} 条`));
  await screenshot(page, '03-results.png');
  firstResults = items;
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
  await snapshot.close();
});

step('a related keyword starts a new search for it', async () => {
  const links = page.locator('#related a');
  await links.first().waitFor();
  assert.ok((await links.count()) >= 5, `${await links.count()} related keywords`);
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
  const items = await resultsShown(word);
  assert.ok(items.length > 10, `only ${items.length} items`);
  for (const item of items) assert.match(item.title, new RegExp(word));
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
    await searchFromBox(KEYWORD);
    await searched;
    assert.ok(searchPage, 'the search page was not seen');
    // The search page sends the browser straight on: no harvest frames in it.
    assert.doesNotMatch(searchPage, /<iframe/);
    assert.match(searchPage, /search\.html\?keyword=/);
    const items = await resultsShown(KEYWORD);
    assert.deepEqual(items, firstResults);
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

step('the blocked demo engine shows as suspended on the statistics page', async () => {
  // A search now, so that the engine's suspension is current however long the steps took.
  const search = await context.request.get(url(`/api/search?q=${encodeURIComponent('暂停检查')}`));
  assert.equal(search.status(), 200);
  const blocked = (await search.json()).engines.find((engine) => engine.name === BLOCKED_ENGINE);
  assert.ok(['blocked', 'suspended'].includes(blocked.outcome), blocked.outcome);

  await page.goto(url('/admin/stats'));
  const rows = page.locator('.admin-stats tbody tr');
  assert.equal(await rows.count(), engineCount);
  const blockedRow = rows.filter({ hasText: BLOCKED_ENGINE });
  const state = blockedRow.locator('.suspended');
  assert.match(await state.textContent(), /暂停至 .*blocked: status 403/);
  for (const name of [GBK_ENGINE, UTF8_ENGINE, SLOW_ENGINE]) {
    assert.equal(await rows.filter({ hasText: name }).locator('.ok').count(), 1, name);
  }
  await screenshot(page, '10-stats.png');
});
