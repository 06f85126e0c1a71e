#!/usr/bin/env bash
# The tavik program keeps every copy whatever else is slow, one case after
# another on one running program:
#   - a very large image, then two texts copied while it is still being
#     stored: all three are stored;
#   - the history database held by another program (longer than SQLite's own
#     busy wait) while twelve texts and an image are copied: all of them are
#     stored once it is let go, and nothing is logged as lost.
# Every owner serves its copy until the next copy replaces it, as an editor does.
#
#   every_copy_kept.sh <tavik> <tavik-clip-owner>    (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
owner=$2
python=/usr/bin/python3
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/program_lib.sh"
log="$XDG_DATA_HOME/app.tavik/logs/tavik.log"

now_ms() { date +%s%3N; }
# An 8-bit RGB PNG of WIDTH x HEIGHT, a gradient, written quickly.
make_png() {  # WIDTH HEIGHT FILE
  "$python" - "$@" <<'EOF'
import struct, sys, zlib
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
c = zlib.compressobj(6)
data = b''.join(c.compress(b'\0' + bytes(((y * 255) // h, 0x40, 255 - (y * 255) // h)) * w)
                for y in range(h)) + c.flush()
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
open(out, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                      + chunk(b'IDAT', data) + chunk(b'IEND', b''))
EOF
}

# copy NAME FORM: an owner that serves FORM until the next copy takes the
# clipboard, telling when the program has taken its data ("delivered").
owner_out=
copy() {
  owner_out="$T/owner-$1.out"
  "$owner" --hostile as-told "$2" >"$owner_out" 2>>"$T/owner.err" &
  pids+=($!)
  wait_for "$1: the owner took the clipboard" 20 grep -q '^owned' "$owner_out"
}
delivered() { grep -q '^delivered' "$owner_out"; }
# As a user copies one thing after another: the next copy comes once the
# program has read this one, or MS after it at the latest.
pace() {  # MS
  local until=$(($(now_ms) + $1))
  while [ "$(now_ms)" -lt "$until" ]; do
    delivered && return 0
    sleep 0.01
  done
}
images_stored() { sql "SELECT count(*) FROM clipboard_items WHERE kind = 'image' AND width = $1"; }
image_stored() { [ "$(images_stored "$1")" = 1 ]; }
all_stored() {  # TEXT...
  local text
  for text in "$@"; do stored "$text" || return 1; done
}
no_loss_logged() {
  if grep -E '\[ERROR\]' "$log" 2>/dev/null; then
    fail "$1: a capture was logged as failed"
  fi
}

"$tavik" >"$T/tavik.out" 2>"$T/tavik.err" &
tavik_pid=$!
pids+=($tavik_pid)
alive() { kill -0 "$tavik_pid" 2>/dev/null || fail "the program ended"; }
monitor_runs() { alive && capturing; }
wait_for "the program's clipboard monitor runs" 60 monitor_runs
copy "first copy" "UTF8_STRING=the first copy"
wait_for "the program stored a first copy" 30 stored "the first copy"

# A very large image, then two texts 0.4 s apart while it is being stored.
make_png 8000 8000 "$T/large.png"
copy "large image" "image/png=@$T/large.png"
wait_for "large image: the program read it" 30 delivered
start=$(now_ms)
copy "first text" "UTF8_STRING=the first text after the image"
pace 400
image_stored 8000 && fail "large image: stored before the texts came (the case did not overlap)"
copy "second text" "UTF8_STRING=the second text after the image"
wait_for "large image: the image and both texts were stored" 60 \
  all_stored "the first text after the image" "the second text after the image"
wait_for "large image: the image was stored" 60 image_stored 8000
echo "large image: the image and both texts stored within $(($(now_ms) - start)) ms of the first text"
no_loss_logged "large image"

# The database held by another program for longer than SQLite's own wait.
mkfifo "$T/hold.in"
"$python" -c '
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
print("held", flush=True)
sys.stdin.readline()
db.execute("COMMIT")
print("released", flush=True)
' "$db" <"$T/hold.in" >"$T/hold.out" 2>&1 &
pids+=($!)
exec 7>"$T/hold.in"
wait_for "held database: the other program holds it" 10 grep -q '^held' "$T/hold.out"
held_since=$(now_ms)
before=$(rows)
texts=()
for i in $(seq 1 12); do
  texts+=("copied while the database was held $i")
  copy "held text $i" "UTF8_STRING=${texts[-1]}"
  pace 300
done
make_png 640 480 "$T/small.png"
copy "held image" "image/png=@$T/small.png"
wait_for "held database: the program read the image" 10 delivered
[ "$(rows)" = "$before" ] || fail "held database: rows were stored while the database was held"
# Past SQLite's own five-second wait.
while [ $(($(now_ms) - held_since)) -lt 6000 ]; do sleep 0.05; done
echo >&7
exec 7>&-
wait_for "held database: the other program let it go" 10 grep -q '^released' "$T/hold.out"
released=$(now_ms)
wait_for "held database: every text was stored" 30 all_stored "${texts[@]}"
wait_for "held database: the image was stored" 30 image_stored 640
echo "held database: held $((released - held_since)) ms; all 13 copies stored $(($(now_ms) - released)) ms after"
no_loss_logged "held database"
[ "$(rows)" = $((before + 13)) ] || fail "held database: $(rows) rows, expected $((before + 13))"
kill -0 "$tavik_pid" 2>/dev/null || fail "the program ended"
echo "ok"
