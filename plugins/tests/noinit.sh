#!/usr/bin/env bash
# noinit.sh PLUGINS_FOLDER: no "*.vap" of the folder has a dynamic initialiser of its own, so
# that opening it runs none of its code before its export is called (the C runtime's frame
# set-up aside, which every library has).
set -u
status=0
for vap in "$1"/*.vap; do
  [ -e "$vap" ] || continue
  inits=$(nm "$vap" 2>/dev/null | awk '$3 ~ /^_GLOBAL__sub_I_/ && $3 !~ /\.cold$/ {sub(/^_GLOBAL__sub_I_/, "", $3); print $3}')
  if [ -n "$inits" ]; then
    echo "$(basename "$vap"): runs initialisers at load: $(echo $inits)"
    status=1
  fi
done
exit $status
