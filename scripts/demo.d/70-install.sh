# The suite as an administrator installs it: Debian packages made from the build tree, unpacked into
# a private root (nothing is installed on this machine), configured by the package's own script, and
# a page scripting the installed controls.
step "packages: made from the build tree, unpacked into build/demo/installed and configured"
scripts/package.sh --packages-only build/release
installed=$demo/installed
mkdir -p "$installed/control"
for deb in build/release/packages/qorda_*.deb build/release/packages/libzephost32-1_*.deb; do
    dpkg-deb -x "$deb" "$installed"
done
dpkg-deb -e build/release/packages/qorda_*.deb "$installed/control"
dpkg-deb -c build/release/packages/qorda_*.deb | awk '{ print $1, $6, $7, $8 }' | grep -E '/usr/(bin|lib/qorda)/' | sed -n 1,12p
env -u QORDA_MACHINE_DIR DPKG_ROOT="$installed" sh "$installed/control/postinst" configure
grep -E '"InstallRoot"|"FileVersion"' "$installed/etc/qorda/registry.reg"
QORDA_MACHINE_DIR=$installed/etc/qorda "$installed/usr/bin/qorda-page" "$demo/checker-page.js"
