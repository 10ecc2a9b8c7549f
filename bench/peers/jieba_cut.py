#!/usr/bin/python3
"""jieba.cut (Debian's python3-jieba, default mode with HMM) over the benchmark texts.

usage: jieba_cut.py TEXTS [ROUNDS]

Prints the dictionary load time and the time per text of the fastest of ROUNDS rounds
over all the texts (each text cut into a list of words), measured with perf_counter, so
the interpreter's start is not counted.
"""
import logging
import sys
import time

import jieba


def main():
    texts = [line.rstrip("\n") for line in open(sys.argv[1], encoding="utf-8")]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    jieba.setLogLevel(logging.WARNING)
    start = time.perf_counter()
    jieba.initialize()  # reads jieba's cache of the dictionary in the temporary folder when present
    load = time.perf_counter() - start
    words = sum(len(list(jieba.cut(text))) for text in texts)  # warm-up
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for text in texts:
            list(jieba.cut(text))
        best = min(best, (time.perf_counter() - start) / len(texts))
    print("jieba.cut: %.1f us per text (fastest of %d rounds over %d texts, %d words); "
          "dictionary load %.0f ms" % (best * 1e6, rounds, len(texts), words, load * 1e3))


if __name__ == "__main__":
    main()
