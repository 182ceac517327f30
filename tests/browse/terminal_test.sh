#!/bin/bash
# selection-browse in a real terminal (tmux), against the screens a person would see.
# Usage: terminal_test.sh PROGRAM. Exits 77 (skipped) where tmux is missing.

set -u
BROWSER="$(realpath "$1")"
if ! command -v tmux >/dev/null; then
  echo "skipped: tmux is not installed (Debian: apt-get install tmux)"
  exit 77
fi
. "$(dirname "$0")/tmux_harness.sh"

"$BROWSER" --make-sample "$WORK/people" 30 || exit 1
cp "$WORK/people" "$WORK/pristine"

# --- Opening and moving -------------------------------------------------------------------
start 64 10
run "$BROWSER" people
expect "opening shows the title, the first rows and the status" <<'SCREEN'
people
            id nombre
>            1 Qjfrkeqzsjpz
             2 Yspakld
             3 Egnztbync
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
30 rows | 0 selected
SCREEN
keys Down Down NPage
expect "Down twice, then Page Down to the window's last row" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
             2 Yspakld
             3 Egnztbync
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
>            7 Qemzkztbi
30 rows | 0 selected
SCREEN
keys End
expect "End goes to the last row" <<'SCREEN'
people
            id nombre
            24 Wzznhyqresct
            25 Xbqdfkb
            26 Prizdjxh
            27 Ralovfwdus
            28 Fwcjuxq
            29 Hqvugfwsc
>           30 Hbaads
30 rows | 0 selected
SCREEN
keys Home Right
expect "Home goes to the first row; Right chooses the name" <<'SCREEN'
people
            id nombre
>            1 Qjfrkeqzsjpz
             2 Yspakld
             3 Egnztbync
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
30 rows | 0 selected
SCREEN

# --- The gestures -------------------------------------------------------------------------
keys Down S-Down S-Down
expect "Shift+Down selects from the anchor" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
 *           2 Yspakld
 *           3 Egnztbync
>*           4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
30 rows | 3 selected | unwritten
SCREEN
keys Down Down Space
expect "moving keeps the selection; Space toggles the row" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
 *           2 Yspakld
 *           3 Egnztbync
 *           4 Ghzmgbg
             5 Wztareaixn
>*           6 Hozjzatmkvjj
             7 Qemzkztbi
30 rows | 4 selected | unwritten
SCREEN
keys J J K
expect "J and K extend from the anchor as Shift+Down and Shift+Up" <<'SCREEN'
people
            id nombre
             2 Yspakld
             3 Egnztbync
             4 Ghzmgbg
             5 Wztareaixn
 *           6 Hozjzatmkvjj
>*           7 Qemzkztbi
             8 Gfigjfgbsk
30 rows | 2 selected | unwritten
SCREEN
mouse 0 5 4
expect "a click selects only that row" <<'SCREEN'
people
            id nombre
             2 Yspakld
>*           3 Egnztbync
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
             8 Gfigjfgbsk
30 rows | 1 selected | unwritten
SCREEN
mouse 16 5 6
expect "a Ctrl+click adds a row" <<'SCREEN'
people
            id nombre
             2 Yspakld
 *           3 Egnztbync
             4 Ghzmgbg
>*           5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
             8 Gfigjfgbsk
30 rows | 2 selected | unwritten
SCREEN
mouse 4 5 8
expect "a Shift+click selects the range from the anchor" <<'SCREEN'
people
            id nombre
             2 Yspakld
             3 Egnztbync
             4 Ghzmgbg
 *           5 Wztareaixn
 *           6 Hozjzatmkvjj
>*           7 Qemzkztbi
             8 Gfigjfgbsk
30 rows | 3 selected | unwritten
SCREEN
keys C-a
expect "Ctrl+A selects every row" <<'SCREEN'
people
            id nombre
 *           2 Yspakld
 *           3 Egnztbync
 *           4 Ghzmgbg
 *           5 Wztareaixn
 *           6 Hozjzatmkvjj
>*           7 Qemzkztbi
 *           8 Gfigjfgbsk
30 rows | 30 selected | unwritten
SCREEN

# --- Sorting, filtering, deleting -----------------------------------------------------------
keys Home ']'
expect "] sorts by the name, descending, the current row kept in view" <<'SCREEN'
people
            id nombre
>*           1 Qjfrkeqzsjpz
 *           7 Qemzkztbi
 *          26 Prizdjxh
 *          16 Ppkajd
 *          12 Pimisui
 *          22 Knodxdpabjec
 *          29 Hqvugfwsc
30 rows | 30 selected | sorted by nombre descending | unwritten
SCREEN
keys '['
expect "[ sorts by the name, ascending" <<'SCREEN'
people
            id nombre
