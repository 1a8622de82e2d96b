#!/usr/bin/env bash
# Builds the Debian packages from a build tree and checks them: patient-review (client and
# kmq-call, for workstations) and morva-devserver (the stand-in server) apart, control fields
# and dependencies (dpkg-shlibdeps, and qt6-qpa-plugins for the client), every file that
# must be in each and none that must not, the documents and the machine settings conffile,
# the desktop entry, the manual pages (rendered, and listing every option of --help), that
# the packaged (stripped) programs run, and lintian without errors.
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
client=$(ls "$work"/out/patient-review_*.deb 2>/dev/null | head -1)
server=$(ls "$work"/out/morva-devserver_*.deb 2>/dev/null | head -1)
[ -n "$client" ] || { echo "FAILED: no patient-review_*.deb in $work/out"; ls "$work/out"; exit 1; }
[ -n "$server" ] || { echo "FAILED: no morva-devserver_*.deb in $work/out"; ls "$work/out"; exit 1; }
check "exactly two packages" test "$(ls "$work"/out/*.deb | wc -l)" -eq 2
echo "packages: $client $server"

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$client" "$server"; do
  name=$(basename "$deb" | cut -d_ -f1)
  check "$name: Package field" test "$(field "$deb" Package)" = "$name"
  check "$name: Version is the project version with Debian revision 1" \
    grep -qx '[0-9]*\.[0-9]*\.[0-9]*-1' <<<"$(field "$deb" Version)"
  check "$name: built from the source patient-review" test "$(field "$deb" Source)" = patient-review
done
check "both packages have the same version" test "$(field "$client" Version)" = "$(field "$server" Version)"

