#!/usr/bin/env bash
# Checks every C++ file of the tree against .clang-format with clang-format (no file is
# changed).
#   scripts/check-format.sh          exit 1 when any file would change
#   scripts/check-format.sh --report lists the files that would change and exits 0
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}

every_file() {
  find . \( -path './build*' -o -path './.git' \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort
}

report=0
[ "${1:-}" = --report ] && report=1
mapfile -t files < <(every_file)

unformatted=()
for f in "${files[@]}"; do
  "$format" --dry-run --Werror "$f" > /dev/null 2>&1 || unformatted+=("$f")
done
for f in "${unformatted[@]}"; do echo "not formatted: $f"; done
echo "check-format: ${#unformatted[@]} of ${#files[@]} files would change"
[ $report -eq 1 ] || [ ${#unformatted[@]} -eq 0 ]
