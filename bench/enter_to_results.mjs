// From Enter to the merged results in headless Chromium, for keywords the site has never
// searched, beside the slow demo engine's own answer time: bench/enter_to_results.sh runs
// it against a demo site of its own.
//
//   node bench/enter_to_results.mjs [--figures FILE] SITE DEMO WARM_UP KEYWORD...
//
// SITE is the site's address ("http://127.0.0.1:PORT"), DEMO the demo engines' HOST:PORT,
// WARM_UP a keyword searched first and not counted (the browser then holds the results
// page's scripts and styles, and the host has made its first harvest), then one round per
// KEYWORD, each of them new to the site. A round:
//   - opens the home page and types the keyword key by key into its big search box, then
//     waits for the box's suggestions to be asked for and answered (suggest.js asks
//     200 ms after the typing pauses), so that nothing of the typing is left in flight;
//   - takes t0 and presses Enter;
//   - waits for search.html and its result items (`#results li.result`, as the browser
//     tests recognise them); t1 is the moment the items were put in the list, taken in the
//     page by a MutationObserver (Playwright's own wait only sees them on its next look);
//   - records, from t0, when each page the tab went through was asked for, when its answer
//     was in and when it took the place of the page before (search.asp, search.html), and
//     their requests: each harvest frame (download.asp) of the search page, the aggregation
//     (polymerizer.asp), which the search page's script fetches once every frame is done
//     and whose answer names the results page it then sends the browser to, the results
//     page's scripts and styles, its index file and /api/keyword (the results wait for
//     both); each page notes these itself (Navigation and Resource Timing, kept in the
//     tab's sessionStorage as it leaves), on the clock t0 is taken on; related.asp, which
//     the results do not wait for, as the browser's network timed it. When the tab went
//     through polymerizer.asp as a page (the search page does so when its fetch fails, and
//     did so always before it fetched it), that page's navigation is taken instead;
//   - fetches the slowest engine's address (the demo's slow engine, which answers after two
//     seconds; the others answer at once) for the same keyword straight from here, over a
//     new connection as the site's harvest makes it, from the request to the last byte.
// Prints each round: the total t1 - t0, the slowest engine's own time, the overhead (the
// total less that time), the times of the pages and requests, and the total step by step
// (the slowest engine's time within the site's harvest, as /api/keyword gives it, is one of
// the steps); then the median and (min-max) of each figure over the rounds (the steps of
// the rounds that went the same way together).
// The figures for bench/run-all, as `key=value` lines, go to FILE with --figures, or end
// the output when VANTIQUERY_BENCH_KV=1.
//
// Environment: CHROMIUM (default /usr/bin/chromium). playwright-core comes from the browser
// tests' install (tests/browser/node_modules: `npm ci` there).

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeFileSync } from 'node:fs';
import http from 'node:http';
import { BROWSER_OPTIONS } from '../tests/browser/browser_options.js';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const browserTests = join(repo, 'tests', 'browser');
let chromium;
try {
  ({ chromium } = createRequire(join(browserTests, 'package.json'))('playwright-core'));
} catch (error) {
  console.error(`playwright-core is not installed in ${browserTests} (npm ci there): ${error.message}`);
  process.exit(1);
}

const args = process.argv.slice(2);
const figuresFile = args[0] === '--figures' ? args.splice(0, 2)[1] : null;
const [site, demo, warmUp, ...keywords] = args;
if (!site || !demo || !warmUp || !keywords.length) {
  console.error('usage: node bench/enter_to_results.mjs [--figures FILE] SITE DEMO WARM_UP KEYWORD...');
  process.exit(2);
}
const kv = process.env.VANTIQUERY_BENCH_KV === '1';
// The most a round may take: the site's harvest limit (10 s in the demo) and its margins.
const ROUND_TIMEOUT_MS = 40_000;
// How long related.asp, still running when the items are shown, may take to end.
const SETTLE_MS = 3_000;

// Wall-clock milliseconds with a fraction: the page's clocks and the browser's request
// timing are read on the same scale.
const now = () => performance.timeOrigin + performance.now();

