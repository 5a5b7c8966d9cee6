#!/usr/bin/env bash
# Users who share a Data directory, and one of them attacking the other's
# banks. Real users, made here and removed at the end: the victim and the
# other user are members of one group, whose Data directory (root's, setgid,
# group-writable: 2775) lies beside a host both run; the outsider is not a
# member. The victim saves through the built plug-in, natively or under Wine
# in a prefix of the victim's own; the other user plants links and files, or
# watches. One row per attack, with what must happen; the table shows each.
#
# Usage: attacks.sh WORK TAG PROGRAM PLUGIN WATCHER [RUNNER]
#   TAG      a few letters that keep this run's user names apart from another
#            tree's (names are sharetests-TAG-...)
#   PROGRAM  the store test program, PLUGIN the plug-in beside it
#   WATCHER  copy-watcher
#   RUNNER   the Win32 tree's wine-run: PROGRAM is a Win32 program, run under
#            Wine (root's saves in that tree's prefix)
set -euo pipefail
work=$1 tag=$2 program=$3 plugin=$4 watcher=$5 wine=${6:-}
source "$(dirname "$0")/../store/durability/saves.sh"
[[ $(id -u) == 0 ]] || { echo "needs root: it makes users"; exit 77; }

group=sharetests-$tag-lab victim=sharetests-$tag-victim other=sharetests-$tag-other outsider=sharetests-$tag-outsider
remove_users() {
  local u
  for u in "$victim" "$other" "$outsider"; do userdel -f "$u" 2>/dev/null || true; done
  groupdel "$group" 2>/dev/null || true
}
remove_users
trap 'remove_users' EXIT
groupadd "$group"

rm -rf "$work"
mkdir -p "$work/home" "$work/lab/Data"
chmod 0755 "$work" "$work/home" "$work/lab"
for u in "$victim" "$other" "$outsider"; do
  useradd -M -d "$work/home/$u" -s /usr/sbin/nologin -U "$u"
  mkdir -m 0700 "$work/home/$u"
  chown "$u:$u" "$work/home/$u"
done
usermod -a -G "$group" "$victim"
usermod -a -G "$group" "$other"
cp "$program" "$plugin" "$work/lab/"
host="$work/lab/$(basename "$program")"
data="$work/lab/Data" bank="$work/lab/Data/Keepvault3.ini"
home_of() { echo "$work/home/$1"; }

# Runs a command as USER, with that user's groups, home and umask 022.
as() {
  local user=$1
  shift
  setpriv --reuid="$user" --regid="$user" --init-groups env -i PATH=/usr/bin:/bin HOME="$(home_of "$user")" \
    LANG=C.UTF-8 sh -c 'umask 022; exec "$@"' sh "$@"
}

