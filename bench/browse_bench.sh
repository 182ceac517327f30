#!/usr/bin/env bash
# selection-browse measured in a real terminal (tmux, 80x24) beside the layer alone and ncurses
# alone (browse_baseline), on table files of 10^6 and 10^7 rows made with --make-sample. Each
# round runs the program and then its baselines; the figures are the medians of the rounds.
#
#   bench/browse_bench.sh BUILD_DIR [ROUNDS]      (BUILD_DIR: build/bench)
#
# - first screen: from the program's start to its first screen of rows, against LoadFromFile
#   alone; ready: to the screen that takes every key (the status line with the row count).
# - sort: from the key to the screen sorted by name, against SetIndexFieldNames alone.
# - pages: 10^4 Page Down sent at once through the view sorted by name, every screen drawn,
#   until the screen after the last, against ncurses drawing a screen of strings already in
#   memory for each of the same keys.
# - peak: the program's peak resident size once ready and after the sort, against a process
#   that loads the same table alone, and one that sorts it the same too.
# - a SQLite table of 10^7 rows: the first screen and the screen that takes every key, against
#   TSQLiteTable::Open alone.
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-3}
browser="$build/browse/selection-browse"
baseline="$build/bench/browse_baseline"
samples="$build/browse-samples"
mkdir -p "$samples"
socket="browse-bench-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# until_seen PATTERN: waits until the pane shows PATTERN (grep -E); prints the time, in ms.
until_seen() {
  until tm capture-pane -p -t b | grep -qE "$1"; do :; done
  now_ms
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$(tm display -p -t b '#{pane_pid}')/status"; }
# page_downs: 10^4 Page Down, sent in batches.
page_downs() {
  local batch
  batch=$(printf 'NPage %.0s' $(seq 500))
  for _ in $(seq 20); do
    # shellcheck disable=SC2086
    tm send-keys -t b $batch
  done
}

# start_browser ARGUMENTS: starts the program on them and adds to the figures the times to its
# first screen of rows and to the screen that takes every key.
start_browser() {
  local start first ready
  start=$(now_ms)
  tm respawn-pane -k -t b "exec env LANG=C.UTF-8 TERM=tmux-256color $browser $1"
  first=$(until_seen '^ +id nombre')
  ready=$(until_seen 'rows \| [0-9]+ selected')
  figures[first]+="$((first - start)) "
  figures[ready]+="$((ready - start)) "
}

tm new-session -d -s b -x 80 -y 24 "sleep 100000"
tm set -g status off
tm set -g remain-on-exit on

for rows in 1000000 10000000; do
  file="$samples/people-$rows.tbl"
  [[ -e "$file" ]] || "$browser" --make-sample "$file" "$rows"
  declare -A figures=()
  for round in $(seq "$rounds"); do
    start_browser "$file"
    figures[peak_ready]+="$(peak_kib) "
    tm send-keys -t b Right
    sleep 0.2
    sort_start=$(now_ms)
    tm send-keys -t b ']'
    sorted=$(until_seen 'sorted by nombre descending')
    figures[sort]+="$((sorted - sort_start)) "
    figures[peak_sorted]+="$(peak_kib) "
    pages_start=$(now_ms)
    page_downs
    tm send-keys -t b '?'
    paged=$(until_seen 'the keys')
    figures[pages]+="$((paged - pages_start)) "
    tm send-keys -t b x q

    figures[load_alone]+="$("$baseline" load "$file") "
    read -r sort_ms sorted_kib < <("$baseline" sort "$file")
    figures[sort_alone]+="$sort_ms "
    figures[peak_sorted_alone]+="$sorted_kib "
    figures[peak_alone]+="$("$baseline" peak "$file") "
    tm respawn-pane -k -t b "exec env LANG=C.UTF-8 TERM=tmux-256color $baseline draw 10001"
    sleep 0.3
    draw_start=$(now_ms)
    page_downs
    tm send-keys -t b NPage
    drawn=$(until_seen '^drawn')
    figures[pages_alone]+="$((drawn - draw_start)) "
    tm send-keys -t b x
  done
  m() { tr ' ' '\n' <<<"${figures[$1]}" | grep . | median; }
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
  echo "== $rows rows, medians of $rounds rounds"
  printf '%-44s %10s %10s %8s\n' figure program baseline ratio
  row() { printf '%-44s %10s %10s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
  row "first screen (ms) / LoadFromFile alone" "$(m first)" "$(m load_alone)"
  row "ready (ms) / LoadFromFile alone" "$(m ready)" "$(m load_alone)"
  row "sort by name (ms) / SetIndexFieldNames alone" "$(m sort)" "$(m sort_alone)"
  row "10^4 Page Down (ms) / ncurses screens alone" "$(m pages)" "$(m pages_alone)"
  row "peak once ready (KiB) / the table alone" "$(m peak_ready)" "$(m peak_alone)"
  row "peak after the sort (KiB) / the table alone" "$(m peak_sorted)" "$(m peak_alone)"
  row "... / the table alone, sorted the same" "$(m peak_sorted)" "$(m peak_sorted_alone)"
  unset figures
done

database="$samples/people-10000000.db"
if [[ ! -e "$database" ]]; then
  sqlite3 "$database" "CREATE TABLE people (id INTEGER PRIMARY KEY, nombre VARCHAR(12));
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000)
    INSERT INTO people SELECT i, printf('%.*c', 6 + abs(random()) % 7, 'x') FROM n"
fi
declare -A figures=()
for round in $(seq "$rounds"); do
  start_browser "$database people"
  tm send-keys -t b q
  figures[open_alone]+="$("$baseline" open "$database" people) "
done
echo "== a SQLite table of 10000000 rows, medians of $rounds rounds"
printf '%-44s %10s %10s %8s\n' figure program baseline ratio
row "first screen (ms) / TSQLiteTable::Open alone" "$(m first)" "$(m open_alone)"
row "ready (ms) / TSQLiteTable::Open alone" "$(m ready)" "$(m open_alone)"