// Run in every page of the tab as it is made (an init script: the site's content policy
// does not apply to it). On the home page it notes when the Enter key reached the page;
// each later page notes its navigation's times and its requests as it leaves (in the tab's
// sessionStorage, which the pages of the site share); the results page notes the same, and
// when, the moment its first result item was put in the list and when the next frame
// after that began.
function pageMarks() {
  if (window.top !== window) return;
  const time = () => performance.timeOrigin + performance.now();
  // A navigation's times, absolute: when it began (the page before sent the browser on),
  // when the browser went for the page, when its answer was in, when the page took the
  // place of the one before (that one's unload event: the browser committed to the new
  // page).
  const navigation = () => {
    const entry = performance.getEntriesByType('navigation')[0];
    const at = (value) => (value > 0 ? performance.timeOrigin + value : null);
    return {
      path: location.pathname,
      began: performance.timeOrigin,
      fetchStart: entry ? at(entry.fetchStart) : null,
      responseStart: entry ? at(entry.responseStart) : null,
      responseEnd: entry ? at(entry.responseEnd) : null,
      inPlace: entry ? at(entry.unloadEventStart) : null,
    };
  };
  // The page's requests as the page saw them, absolute: from the request to the last byte
  // read (a frame's page is one of them).
  const resources = () =>
    performance.getEntriesByType('resource').map((entry) => ({
      url: entry.name,
      start: performance.timeOrigin + entry.startTime,
      end: entry.responseEnd > 0 ? performance.timeOrigin + entry.responseEnd : null,
      network: entry.transferSize > 0,
    }));
  if (location.pathname === '/') {
    sessionStorage.removeItem('vqBenchPages');
    addEventListener(
      'keydown',
      (event) => {
        if (event.key === 'Enter') sessionStorage.setItem('vqBenchEnter', String(time()));
      },
      true,
    );
  } else {
    addEventListener('pagehide', () => {
      const pages = JSON.parse(sessionStorage.getItem('vqBenchPages') || '[]');
      pages.push({ ...navigation(), resources: resources() });
      sessionStorage.setItem('vqBenchPages', JSON.stringify(pages));
    });
  }
  if (location.pathname === '/search.html') {
    const marks = (window.vqBenchMarks = {});
    const observer = new MutationObserver(() => {
      if (!document.querySelector('#results li.result')) return;
      observer.disconnect();
      marks.items = time();
      marks.navigation = navigation();
      marks.resources = resources();
      requestAnimationFrame(() => {
        marks.frame = time();
      });
    });
    observer.observe(document, { childList: true, subtree: true });
  }
}

// The slow engine's answer for KEYWORD, fetched here: milliseconds from the request to the
// last byte of the answer, over a connection of its own.
function slowEngineTime(keyword) {
  return new Promise((resolve, reject) => {
    const started = now();
    const request = http.get(
      `http://${demo}/slow/search?q=${encodeURIComponent(keyword)}`,
      { agent: false },
      (response) => {
        let bytes = 0;
        response.on('data', (chunk) => {
          bytes += chunk.length;
        });
        response.on('end', () => {
          if (response.statusCode !== 200 || !bytes) {
            reject(new Error(`the slow engine answered ${response.statusCode} with ${bytes} bytes`));
          } else {
            resolve(now() - started);
          }
        });
        response.on('error', reject);
      },
    );
    request.setTimeout(ROUND_TIMEOUT_MS, () => request.destroy(new Error('the slow engine timed out')));
    request.on('error', (error) => reject(new Error(`the slow engine at ${demo}: ${error.message}`)));
  });
}

// A request as the browser timed it, in ms from t0: its start and the last byte of its
// answer (null where the browser gave no time).
function timed(request, t0, failed) {
  const timing = request.timing();
  return {
    path: new URL(request.url()).pathname,
    mainFrame: request.frame() === request.frame().page().mainFrame(),
    start: timing.startTime - t0,
    end: timing.responseEnd >= 0 ? timing.startTime + timing.responseEnd - t0 : null,
    failed,
  };
}

