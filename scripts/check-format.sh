#!/usr/bin/env bash
# Checks the C++ sources against .clang-format with clang-format (no file is changed).
#   scripts/check-format.sh          the files named in scripts/format-checked.txt, or every
#                                    C++ file of the tree once that list is gone; exit 1 when
#                                    any would change
#   scripts/check-format.sh --report every C++ file of the tree; lists those that would
#                                    change and exits 0
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
list=scripts/format-checked.txt

every_file() {
  find . \( -path './build*' -o -path './.git' \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort
}

report=0
[ "${1:-}" = --report ] && report=1
if [ $report -eq 0 ] && [ -f "$list" ]; then
  mapfile -t files < <(grep -v '^\s*\(#\|$\)' "$list")
else
  mapfile -t files < <(every_file)
fi

unformatted=()
for f in "${files[@]}"; do
  if [ ! -f "$f" ]; then
    echo "check-format: $f (named in $list) does not exist" >&2
    exit 2
  fi
  "$format" --dry-run --Werror "$f" > /dev/null 2>&1 || unformatted+=("$f")
done
for f in "${unformatted[@]}"; do echo "not formatted: $f"; done
echo "check-format: ${#unformatted[@]} of ${#files[@]} files would change"
[ $report -eq 1 ] || [ ${#unformatted[@]} -eq 0 ]
