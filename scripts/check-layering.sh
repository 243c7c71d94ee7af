#!/usr/bin/env bash
# Fails when a library's sources include a header of a library it may not use. Each library may
# include its own headers and those of the libraries listed for it below (the architecture's
# order: every arrow points to a library earlier in the list). Also fails when SQL, or the SQLite
# interface, appears outside src/config: storage is reached through the config stores only.
# Usage: scripts/check-layering.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

declare -A may_use=(
  [common]=""
  [config]="common"
  [audio]="common"
  [ndi]="common config audio"
  [output]="common config audio ndi"
  [core]="common config audio ndi output"
  [web]="common config audio ndi output core"
  [framework]="common config audio ndi"
  [designer]="common config framework"
  [window]="common config audio ndi output core web framework designer"
  [viewer]="common audio ndi framework"
  [app]="common config audio ndi output core web framework designer window viewer"
)
libraries=" ${!may_use[*]} "

status=0
for dir in "$root"/src/*/; do
  lib="$(basename "$dir")"
  if [ -z "${may_use[$lib]+set}" ]; then
    echo "layering: src/$lib is not a known library; add it to scripts/check-layering.sh" >&2
    status=1
    continue
  fi
  allowed=" $lib ${may_use[$lib]} "
  while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    used="$(sed -E 's/^[^"]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*$/\1/' <<<"${rest#*:}")"
    case "$libraries" in *" $used "*) ;; *) continue ;; esac
    case "$allowed" in
      *" $used "*) ;;
      *) echo "layering: ${file#"$root"/}:$line: src/$lib includes a header of src/$used" >&2; status=1 ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" --include='*.h' --include='*.cpp' || true)
done

# SQL statements (by their leading clauses) and the SQLite interface belong to src/config.
sql='(SELECT[[:space:]].*[[:space:]]FROM[[:space:]]|INSERT[[:space:]]+(OR[[:space:]]+[A-Z]+[[:space:]]+)?INTO[[:space:]]|UPDATE[[:space:]]+[A-Za-z_]+[[:space:]]+SET[[:space:]]|DELETE[[:space:]]+FROM[[:space:]]|(CREATE|DROP|ALTER)[[:space:]]+(TABLE|INDEX)[[:space:]]|PRAGMA[[:space:]]|sqlite3)'
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  echo "layering: ${file#"$root"/}:$line: SQL outside src/config (use the config stores)" >&2
  status=1
done < <(grep -rnE "$sql" "$root"/src --include='*.h' --include='*.cpp' --exclude-dir=config || true)

if [ "$status" -eq 0 ]; then echo "layering: every library includes only the libraries it may use, and SQL stays in src/config"; fi
exit "$status"