>*           1 Qjfrkeqzsjpz
 *          27 Ralovfwdus
 *          23 Sgfyvarrh
 *           5 Wztareaixn
 *          24 Wzznhyqresct
 *          25 Xbqdfkb
 *          13 Xwvkrfiqo
30 rows | 30 selected | sorted by nombre ascending | unwritten
SCREEN
keys '\'
expect "a backslash puts the rows back in record order" <<'SCREEN'
people
            id nombre
>*           1 Qjfrkeqzsjpz
 *           2 Yspakld
 *           3 Egnztbync
 *           4 Ghzmgbg
 *           5 Wztareaixn
 *           6 Hozjzatmkvjj
 *           7 Qemzkztbi
30 rows | 30 selected | unwritten
SCREEN
keys Escape
keys Home Space Down Down Space
keys '/'
expect "/ asks for the text" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
 *           2 Yspakld
>            3 Egnztbync
 *           4 Ghzmgbg
 *           5 Wztareaixn
 *           6 Hozjzatmkvjj
 *           7 Qemzkztbi
Show rows whose nombre contains:
SCREEN
keys 'Z' Enter
expect "the filter hides rows, and the status says how many selected it hides" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
>            3 Egnztbync
 *           4 Ghzmgbg
 *           5 Wztareaixn
 *           6 Hozjzatmkvjj
 *           7 Qemzkztbi
 *          11 Gmulmnvrjzb
10 rows of 30 | 8 selected, 20 hidden | nombre contains "Z" | u
SCREEN
keys Home S-Down d
expect "d asks how many rows it deletes" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
>*           3 Egnztbync
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
            11 Gmulmnvrjzb
Delete 1 row? y/n
SCREEN
keys y
expect "y deletes the selected rows shown, and no hidden one" <<'SCREEN'
people
            id nombre
             1 Qjfrkeqzsjpz
>            4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
            11 Gmulmnvrjzb
            17 Zypplzhzew
9 rows of 29 | 0 selected, 20 hidden | nombre contains "Z" | un
SCREEN
keys '/' Enter
expect "an empty text lifts the filter" <<'SCREEN'
people
            id nombre
 *           2 Yspakld
>            4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
 *           8 Gfigjfgbsk
 *           9 Fgtjtoix
29 rows | 20 selected | unwritten
SCREEN

# --- Writing, quitting and opening again ------------------------------------------------------
keys q
expect "q asks first when the changes are not written" <<'SCREEN'
people
            id nombre
 *           2 Yspakld
>            4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
 *           8 Gfigjfgbsk
 *           9 Fgtjtoix
Quit without writing the changes? y/n
SCREEN
keys n w
expect "w writes the table file" <<'SCREEN'
people
            id nombre
 *           2 Yspakld
>            4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
 *           8 Gfigjfgbsk
 *           9 Fgtjtoix
29 rows | 20 selected | written
SCREEN
keys q
wait_for '^\$'
run "$BROWSER" people
expect "the file opens again with its rows and its selection" <<'SCREEN'
people
            id nombre
>            1 Qjfrkeqzsjpz
 *           2 Yspakld
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
 *           8 Gfigjfgbsk
29 rows | 20 selected
SCREEN

# --- The terminal's size, help, cancelling ----------------------------------------------------
tm resize-window -t b -x 30 -y 6
expect "the window follows the terminal's size" <<'SCREEN'
people
            id nombre
>            1 Qjfrkeqzsjpz
 *           2 Yspakld
             4 Ghzmgbg
29 rows | 20 selected
SCREEN
tm resize-window -t b -x 64 -y 10
keys Right ']' C-c
expect "Ctrl+C as the sort starts cancels it, changing nothing" <<'SCREEN'
people
            id nombre
>            1 Qjfrkeqzsjpz
 *           2 Yspakld
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
 *           8 Gfigjfgbsk
29 rows | 20 selected | Sorting by nombre: cancelled
SCREEN
keys '?'
expect "? shows the keys" <<'SCREEN'
selection-browse: the keys

  Up, Down, PgUp, PgDn, Home, End   move, keeping the selection
  the same with Shift, or J and K   select from the anchor to th
  Space or t                        select or unselect the row,
  Ctrl+A                            select every row shown
  click, Ctrl+click, Shift+click    select the row, toggle it, s
  Left, Right                       choose the column
  [  ]  \                           sort by the column up, down;
  /                                 show only rows whose column
SCREEN
keys x C-c
wait_for '^\$'

# --- Esc cancels; a SQLite table is written through -------------------------------------------
if command -v sqlite3 >/dev/null; then
  sqlite3 "$WORK/shop.db" "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20));
                           INSERT INTO items VALUES (1, 'tea'), (2, 'coffee'), (3, 'milk');
                           CREATE TABLE prices (id INTEGER, amount REAL)"
  run "$BROWSER" shop.db items
  expect "a SQLite table opens, its title the database and the table" <<'SCREEN'