async function round(page, keyword) {
  await page.goto(`${site}/`);
  const box = page.locator('form.search.big input[name="keyword"]');
  const suggested = page
    .waitForResponse((response) => new URL(response.url()).pathname === '/api/suggest', {
      timeout: 3_000,
    })
    .catch(() => null);
  // Typed key by key, as a person types it.
  await box.pressSequentially(keyword);
  const suggestion = await suggested;
  if (suggestion) await suggestion.finished();

  const finished = [];
  let keywordAnswer = null;
  const onFinished = (request) => finished.push({ request, failed: false });
  const onFailed = (request) => finished.push({ request, failed: true });
  const onResponse = (response) => {
    if (new URL(response.url()).pathname === '/api/keyword') {
      keywordAnswer = response.json().catch(() => null);
    }
  };
  page.on('requestfinished', onFinished);
  page.on('requestfailed', onFailed);
  page.on('response', onResponse);
  let t0;
  let seen;
  try {
    t0 = now();
    await box.press('Enter');
    await page.waitForURL(/\/search\.html\?keyword=[0-9A-F]+(&|$)/, { timeout: ROUND_TIMEOUT_MS });
    await page.locator('#results li.result').first().waitFor({ timeout: ROUND_TIMEOUT_MS });
    seen = now();
    // related.asp, which the results do not wait for, ends, or is left out.
    const deadline = now() + SETTLE_MS;
    const relatedDone = () =>
      finished.some(({ request }) => new URL(request.url()).pathname === '/related.asp');
    while (!relatedDone() && now() < deadline) await page.waitForTimeout(20);
  } finally {
    page.off('requestfinished', onFinished);
    page.off('requestfailed', onFailed);
    page.off('response', onResponse);
  }
  const marks = await page.evaluate(() => ({
    enter: Number(sessionStorage.getItem('vqBenchEnter')) || null,
    pages: JSON.parse(sessionStorage.getItem('vqBenchPages') || '[]'),
    ...(window.vqBenchMarks || {}),
  }));
  if (!marks.items) throw new Error(`"${keyword}": the results page did not note its items`);
  const info = keywordAnswer ? await keywordAnswer : null;
  const slow = await slowEngineTime(keyword);

  // The pages and their requests as those pages saw them (a script can use an answer only
  // once its page has it), on the clock t0 was taken on; related.asp, which may end after
  // the results page noted its requests, as the browser timed it.
  const all = finished.map(({ request, failed }) => timed(request, t0, failed));
  const one = (path) => all.find((request) => request.path === path && request.mainFrame);
  // The pages the tab went through, as each saw its own navigation. A page whose script
  // sends the browser on while the page is still loading (polymerizer.asp) may be left
  // without the end of its answer noted: its first byte stands for it then (the page is a
  // kilobyte or two, one packet on loopback).
  const visited = (path) => {
    const entry = [...marks.pages, marks.navigation].find((page) => page.path === path);
    const answered = entry && (entry.responseEnd ?? entry.responseStart);
    if (!entry || entry.fetchStart === null || answered === null) return null;
    return {
      path,
      began: entry.began - t0,
      start: entry.fetchStart - t0,
      end: answered - t0,
      inPlace: entry.inPlace === null ? null : entry.inPlace - t0,
    };
  };
  const search = visited('/search.asp');
  const results = visited('/search.html');
  const fromT0 = (entries) =>
    (entries || []).map((entry) => {
      const url = new URL(entry.url);
      return {
        path: url.pathname,
        query: url.searchParams,
        start: entry.start - t0,
        end: entry.end === null ? null : entry.end - t0,
        network: entry.network,
      };
    });
  // The harvest frames as the search page saw them.
  const searchPage = marks.pages.find((entry) => entry.path === '/search.asp');
  const searchRequests = fromT0(searchPage && searchPage.resources);
  const frames = searchRequests
    .filter((entry) => entry.path === '/download.asp')
    .map((entry) => ({ ...entry, engine: Number(entry.query.get('id')) }))
    .sort((a, b) => a.engine - b.engine);
  // The aggregation: fetched by the search page, whose script reads the results page's
  // address in the answer and sends the browser there; or a page of the tab, whose inline
  // script sends the browser on (when the fetch failed, or where the search page does not
  // fetch it).
  const aggregatePage = visited('/polymerizer.asp');
  const aggregateFetch = searchRequests.find((entry) => entry.path === '/polymerizer.asp');
  const aggregate = aggregatePage || (aggregateFetch && { ...aggregateFetch, fetched: true });
  const inPage = fromT0(marks.resources);
  const index = inPage.find((entry) => /^\/index\/[-0-9]+\.xml$/.test(entry.path));
  const keywordInfo = inPage.find((entry) => entry.path === '/api/keyword');
  const missing = [
    ['search.asp', search],
    ["polymerizer.asp (the aggregation after a harvest, a page or the search page's fetch)", aggregate],
    ['search.html', results],
    ['the index file', index],
    ['/api/keyword', keywordInfo],
  ].filter(([, entry]) => !entry || entry.end === null || entry.inPlace === null);
  if (missing.length) {
    const seenPages = [...marks.pages.map((entry) => entry.path), marks.navigation.path];
    throw new Error(
      `"${keyword}": no answer seen of ${missing.map(([name]) => name).join(', ')} ` +
        `(the pages after Enter: ${seenPages.join(' ')})`,
    );
  }
  if (!frames.length || frames.some((frame) => frame.end === null)) {
    throw new Error(`"${keyword}": the search page's harvest frames did not all answer`);
  }
  // The results page's scripts and styles; those not over the network came from the cache.
  const statics = inPage.filter((entry) => /^\/(js|css)\//.test(entry.path));
  const scripts = statics.filter((entry) => entry.path.startsWith('/js/') && entry.end !== null);
  const scriptsIn = scripts.length ? Math.max(...scripts.map((entry) => entry.end)) : results.inPlace;
  const related = one('/related.asp');
  const lastFrame = frames.reduce((a, b) => (b.end > a.end ? b : a));
  const dataStart = Math.min(index.start, keywordInfo.start);
  const dataEnd = Math.max(index.end, keywordInfo.end);
  // The results page's navigation began when the script that read the aggregation's answer
  // (the search page's, or the aggregation page's) sent the browser on.
  const sentOn = results.began;
  const t1 = marks.items - t0;
  const keyAt = marks.enter ? marks.enter - t0 : 0;
  // The slowest engine's time within the site's harvest, as the site measured it (the
  // longest engine of the keyword's harvest, /api/keyword): the harvest started before
  // search.asp answered, so that engine was done by that answer and this time, at the latest.
  const inSite = info && info.harvest ? info.harvest.seconds * 1000 : null;
  const harvested = inSite === null ? null : search.end + inSite;
  // From the last frame's answer to the browser sent on to search.html.
  const aggregation = aggregate.fetched
    ? [
        // The frame's message, progress.js, its fetch.
        ['frame answer → aggregation asked (by the search page)', aggregate.start - lastFrame.end],
        ['polymerizer.asp (aggregation, fetched by the search page)', aggregate.end - aggregate.start],
        // The answer read and parsed, location.replace.
        ['its answer → the search page sends the browser on', sentOn - aggregate.end],
      ]
    : [
        ['frame answer → polymerizer.asp asked', aggregate.start - lastFrame.end],
        ['polymerizer.asp (aggregation)', aggregate.end - aggregate.start],
        ['its answer → its page in place', aggregate.inPlace - aggregate.end],
        ['its page in place → its script sends the browser on', sentOn - aggregate.inPlace],
      ];
  return {
    keyword,
    total: t1,
    slow,
    overhead: t1 - slow,
    inSite,
    enter: marks.enter ? keyAt : null,
    search,
    frames,
    lastFrame,
    aggregate,
    sentOn,
    results,
    statics,
    index,
    keywordInfo,
    related,
    items: t1,
    frame: marks.frame ? marks.frame - t0 : null,
    seen: seen - t0,
    // The total in the order its steps came; they add up to it (when the site told its
    // harvest's time).
    steps: [
      // Playwright's Enter reaches the page, then the form sends the browser to search.asp.
      ['Enter → the key in the page', keyAt],
      ['the key → search.asp answered (the harvest started)', search.end - keyAt],
      ["the slowest engine in the site's harvest (the site's own time)", inSite],
      ['that engine done → its frame answered', harvested === null ? null : lastFrame.end - harvested],
      ...aggregation,
      ['that → search.html asked', results.start - sentOn],
      ['search.html', results.end - results.start],
      ['its answer → its page in place', results.inPlace - results.end],
      ['its page in place → its scripts in', scriptsIn - results.inPlace],
      ['its scripts in → index file and /api/keyword asked', dataStart - scriptsIn],
      ['index file and /api/keyword', dataEnd - dataStart],
      ['their answers → items in the list', t1 - dataEnd],
    ],
  };
}

// Whole milliseconds ("0", not "-0", for a value just below zero).
const ms = (value) => (value === null || value === undefined ? '—' : (Math.round(value) || 0).toFixed(0));
const span = (request) => `${ms(request.start)}–${ms(request.end)}`;

function report(label, r) {
  console.log(
    `${label} "${r.keyword}": total ${ms(r.total)} ms = the slowest engine's own time ` +
      `${ms(r.slow)} ms + overhead ${ms(r.overhead)} ms`,
  );
  const fromNetwork = r.statics.filter((entry) => entry.network).map((entry) => entry.path);
  console.log(
    `  ms from Enter: the key in the page ${ms(r.enter)}; search.asp ${span(r.search)}; frames ` +
      r.frames.map((frame) => `${frame.engine}: ${span(frame)}`).join(', ') +
      (r.aggregate.fetched
        ? `; polymerizer.asp fetched by the search page ${span(r.aggregate)}, the search page ` +
          `sent the browser on ${ms(r.sentOn)}`
        : `; polymerizer.asp ${span(r.aggregate)}, in place ${ms(r.aggregate.inPlace)}, sent the ` +
          `browser on ${ms(r.sentOn)}`) +
      `; search.html ${span(r.results)}, in place ` +
      `${ms(r.results.inPlace)}, its scripts and styles ` +
      (r.statics.length
        ? `${ms(Math.min(...r.statics.map((entry) => entry.start)))}–` +
          `${ms(Math.max(...r.statics.map((entry) => entry.end)))}`
        : '—') +
      (fromNetwork.length ? ` (over the network: ${fromNetwork.join(', ')})` : ' (from the cache)') +
      `; index file ${span(r.index)}; /api/keyword ${span(r.keywordInfo)}; related.asp ` +
      `${r.related ? span(r.related) : '—'} (not waited for); items in the list ${ms(r.items)}; ` +
      `next frame ${ms(r.frame)}; seen by Playwright ${ms(r.seen)}`,
  );
  console.log(`  the total step by step: ${r.steps.map(([name, value]) => `${name} ${ms(value)}`).join('; ')}`);
}

// Median (the lower middle of an even count, as bench/lib_figures.sh takes it), min and
// max of the values known.
function statistics(values) {
  const sorted = values.filter((value) => value !== null).sort((a, b) => a - b);
  if (!sorted.length) return { median: null, min: null, max: null };
  return {
    median: sorted[Math.floor((sorted.length - 1) / 2)],
    min: sorted[0],
    max: sorted[sorted.length - 1],
  };
}
const summary = (values) => {
  const s = statistics(values);
  return `${ms(s.median)} (${ms(s.min)}–${ms(s.max)})`;
};

let browser;
try {
  browser = await chromium.launch(BROWSER_OPTIONS);
} catch (error) {
  console.error(`enter_to_results: Chromium (${BROWSER_OPTIONS.executablePath}) did not start: ${error.message}`);
  process.exit(1);
}
let status = 0;
try {
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1366, height: 900 } });
  context.setDefaultTimeout(20_000);
  await context.addInitScript(pageMarks);
  const page = await context.newPage();
  report('warm-up (not counted)', await round(page, warmUp));
  const rounds = [];
  for (const [i, keyword] of keywords.entries()) {
    const r = await round(page, keyword);
    rounds.push(r);
    report(`round ${i + 1}`, r);
  }

  const afterFrame = rounds.map((r) => r.total - r.lastFrame.end);
  console.log();
  console.log(`${rounds.length} rounds, ms: median (min–max)`);
  console.log(`from Enter to the items in the list: ${summary(rounds.map((r) => r.total))}`);
  console.log(`the slowest engine's own time (fetched here): ${summary(rounds.map((r) => r.slow))}`);
  console.log(`overhead (the total less the slowest engine's own time): ${summary(rounds.map((r) => r.overhead))}`);
  // The steps of the rounds whose aggregation went the same way, together.
  for (const fetched of [true, false]) {
    const alike = rounds.filter((r) => Boolean(r.aggregate.fetched) === fetched);
    if (!alike.length) continue;
    const way = fetched ? 'the aggregation fetched by the search page' : 'the aggregation as a page of the tab';
    const which = alike.length === rounds.length ? `every round, ${way}` : `${alike.length} rounds, ${way}`;
    console.log(`the total step by step (${which}):`);
    alike[0].steps.forEach(([name], i) => {
      console.log(`  ${name}: ${summary(alike.map((r) => r.steps[i][1]))}`);
    });
  }
  console.log(`from the last frame's answer to the items in the list: ${summary(afterFrame)}`);
  console.log(`items in the list → seen by Playwright: ${summary(rounds.map((r) => r.seen - r.items))}`);

  const lines = [];
  for (const [key, values] of [
    ['enter_to_results', rounds.map((r) => r.total)],
    ['slowest_engine', rounds.map((r) => r.slow)],
    ['overhead', rounds.map((r) => r.overhead)],
    ['after_last_frame', afterFrame],
  ]) {
    const s = statistics(values);
    for (const figure of ['median', 'min', 'max']) {
      lines.push(`${key}.${figure}_ms=${s[figure].toFixed(0)}`);
    }
  }
  if (figuresFile) {
    writeFileSync(figuresFile, lines.map((line) => `${line}\n`).join(''));
  } else if (kv) {
    console.log(lines.join('\n'));
  }
} catch (error) {
  console.error(`enter_to_results: ${error.message}`);
  status = 1;
} finally {
  await browser.close();
}
process.exit(status);