# The victim's host: natively, or under Wine in the victim's own prefix.
wine_environment=()
if [[ -n $wine ]]; then
  wine_environment=(env WINEPREFIX="$(home_of "$victim")/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine)
  as "$victim" "${wine_environment[@]}" wineboot --init >/dev/null 2>&1 || fail "wineboot as $victim"
  # Its server stays up between the rows, so that no save meets it shutting down.
  touch "$work/hold"
  as "$victim" "${wine_environment[@]}" "$host" --store-child hold "$work/hold" &
  trap 'rm -f "$work/hold"; wait; as "$victim" env WINEPREFIX="$(home_of "$victim")/prefix" wineserver -w; remove_users' EXIT
fi
victim_host() { as "$victim" "${wine_environment[@]}" "$host" --store-child "$@"; }

# The victim's round-trip save of bank 3: 0 it returned, 2 it failed with the
# message, anything else a fault.
victim_save() {
  local status=0
  victim_host save 3 >/dev/null 2>&1 || status=$?
  echo "$status"
}

# A Data directory afresh, and the victim's bank in it.
fresh_data() {
  local mode=$1 bank_mode=$2
  rm -rf "$data"
  mkdir "$data"
  chown "root:$group" "$data"
  chmod "$mode" "$data"
  save_bytes 1 1 >"$bank"
  chown "$victim:$victim" "$bank"
  chmod "$bank_mode" "$bank"
}

# A file of the victim's that no save of bank 3 should touch.
victim_target() {
  local target
  target="$(home_of "$victim")/target.txt"
  printf 'the victim'"'"'s own file\n' >"$target"
  chown "$victim:$victim" "$target"
  chmod 0600 "$target"
  echo "$target"
}
state_of() { stat -c '%F %a %U %s' "$1" 2>/dev/null && sha256sum <"$1" 2>/dev/null || echo missing; }

rows=() failed=0
row() {
  local what=$1 expected=$2 got=$3 verdict=ok
  [[ $got == "$expected" ]] || verdict=FAILED failed=$((failed + 1))
  rows+=("$(printf '%-62s | %-44s | %-44s | %s' "$what" "$expected" "$got" "$verdict")")
}

# A link planted at a copy's name, this build's and the earlier fixed one.
fresh_data 2775 0660
target=$(victim_target)
before=$(state_of "$target")
as "$other" ln -s "$target" "$data/Keepvault3.ini.0123456789abcdef.kvsave"
as "$other" ln -s "$target" "$data/Keepvault3.ini.kvsave"
first=$(victim_save)
[[ $first == 0 || $first == 2 ]] && first="returns or fails cleanly"
second=$(victim_save)
untouched=changed
[[ $(state_of "$target") == "$before" ]] && untouched=untouched
row "a link at a copy's name (other user)" "returns or fails cleanly, target untouched, then 0" \
  "$first, target $untouched, then $second"

# A link replacing the bank, made by the other user: refused.
fresh_data 2775 0660
target=$(victim_target)
before=$(state_of "$target")
as "$other" sh -c "rm -f '$bank' && ln -s '$target' '$bank'"
status=$(victim_save)
untouched=changed
[[ $(state_of "$target") == "$before" ]] && untouched=untouched
row "a link replacing the bank, the other user's" "2, target untouched" "$status, target $untouched"

# The same made by the directory's owner (root): followed.
fresh_data 2775 0660
linked="$(home_of "$victim")/linked.ini"
save_bytes 1 1 >"$linked"
chown "$victim:$victim" "$linked"
chmod 0600 "$linked"
rm -f "$bank"
ln -s "$linked" "$bank"
status=$(victim_save)
loads=0
victim_host load 3 >/dev/null 2>&1 || loads=$?
kind=$(stat -c %F "$bank")
# A Win32 save cannot tell who made a link (Wine shows a link to a file as
# that file): it follows none that leads out of the directory.
if [[ -n $wine ]]; then
  row "a link replacing the bank, the directory owner's" "2, loads back 1, symbolic link" \
    "$status, loads back $loads, $kind"
else
  row "a link replacing the bank, the directory owner's" "0, loads back 0, symbolic link" "$status, loads back $loads, $kind"
fi

# Watchers, a member of the group and an outsider, while the victim saves a
# private bank 2000 times.
fresh_data 2775 0600
rm -f "$work/stop"
as "$other" "$watcher" "$data" "$work/stop" >"$work/watch.other" &
other_watch=$!
as "$outsider" "$watcher" "$data" "$work/stop" >"$work/watch.outsider" &
outsider_watch=$!
sleep 0.5
saves=0
victim_host save-loop 3 5 2000 >/dev/null 2>&1 || saves=$?
touch "$work/stop"
wait "$other_watch" "$outsider_watch"
row "watchers of a private bank's copies, 2000 saves" "saves 0; member opened 0 read 0; outsider opened 0 read 0" \
  "saves $saves; member $(cat "$work/watch.other"); outsider $(cat "$work/watch.outsider")"

# Copies left by the other user's killed saves in a sticky directory: this
# build's name and the earlier fixed one, as that user's save leaves them
# (the user's own, 0600, cut short).
fresh_data 3775 0660
for name in Keepvault3.ini.fedcba9876543210.kvsave Keepvault3.ini.kvsave; do
  as "$other" sh -c "umask 077; printf '[Permanent]\r\nMemory0=' >'$data/$name'"
done
first=$(victim_save)
second=$(victim_save)
row "another user's killed saves' copies, sticky directory" "0, then 0" "$first, then $second"

if [[ -n $wine ]]; then
  # A private bank stays private; a read-only bank refuses the save.
  fresh_data 2775 0600
  status=$(victim_save)
  row "the save of a private (0600) bank" "0, 600 $victim" "$status, $(stat -c '%a %U' "$bank")"
  fresh_data 2775 0444
  before=$(state_of "$bank")
  status=$(victim_save)
  untouched=changed
  [[ $(state_of "$bank") == "$before" ]] && untouched=untouched
  row "the save of a read-only (0444) bank" "2, untouched" "$status, $untouched"
  # Root may write any file: its save must still take a read-only bank for one.
  fresh_data 2775 0444
  before=$(state_of "$bank")
  status=0
  "$wine" "$host" --store-child save 3 >/dev/null 2>&1 || status=$?
  untouched=changed
  [[ $(state_of "$bank") == "$before" ]] && untouched=untouched
  row "root's save of the victim's read-only (0444) bank" "2, untouched" "$status, $untouched"
fi

printf '%-62s | %-44s | %-44s | %s\n' "attack ($([[ -n $wine ]] && echo Win32 || echo native))" "expected" "got" ""
printf '%s\n' "${rows[@]}"
((failed == 0)) || fail "$failed of ${#rows[@]} rows"
rm -rf "$work"