shop.db: items
            id name
>            1 tea
             2 coffee
             3 milk




3 rows | 0 selected
SCREEN
  keys Right '/' t Escape
  expect "Esc leaves the prompt, changing nothing" <<'SCREEN'
shop.db: items
            id name
>            1 tea
             2 coffee
             3 milk




3 rows | 0 selected
SCREEN
  keys Space d y
  expect "a delete of the SQLite table's rows" <<'SCREEN'
shop.db: items
            id name
>            2 coffee
             3 milk





2 rows | 0 selected | 1 row deleted
SCREEN
  keys q
  wait_for '^\$'
  check "the delete is in the database, and quitting asked nothing" \
    [ "$(sqlite3 "$WORK/shop.db" 'SELECT group_concat(name) FROM items')" == "coffee,milk" ]
else
  echo "skipped: the SQLite table's tests need sqlite3 (Debian: apt-get install sqlite3)"
fi

# --- Bad input: one line, the status, the terminal given back ---------------------------------
echo "not a table file" > "$WORK/notes.txt"
run "$BROWSER" missing '; echo "status $?"'
expect "a missing file" <<'SCREEN'
selection-browse: Cannot load table file missing: unable to open
 database file (No such file or directory)
status 1
$
SCREEN
run "$BROWSER" notes.txt '; echo "status $?"'
expect "a file that is not a table file" <<'SCREEN'
selection-browse: Cannot load table file notes.txt: file is not
a database
status 1
$
SCREEN
if [ -e "$WORK/shop.db" ]; then
  run "$BROWSER" shop.db nothing '; echo "status $?"'
  expect "a table that does not exist" <<'SCREEN'
selection-browse: Cannot open table nothing of shop.db: there is
 no such table
status 1
$
SCREEN
  run "$BROWSER" shop.db prices '; echo "status $?"'
  expect "a column of a type the data set refuses" <<'SCREEN'
selection-browse: Cannot open table prices of shop.db: column "a
mount" is of type REAL, which no field holds
status 1
$
SCREEN
fi
run "$BROWSER" people extra more '; echo "status $?"'
expect "a wrong argument, with the usage" <<'SCREEN'
selection-browse: too many arguments
usage: selection-browse [--print] FILE
       selection-browse [--print] DATABASE TABLE
       selection-browse --make-sample FILE N
       selection-browse --help | --version
status 2
$
SCREEN
run "$BROWSER" people '| cat; echo "status ${PIPESTATUS[0]}"'
expect "no terminal to draw on, without --print" <<'SCREEN'
selection-browse: standard input and output must be a terminal (
--print writes the first rows instead)
status 2
$
SCREEN
run "$BROWSER" --print people '| head -3'
expect "--print writes the first window" <<'SCREEN'
            id nombre
>            1 Qjfrkeqzsjpz
 *           2 Yspakld
$
SCREEN

# --- Suspending, quitting, signals: the terminal's settings as they were -----------------------
keys "stty -g > before; echo saved" Enter
wait_for '^saved'
run "$BROWSER" people
wait_for 'rows \|'
keys C-z
wait_for 'Stopped'
keys "stty -g > stopped; fg" Enter
expect "fg draws the screen again" <<'SCREEN'
people
            id nombre
>            1 Qjfrkeqzsjpz
 *           2 Yspakld
             4 Ghzmgbg
             5 Wztareaixn
             6 Hozjzatmkvjj
             7 Qemzkztbi
 *           8 Gfigjfgbsk
29 rows | 20 selected
SCREEN
keys C-c
wait_for '^\$'
keys "stty -g > after; echo saved" Enter
wait_for '^saved'
check "the terminal's settings are the same while suspended and after Ctrl+C" \
  cmp -s "$WORK/before" "$WORK/stopped"
check "... and after" cmp -s "$WORK/before" "$WORK/after"
for signal in TERM HUP INT; do
  # Through a shell of its own: an interactive shell drops the rest of its line after a job
  # that SIGINT ended.
  run bash -c "'\"\$0\" people; echo \"status \$?\"; stty -g > after'" "$BROWSER"
  wait_for 'rows \|'
  pkill "-$signal" -f "$BROWSER people"
  wait_for '^status'
  sleep 0.2
  check "SIG$signal ends it as the signal does ($(screen | grep status))" \
    grep -qx "status $((128 + $(kill -l "$signal")))" <(screen)
  check "... the terminal's settings as they were" cmp -s "$WORK/before" "$WORK/after"
done

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "every terminal test passed"
