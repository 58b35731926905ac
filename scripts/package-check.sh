#!/usr/bin/env bash
# Builds the two Debian packages from this tree, "quillfen" (the window
# application) and "quillfen-cli" (the batch program without Qt), and checks
# them: their control data and contents, lintian (no errors), the desktop
# entry, the AppStream file, the MIME file, the manual page, and each run
# from a throw-away root (dpkg-deb -x) on a JPEG, so that the codecs module
# must be found from the installed layout, giving the build tree's matte.
#
# Usage: scripts/package-check.sh [--install]
#   --install  also the system-wide round trip: apt-get install the full
#              package, a batch run from /usr/bin, the desktop's default
#              application for .qfp files, apt-get remove leaving nothing.
# Packages are left in build-package/ and build-headless/.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD
install=false
[[ "${1:-}" == "--install" ]] && install=true

scripts/install-deps.sh --package
fail() { echo "package-check: $*" >&2; exit 1; }

# The full package: the window application's build, the program only.
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUILLFEN_BUILD_TESTS=OFF -DQUILLFEN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-package --target quillfen quillfen-codecs quillfen-window compressed-docs
# The headless one: its build (with the core tests) is made by scripts/test.sh.
cmake -S . -B build-headless -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUILLFEN_BUILD_GUI=OFF -DQUILLFEN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-headless --target quillfen quillfen-codecs compressed-docs
for build in build-package build-headless; do
  rm -f "$build"/*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
done
full=$(ls build-package/quillfen_*.deb)
cli=$(ls build-headless/quillfen-cli_*.deb)
echo "packages: $full $cli"

arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expect_files() {  # deb, then the paths it must hold
  local deb=$1; shift
  local contents; contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for path in "$@"; do
    grep -qxF "./$path" <<<"$contents" || fail "$deb lacks $path"
  done
  # Nothing from a build or source folder, nothing outside /usr.
  if grep -v '^\./usr/' <<<"$contents" | grep -vqx '\./'; then fail "$deb holds files outside /usr"; fi
  if grep -qE 'build|/work/' <<<"$contents"; then fail "$deb holds a build path"; fi
}
icons=()
for size in 16 24 32 48 64 128 256; do icons+=("usr/share/icons/hicolor/${size}x${size}/apps/quillfen.png"); done
expect_files "$full" usr/bin/quillfen "usr/lib/$arch/quillfen/libquillfen-codecs.so" \
  "usr/lib/$arch/quillfen/libquillfen-window.so" \
  usr/share/man/man1/quillfen.1.gz usr/share/doc/quillfen/copyright \
  usr/share/doc/quillfen/changelog.gz usr/share/applications/quillfen.desktop \
  usr/share/mime/packages/quillfen.xml usr/share/metainfo/org.quillfen.quillfen.metainfo.xml \
  "${icons[@]}"
expect_files "$cli" usr/bin/quillfen-cli "usr/lib/$arch/quillfen-cli/libquillfen-codecs.so" \
  usr/share/man/man1/quillfen-cli.1.gz usr/share/doc/quillfen-cli/copyright \
  usr/share/doc/quillfen-cli/changelog.gz

info=$(dpkg-deb --info "$full")
version=$(sed -n 's/^project(Quillfen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for field in "Package: quillfen" "Version: $version" "Section: graphics" "Maintainer: " "Depends: "; do
  grep -q "$field" <<<"$info" || fail "$full: no '$field' in its control data"
done
grep -q "libqt6" <<<"$info" || fail "$full does not depend on Qt"
cli_depends=$(dpkg-deb --field "$cli" Depends)
if grep -qiE 'qt|libx11|libxcb|libgl' <<<"$cli_depends"; then
  fail "$cli pulls in window-system libraries: $cli_depends"
fi
if dpkg-deb --field "$cli" Conflicts | grep -q .; then fail "$cli conflicts with something"; fi

# lintian: no errors; its warnings are listed (and explained in the README).
for deb in "$full" "$cli"; do
  lintian --fail-on error --suppress-tags-from-file scripts/lintian-accepted "$deb" ||
    fail "lintian reports errors in $deb"
done
desktop-file-validate resources/quillfen.desktop
appstreamcli validate --no-net --pedantic resources/org.quillfen.quillfen.metainfo.xml
xmllint --noout resources/quillfen-mime.xml
for page in build-package/quillfen.1 build-headless/quillfen-cli.1; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "the manual page $page has warnings: $warnings"
done

# Each package from a throw-away root, on a JPEG: the same matte as the
# build tree's program.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build build-package --target quillfen-scenegen >/dev/null
build-package/quillfen-scenegen "$work/scene" 160 120 5 >/dev/null
convert "$work/scene/image.png" -quality 92 "$work/scene/image.jpg"
build-package/quillfen -i "$work/scene/image.jpg" -t "$work/scene/trimap.png" -o "$work/tree.png" >/dev/null
for pair in "$full|usr/bin/quillfen" "$cli|usr/bin/quillfen-cli"; do
  deb=${pair%%|*} program=${pair#*|}
  rm -rf "$work/root" && mkdir "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/$program" -i "$work/scene/image.jpg" \
    -t "$work/scene/trimap.png" -o "$work/packaged.png" >/dev/null ||
    fail "$program from $deb could not matte a JPEG"
  cmp -s "$work/tree.png" "$work/packaged.png" || fail "$program from $deb gives another matte"
  "$work/root/$program" --version | grep -qx "quillfen $version" || fail "$program --version"
done
# The window application's module from the installed layout: the program
# starts its window (offscreen) and keeps running, where a module it cannot
# load would end it at once with an error.
rm -rf "$work/root" && mkdir "$work/root"
dpkg-deb -x "$full" "$work/root"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" "$work/root/usr/bin/quillfen" \
  >"$work/window.log" 2>&1 &
window_pid=$!
sleep 3
kill -0 "$window_pid" 2>/dev/null || { cat "$work/window.log" >&2; fail "the window application did not start"; }
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
echo "package-check: both packages pass"

$install || exit 0
# The system-wide round trip.
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$root_dir/$full" >/dev/null
installed=$(dpkg -L quillfen)
/usr/bin/quillfen -i "$work/scene/image.jpg" -t "$work/scene/trimap.png" -o "$work/system.png" >/dev/null
cmp -s "$work/tree.png" "$work/system.png" || fail "/usr/bin/quillfen gives another matte"
default=$(xdg-mime query default application/x-quillfen.document)
[[ $default == quillfen.desktop ]] || fail "the default application for .qfp files is '$default'"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq quillfen >/dev/null
left=""
while read -r path; do
  [[ -f $path ]] && left="$left $path"
done <<<"$installed"
[[ -z $left ]] || fail "left behind after removal:$left"
echo "package-check: installed, ran, and removed cleanly"
