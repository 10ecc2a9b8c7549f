# Shared pieces of the bench scripts that run a demo site: sourced, not run.
#
#   source "$here/lib_site.sh"
#
# The caller sets `repo` (the checkout), `vantiquery` (the command) and `work` (its
# temporary folder) before calling these; vq_start_host sets `host_pid`, `host` (the
# site's HOST:PORT) and `demo` (the demo engines' HOST:PORT), and vq_stop_host sets
# `host_status` (the host's exit status).

host_pid=""
host=""
demo=""
host_status=""

# Fails unless every tool named is installed.
vq_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "$tool is not installed (scripts/install-deps.sh --test)" >&2; return 1; }
  done
}

# A keyword (UTF-8) percent-encoded for a query string read in UTF-8.
vq_utf8_query() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }

# The demo site in SITE without its blocked engine, so that every suspension would be a
# false one. HARVEST_LINES (optional) go into a [harvest] table at the end of site.toml;
# ENGINE_LINES (optional) into each engine's table.
#
#   vq_make_site SITE [HARVEST_LINES [ENGINE_LINES]]
vq_make_site() {
  local site=$1 harvest=${2:-} engine=${3:-}
  mkdir -p "$site"
  python3 - "$repo/site/demo/site.toml" "$engine" >"$site/site.toml" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
engine_lines = sys.argv[2]
blocks = re.split(r"\n(?=(?:#[^\n]*\n)*\[\[engine\]\])", text)
kept = [b for b in blocks if 'name = "受限搜索"' not in b]
if engine_lines:
    kept = [b.rstrip("\n") + "\n" + engine_lines if "[[engine]]" in b else b for b in kept]
print("\n".join(kept))
PY
  if [[ -n $harvest ]]; then
    printf '\n[harvest]\n%s\n' "$harvest" >>"$site/site.toml"
  fi
}

# Starts `vantiquery serve --demo` on a free port of 127.0.0.1 for SITE, its output in
# SITE/host.out and its error log in SITE/error.log; waits up to WAIT seconds (default
# 10) for it to say where it serves.
#
#   vq_start_host SITE [WAIT]
vq_start_host() {
  local site=$1 wait=${2:-10} line=""
  "$vantiquery" serve --site "$site" --static "$repo/site/static" --demo --listen 127.0.0.1:0 \
    --access-log "" --error-log "$site/error.log" >"$site/host.out" 2>&1 &
  host_pid=$!
  host=""
  demo=""
  for _ in $(seq $((wait * 10))); do
    line=$(grep -m1 '^Vantiquery serves http://' "$site/host.out" || true)
    [[ -n $line ]] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  host=$(sed -n 's|^Vantiquery serves http://\([^/]*\)/.*|\1|p' <<<"$line")
  demo=$(sed -n 's|.*demo engines on \([0-9.]*:[0-9]*\).*|\1|p' <<<"$line")
  [[ -n $host ]] || { echo "the host did not start:" >&2; cat "$site/host.out" >&2; return 1; }
}

# Stops the host with SIGTERM (it then stops as it does on Ctrl+C) and waits for it,
# up to WAIT seconds (default 60) before killing it; its exit status is in `host_status`
# (137 when it had to be killed).
#
#   vq_stop_host [WAIT]
vq_stop_host() {
  local wait=${1:-60}
  if [[ -n $host_pid ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    for _ in $(seq $((wait * 10))); do
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$host_pid" 2>/dev/null && kill -KILL "$host_pid" 2>/dev/null
    host_status=0
    wait "$host_pid" 2>/dev/null || host_status=$?
    host_pid=""
  fi
}

# What the site's figures say: each engine's requests (and per second over SECONDS),
# outcomes and suspension, then a line "engines suspended: N; the site's own faults: M".
#
#   vq_report_stats SECONDS
vq_report_stats() {
  curl -sf -o "$work/stats.json" "http://$host/api/stats"
  python3 - "$work/stats.json" "$1" <<'PY'
import json, sys
stats, seconds = json.load(open(sys.argv[1], encoding="utf-8")), float(sys.argv[2])
suspended = 0
for engine in stats["engines"]:
    if not engine["enabled"]:
        continue
    outcomes = ", ".join(f"{name} {count}" for name, count in sorted(engine["outcomes"].items()))
    line = (f"  engine {engine['name']}: {engine['requests']} requests "
            f"({engine['requests'] / seconds:.2f}/s); {outcomes}")
    if "suspended" in engine:
        suspended += 1
        line += f"; SUSPENDED: {engine['suspended']['reason']}"
    print(line)
print(f"  engines suspended: {suspended}; the site's own faults: {stats['siteFaults']['count']}")
PY
}

# Every index file of SITE parses as XML (UTF-16 with its byte-order mark, declared
# "unicode"); prints how many, and fails when one does not.
#
#   vq_check_index_files SITE
vq_check_index_files() {
  python3 - "$1/index" <<'PY'
import pathlib, re, sys, xml.etree.ElementTree as tree
files = sorted(pathlib.Path(sys.argv[1]).glob("*.xml"))
broken = []
for path in files:
    try:
        text = path.read_bytes().decode("utf-16")
        tree.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", text))
    except (UnicodeDecodeError, tree.ParseError) as error:
        broken.append(f"{path.name}: {error}")
print(f"  index files: {len(files)}, {len(broken)} not well-formed")
for line in broken[:5]:
    print("   ", line)
sys.exit(1 if broken else 0)
PY
}
