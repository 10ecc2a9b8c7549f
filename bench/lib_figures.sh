# The figures of the benchmark scripts that run wrk in rounds, sourced by them:
# latencies as wrk prints them turned into microseconds, and a list of numbers (one a
# line) summed up as its median, minimum and maximum.

# wrk prints latencies as 812.00us, 1.36ms or 1.02s: in microseconds.
to_us() { awk '{ v = $1; if (v ~ /us$/) f = 1; else if (v ~ /ms$/) f = 1000; else f = 1000000;
                 sub(/[a-z]+$/, "", v); printf "%d\n", v * f }'; }
statistics() {  # a list of numbers -> "median min max"
  sort -n | awk '{ a[NR] = $1 } END { printf "%d %d %d\n", a[int((NR + 1) / 2)], a[1], a[NR] }'
}
summary() {  # a list of numbers -> "median (min-max)"
  statistics | awk '{ printf "%d (%d-%d)", $1, $2, $3 }'
}
figures() {  # a list of numbers -> "KEY.median=...", "KEY.min=...", "KEY.max=..." lines
  statistics | awk -v key="$1" '{ printf "%s.median=%d\n%s.min=%d\n%s.max=%d\n", key, $1, key, $2, key, $3 }'
}
