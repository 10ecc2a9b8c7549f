#!/usr/bin/python3
"""lxml (Debian's python3-lxml) cutting the result items out of the engine page: the peer
of harvest_benchmark's BM_ExtractEngineItemsWithDecode.

usage: lxml_items.py PAGE [ROUNDS] [PAGES]      (default 7 rounds of 100 pages)

PAGE is engine-page-gbk.html of the bench data folder. One page is what a harvest does
after the fetch, from the page's bytes: the GBK decoding (bytes.decode), the HTML parse
(lxml.html.fromstring), the selection of the 50 organic results by a compiled XPath (the
class token "result", which leaves out the ads whose class holds "EC_result"), and each
result's address, title text and summary text. Before timing, the items are checked: 50,
in the page's order, each with an http:// address. The time of a round is the mean per
page, measured with perf_counter (the interpreter's start is not counted); the GBK
decoding alone takes turns with it, for reference.

Prints the median and (min-max) of the rounds in microseconds per page; with
VANTIQUERY_BENCH_KV=1 in the environment, `key=value` lines after that.
"""
import os
import statistics
import sys
import time

import lxml
import lxml.html
from lxml import etree

RESULTS = etree.XPath('//div[contains(concat(" ", normalize-space(@class), " "), " result ")]')
URL = etree.XPath("string(./h3/a/@href)")
TITLE = etree.XPath("./h3[@class='t']")
SUMMARY = etree.XPath("./div[@class='c-abstract']")
EXPECTED_ITEMS = 50


def items(raw):
    """The (address, title, summary) of every result on the page."""
    found = []
    for result in RESULTS(lxml.html.fromstring(raw.decode("gbk"))):
        title, summary = TITLE(result), SUMMARY(result)
        found.append((URL(result),
                      title[0].text_content() if title else "",
                      summary[0].text_content() if summary else ""))
    return found


def decode(raw):
    return raw.decode("gbk")


def check(raw):
    """Exits with a message unless the page gives the 50 organic results."""
    root = lxml.html.fromstring(raw.decode("gbk"))
    ids = [result.get("id") for result in RESULTS(root)]
    if ids != [str(n) for n in range(1, EXPECTED_ITEMS + 1)]:
        sys.exit("lxml_items: the XPath selects %d results (ids %s), not results 1-50"
                 % (len(ids), ",".join(map(str, ids[:5]))))
    for n, (url, title, summary) in enumerate(items(raw), 1):
        if not url.startswith("http://") or not title or not summary:
            sys.exit("lxml_items: result %d has no address, title or summary" % n)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    page = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    with open(page, "rb") as f:
        raw = f.read()
    check(raw)

    methods = [("items", items), ("decode", decode)]
    times = {name: [] for name, _ in methods}
    for _, method in methods:  # warm-up
        method(raw)
    for _ in range(rounds):
        for name, method in methods:
            start = time.perf_counter()
            for _ in range(pages):
                method(raw)
            times[name].append((time.perf_counter() - start) / pages * 1e6)

    def summary(values):
        return "%.0f (%.0f-%.0f)" % (statistics.median(values), min(values), max(values))

    print("lxml %s (libxml2 %s), %s: %d bytes; %d rounds of %d pages"
          % (lxml.__version__, ".".join(map(str, etree.LIBXML_VERSION)),
             os.path.basename(page), len(raw), rounds, pages))
    print("  decode + parse + XPath, 50 items: %s us per page" % summary(times["items"]))
    print("  GBK decoding alone:              %s us per page" % summary(times["decode"]))
    if os.environ.get("VANTIQUERY_BENCH_KV") == "1":
        print("lxml_version=%s" % lxml.__version__)
        for name, values in times.items():
            print("lxml_%s.median_us=%.1f" % (name, statistics.median(values)))
            print("lxml_%s.min_us=%.1f" % (name, min(values)))
            print("lxml_%s.max_us=%.1f" % (name, max(values)))


if __name__ == "__main__":
    main()
