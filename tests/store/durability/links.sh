#!/usr/bin/env bash
# Symbolic links in the Data directory. A link at the bank path is followed
# when the saving user or the directory's owner made it, and fails the save
# when anyone else did; a link at the lock file's name fails the save; a link
# at a copy's name is removed as a name or left alone. What the links lead to
# outside the directory never changes, but where the save follows a link.
# Usage: links.sh WORK PROGRAM PLUGIN [RUNNER]
set -euo pipefail
work=$1 program=$2 plugin=$3 runner=${4:-}
source "$(dirname "$0")/saves.sh"
set_up_host
data="$work/Data" bank="$work/Data/Keepvault5.ini" target="$work/outside/target"
other_user=4242
keep_wine_server_up
mkdir "$work/outside"
victims="the victim's file"

# row WHAT SET_UP EXPECTED_STATUS EXPECTED_TARGET EXPECTED_DATA
#   EXPECTED_TARGET: "saved" (the save is in the target) or "kept"
row() {
  local what=$1 set_up=$2 expected_status=$3 expected_target=$4 expected_data=$5 status=0 in_target=kept
  rm -rf "${data:?}"/* && chown root:root "$data"
  host --store-child save-loop 5 1 1 || fail "$what: the first save failed"
  printf '%s' "$victims" >"$target"
  eval "$set_up"
  host --store-child save-loop 5 2 1 2>/dev/null || status=$?
  # A followed link's target is edited as the bank: its text stays, the keys are added.
  if cmp -s "$target" <(printf '%s\r\n' "$victims"; save_bytes 2 1); then
    in_target=saved
    [[ -L $bank ]] || in_target="saved, but the link is gone"
  elif [[ $(cat "$target") != "$victims" ]]; then
    in_target=changed
  fi
  local outcome="save $status, target $in_target, Data: $(data_files | tr '\n' ' ')"
  local wanted="save $expected_status, target $expected_target, Data: $expected_data "
  check_row "$what" "$outcome" "$wanted"
}

# A Win32 save can tell neither who made a link nor remove a link itself:
# Wine shows a link to a file as that file, and removes the target when asked
# to remove the link. So it follows no link at the bank path that leads out of
# the directory, and leaves links at copies' names where they are.
if [[ -z $runner ]]; then
  owned_status=0 owned_target=saved copy_link="" old_copy_link=""
else
  owned_status=2 owned_target=kept copy_link=" Keepvault5.ini.0123456789abcdef.kvsave"
  old_copy_link=" Keepvault5.ini.kvsave"
fi

row "a link replacing the bank, made by another user" \
  'rm "$bank" && ln -s "$target" "$bank" && chown -h $other_user "$bank"' 2 kept "Keepvault5.ini"
row "a link replacing the bank, made by the saving user" \
  'rm "$bank" && ln -s "$target" "$bank"' $owned_status $owned_target "Keepvault5.ini"
row "a link replacing the bank, made by the directory's owner" \
  'rm "$bank" && ln -s "$target" "$bank" && chown -h $other_user "$bank" && chown $other_user "$data"' \
  $owned_status $owned_target "Keepvault5.ini"
row "a link at the lock file's name" \
  'rm "$data/Keepvault.lock" && ln -s "$target" "$data/Keepvault.lock"' 2 kept "Keepvault5.ini"
row "a link at a copy's name" \
  'ln -s "$target" "$bank.0123456789abcdef.kvsave"' 0 kept "Keepvault5.ini$copy_link"
row "a link at an earlier build's copy's name, fresh" \
  'ln -s "$target" "$bank.kvsave"' 0 kept "Keepvault5.ini Keepvault5.ini.kvsave"
row "a link at an earlier build's copy's name, a minute old" \
  'ln -s "$target" "$bank.kvsave" && touch -h -d "2 minutes ago" "$bank.kvsave"' 0 kept "Keepvault5.ini$old_copy_link"
all_rows_passed
rm -rf "$work"
