#!/usr/bin/env bash
# exports.sh PLUGINS_FOLDER DELIVERABLES START_MENU: every "*.vap" of the folder defines
# exactly one dynamic function, its Deliverable line's Dll_Open...Window, names (DT_NEEDED) no
# module library outside its line (but the layers beneath every tool), and has its marker in the start menu's folder under the
# name the program registers it by ("<Name> Plug-in" for a built-in application's).
set -u
folder=$1
table=$2
menu=$3
builtins=" Console Prefs Treerover Finder Magnify Diagdeck ZVX "
# Our own layers under every tool, which the Deliverable lines do not name: the host layer and
# the shell the built-in tools share.
beneath=" platform toolshell "
status=0
count=0
for vap in "$folder"/*.vap; do
  [ -e "$vap" ] || continue
  count=$((count + 1))
  name=$(basename "$vap" .vap)
  line=$(grep -E "^$name " "$table" || true)
  if [ -z "$line" ]; then
    echo "$name.vap: no Deliverable line"
    status=1
    continue
  fi
  read -r _ export modules <<<"$line"
  functions=$(nm -D --defined-only "$vap" | awk '$2 == "T" || $2 == "W" || $2 == "i" {print $3}')
  if [ "$functions" != "$export" ]; then
    echo "$name.vap: defines [$(echo $functions)], not [$export] alone"
    status=1
  fi
  for lib in $(readelf -d "$vap" | sed -n 's/.*Shared library: \[libzvx_\(.*\)\.so\]/\1/p'); do
    if ! grep -qw -- "$lib" <<<"$modules" && [[ "$beneath" != *" $lib "* ]]; then
      echo "$name.vap: links libzvx_$lib.so, not on its Deliverable line"
      status=1
    fi
  done
  registered=$name
  if [[ "$builtins" == *" $name "* ]]; then
    registered="$name Plug-in"
  fi
  if [ ! -f "$menu/$registered.vap" ]; then
    echo "$name.vap: no start menu marker \"$registered.vap\""
    status=1
  fi
  echo "$name.vap: $export; links $(readelf -d "$vap" | sed -n 's/.*Shared library: \[\(libzvx_[^]]*\)\]/\1/p' | tr '\n' ' ')"
done
if [ "$count" -eq 0 ]; then
  echo "no plug-in in $folder"
  status=1
fi
exit $status
