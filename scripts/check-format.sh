#!/usr/bin/env bash
# Fails when a C++ source differs from what the repository's .clang-format asks for.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.hpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/vz-format.$$; then
    head -n 40 /tmp/vz-format.$$ >&2
    rm -f /tmp/vz-format.$$
    echo "Unformatted sources: run scripts/format.sh" >&2
    exit 1
fi
rm -f /tmp/vz-format.$$
