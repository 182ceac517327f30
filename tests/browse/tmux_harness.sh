# What the terminal tests share: selection-browse run by a shell in a tmux pane of a fixed size,
# keys sent as a terminal sends them, and the screen read back with capture-pane and compared
# with the one expected. Sourced by terminal_test.sh, with BROWSER set to the program.

SOCKET="browse-test-$$"
WORK="$(mktemp -d)"
failures=0
trap 'tmux -L "$SOCKET" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

# start COLUMNS ROWS: a fresh pane running a plain shell in $WORK, its prompt "$ ".
start() {
  tm kill-server 2>/dev/null
  tm new-session -d -s b -x "$1" -y "$2" -c "$WORK" \
    env -i PATH=/usr/bin:/bin HOME="$WORK" HISTFILE=/dev/null TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' \
    bash --norc --noprofile
  tm set -g status off
  wait_for '^\$'
}

# run COMMAND: types it at the shell's prompt, on a cleared screen.
run() { tm send-keys -t b "clear; $*" Enter; }

keys() { tm send-keys -t b "$@"; }

# mouse BUTTON_CODE COLUMN ROW: a press and a release at the cell (from 1), as xterm reports
# them; BUTTON_CODE 0 is a plain click, +4 with Shift, +16 with Ctrl.
mouse() {
  local press release
  press=$(printf "\\033[M\\$(printf '%03o' $((32 + $1)))\\$(printf '%03o' $((32 + $2)))\\$(printf '%03o' $((32 + $3)))")
  release=$(printf "\\033[M#\\$(printf '%03o' $((32 + $2)))\\$(printf '%03o' $((32 + $3)))")
  tm send-keys -t b -l "$press"
  tm send-keys -t b -l "$release"
}

screen() { tm capture-pane -p -t b | sed 's/ *$//'; }

# wait_for PATTERN: until a line of the screen matches (grep -E), for at most 10 s.
wait_for() {
  for _ in $(seq 30); do
    screen | grep -qE "$1" && return 0
    sleep 0.1
  done
  echo "never saw /$1/ on the screen:"
  screen
  failures=$((failures + 1))
  return 1
}

# expect NAME: the screen, blank lines at its end left out, is standard input, within 10 s.
expect() {
  local expected actual
  expected="$(cat)"
  [ -n "$expected" ] || expected="(a screen to expect)"
  for _ in $(seq 30); do
    actual="$(screen)"
    [ "$actual" == "$expected" ] && { echo "ok   $1"; return 0; }
    sleep 0.1
  done
  echo "FAIL $1"
  diff <(echo "$expected") <(echo "$actual") | sed 's/^/     /'
  failures=$((failures + 1))
}

# check NAME CONDITION...: a test of anything else, by its command's status.
check() {
  local name="$1"
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
