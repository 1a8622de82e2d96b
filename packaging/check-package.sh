#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it: control fields and the
# dependencies found by dpkg-shlibdeps, every file that must be in it, the desktop entry,
# the manual pages, that the packaged (stripped) programs run, and lintian without errors.
#   packaging/check-package.sh BUILD_DIR WORK_DIR
# Exit status 0 all good, 1 a check failed, 77 a tool the check needs is missing.
set -uo pipefail
build=$(cd "$1" && pwd)
work=$2
failures=0 passes=0

check() {  # check "what" command...
  local what=$1
  shift
  if "$@" >"$work/last.log" 2>&1; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$work/last.log" | head -40
  fi
}

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate lintian man file; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done

rm -rf "$work" && mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  echo "FAILED: cpack"
  cat "$work/cpack.log"
  exit 1
fi
deb=$(ls "$work"/out/patient-review_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAILED: no patient-review_*.deb in $work/out"; ls "$work/out"; exit 1; }
echo "package: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is patient-review" test "$(field Package)" = patient-review
check "Version is the project version with Debian revision 1" \
  grep -qx '[0-9]*\.[0-9]*\.[0-9]*-1' <<<"$(field Version)"
# shlibdeps must have named the Qt, SQLite and C libraries the programs link against.
depends=$(field Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libsqlite3-0 libc6 libstdc++6; do
  check "Depends names $lib" grep -q "\b$lib\b" <<<"$depends"
done

dpkg-deb -c "$deb" | awk '{print $1, $NF}' >"$work/contents.txt"
for path in ./usr/bin/patient-review ./usr/bin/morva-devserver ./usr/bin/kmq-call \
  ./usr/share/applications/patient-review.desktop \
  ./usr/share/icons/hicolor/scalable/apps/patient-review.svg \
  ./usr/share/icons/hicolor/48x48/apps/patient-review.png \
  ./usr/share/icons/hicolor/256x256/apps/patient-review.png \
  ./usr/share/man/man1/patient-review.1.gz ./usr/share/man/man1/morva-devserver.1.gz \
  ./usr/share/man/man1/kmq-call.1.gz \
  ./usr/share/doc/patient-review/copyright ./usr/share/doc/patient-review/changelog.Debian.gz; do
  check "package holds $path" grep -q " $path\$" "$work/contents.txt"
done
for program in patient-review morva-devserver kmq-call; do
  check "$program is executable" grep -q "^-rwxr-xr-x ./usr/bin/$program\$" "$work/contents.txt"
done

dpkg-deb -x "$deb" "$work/root"
check "desktop entry validates" desktop-file-validate "$work/root/usr/share/applications/patient-review.desktop"
check "desktop entry is in the Office category" \
  grep -qx 'Categories=Office;' "$work/root/usr/share/applications/patient-review.desktop"
for page in patient-review morva-devserver kmq-call; do
  check "manual page $page renders without warnings" bash -c \
    "out=\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '$work/root/usr/share/man/man1/$page.1.gz' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
  check "manual page $page names the program" bash -c \
    "LC_ALL=C.UTF-8 MANWIDTH=80 man -l '$work/root/usr/share/man/man1/$page.1.gz' 2>/dev/null | grep -q '^NAME'"
done
for program in patient-review morva-devserver kmq-call; do
  check "$program is stripped" bash -c "file -b '$work/root/usr/bin/$program' | grep -q ', stripped'"
done
# The packaged programs run: both command-line tools print their usage.
check "packaged morva-devserver runs" bash -c "'$work/root/usr/bin/morva-devserver' --help | grep -q '^usage: morva-devserver'"
check "packaged kmq-call runs" bash -c "'$work/root/usr/bin/kmq-call' --help | grep -q '^usage: kmq-call'"

# lintian: no errors. Warnings and notes are printed for the reader.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
cat "$work/lintian.txt"
check "lintian reports no errors" bash -c "! grep -q '^E: ' '$work/lintian.txt'"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