# Dependencies: shlibdeps names the libraries each program links against; the client also
# needs Qt's window-system plugins, which no library pulls in.
client_depends=$(field "$client" Depends)
server_depends=$(field "$server" Depends)
echo "patient-review Depends: $client_depends"
echo "morva-devserver Depends: $server_depends"
depends_on() { tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ .*//' | grep -qx "$2"; }
for lib in qt6-qpa-plugins libqt6widgets6 libqt6gui6 libqt6core6 libqt6printsupport6 libc6 libstdc++6; do
  check "patient-review depends on $lib" depends_on "$client_depends" "$lib"
done
for lib in libsqlite3-0 libc6 libstdc++6; do
  check "morva-devserver depends on $lib" depends_on "$server_depends" "$lib"
done
check "morva-devserver needs no Qt" bash -c "! grep -q 'qt6' <<<'$server_depends'"
check "patient-review does not depend on morva-devserver" bash -c "! grep -q 'morva-devserver' <<<'$client_depends'"

dpkg-deb -c "$client" | awk '{print $1, $NF}' >"$work/client.txt"
dpkg-deb -c "$server" | awk '{print $1, $NF}' >"$work/server.txt"
for path in ./usr/bin/patient-review ./usr/bin/kmq-call \
  ./usr/share/applications/patient-review.desktop \
  ./usr/share/icons/hicolor/scalable/apps/patient-review.svg \
  ./usr/share/icons/hicolor/48x48/apps/patient-review.png \
  ./usr/share/icons/hicolor/256x256/apps/patient-review.png \
  ./usr/share/man/man1/patient-review.1.gz ./usr/share/man/man1/kmq-call.1.gz \
  ./usr/share/doc/patient-review/copyright ./usr/share/doc/patient-review/changelog.Debian.gz \
  ./usr/share/doc/patient-review/administrator-guide.md \
  ./usr/share/doc/patient-review/registry.conf.example \
  ./etc/xdg/Morva/registry.conf; do
  check "patient-review holds $path" grep -q " $path\$" "$work/client.txt"
done
for path in ./usr/bin/morva-devserver ./usr/libexec/morva-devserver/morva-hasher \
  ./usr/share/man/man1/morva-devserver.1.gz \
  ./usr/share/doc/morva-devserver/copyright ./usr/share/doc/morva-devserver/changelog.Debian.gz \
  ./usr/share/doc/morva-devserver/README.md; do
  check "morva-devserver holds $path" grep -q " $path\$" "$work/server.txt"
done
check "patient-review holds nothing of morva-devserver" bash -c "! grep -q 'morva-devserver' '$work/client.txt'"
check "morva-devserver holds nothing of the client" bash -c \
  "! grep -Eq 'patient-review|kmq-call|/etc/' '$work/server.txt'"
for program in patient-review kmq-call; do
  check "$program is executable" grep -q "^-rwxr-xr-x ./usr/bin/$program\$" "$work/client.txt"
done
check "morva-devserver is executable" grep -q "^-rwxr-xr-x ./usr/bin/morva-devserver\$" "$work/server.txt"
check "morva-hasher is executable" grep -q "^-rwxr-xr-x ./usr/libexec/morva-devserver/morva-hasher\$" "$work/server.txt"

dpkg-deb -x "$client" "$work/root"
dpkg-deb -x "$server" "$work/root"
dpkg-deb -e "$client" "$work/client-control"
dpkg-deb -e "$server" "$work/server-control"
root=$work/root

# The machine settings file: a conffile (dpkg keeps the administrator's edits and asks on
# upgrade), the commented example itself, and nothing in it but comments.
check "registry.conf is the one conffile of patient-review" \
  test "$(cat "$work/client-control/conffiles" 2>/dev/null)" = /etc/xdg/Morva/registry.conf
check "morva-devserver has no conffiles" test ! -e "$work/server-control/conffiles"
check "registry.conf is the documented example" \
  cmp "$root/etc/xdg/Morva/registry.conf" "$root/usr/share/doc/patient-review/registry.conf.example"
check "registry.conf is all comments" bash -c "! grep -qv '^\(;.*\)\?\$' '$root/etc/xdg/Morva/registry.conf'"
check "registry.conf is readable by everyone, written by root" \
  grep -q '^-rw-r--r-- ./etc/xdg/Morva/registry.conf$' "$work/client.txt"
check "the guide names the conffile and the example" bash -c \
  "grep -q '/etc/xdg/Morva/registry.conf' '$root/usr/share/doc/patient-review/administrator-guide.md' &&
   grep -q 'registry.conf.example' '$root/usr/share/doc/patient-review/administrator-guide.md'"

check "desktop entry validates" desktop-file-validate "$root/usr/share/applications/patient-review.desktop"
check "desktop entry is in the Office category" \
  grep -qx 'Categories=Office;' "$root/usr/share/applications/patient-review.desktop"
render() { LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/$1.1.gz" 2>/dev/null; }
for page in patient-review morva-devserver kmq-call; do
  check "manual page $page renders without warnings" bash -c \
    "out=\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '$root/usr/share/man/man1/$page.1.gz' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
  check "manual page $page names the program" bash -c "$(declare -f render); root='$root'; render $page | grep -q '^NAME'"
done
for program in patient-review morva-devserver kmq-call; do
  check "$program is stripped" bash -c "file -b '$root/usr/bin/$program' | grep -q ', stripped'"
done
# The packaged programs run: both command-line tools print their usage, and their manual
# pages describe every option the usage names.
check "packaged morva-devserver runs" bash -c "'$root/usr/bin/morva-devserver' --help | grep -q '^usage: morva-devserver'"
check "packaged kmq-call runs" bash -c "'$root/usr/bin/kmq-call' --help 2>&1 | grep -q '^usage: kmq-call'"
check "packaged patient-review prints its usage without a window" bash -c \
  "env -u DISPLAY -u WAYLAND_DISPLAY '$root/usr/bin/patient-review' --help | grep -q '^Usage: patient-review'"
for program in morva-devserver kmq-call; do
  # The page without its SYNOPSIS, so that an option only listed there is not counted.
  render "$program" | sed 's/\xe2\x80\x90/-/g' | sed '/^SYNOPSIS/,/^[A-Z]/{/^SYNOPSIS/d;/^ /d}' \
    >"$work/$program.man.txt"
  for option in $("$root/usr/bin/$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    check "manual page $program describes $option" \
      grep -Eq -- "(^|[^a-z-])$option([^a-z-]|\$)" "$work/$program.man.txt"
  done
done
# patient-review's usage is a table: "  /server=HOST, /s=HOST   description"; each option of
# its first column (up to its "=") is described in the page.
render patient-review | sed 's/\xe2\x80\x90/-/g' | sed '/^SYNOPSIS/,/^[A-Z]/{/^SYNOPSIS/d;/^ /d}' \
  >"$work/patient-review.man.txt"
"$root/usr/bin/patient-review" --help | sed -n 's/^  \([-/][^ ]*\( [-/][^ ]*\)*\)  .*/\1/p' |
  tr ',' '\n' | sed 's/^ *//; s/=.*/=/' | sort -u >"$work/patient-review.options"
check "patient-review's usage names its options" test "$(wc -l <"$work/patient-review.options")" -ge 8
while read -r option; do
  check "manual page patient-review describes $option" grep -qF -- "$option" "$work/patient-review.man.txt"
done <"$work/patient-review.options"

# lintian: no errors. Warnings and notes are printed for the reader.
lintian --tag-display-limit 0 "$client" "$server" >"$work/lintian.txt" 2>&1
cat "$work/lintian.txt"
check "lintian reports no errors" bash -c "! grep -q '^E: ' '$work/lintian.txt'"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
