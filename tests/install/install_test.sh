#!/usr/bin/env bash
# Installs a build as a user of the library would and checks what the user gets. One mode per
# CTest test:
#   prefix    cmake --install into a temporary prefix, moved afterwards (so nothing may depend on
#             where it was installed); the layout, the run paths, the installed command, two
#             consumers built outside the source tree (find_package and pkg-config) and run with
#             no LD_LIBRARY_PATH, the examples built the same way and run, and no build path in
#             the installed CMake and pkg-config files
#   package   the Debian package made by CPack: its control fields and contents, and its files
#             unpacked elsewhere still work
#   dpkg      installs that package with dpkg, runs the command, removes the package again;
#             skipped (exit 77) when that cannot be done without disturbing the machine
# Usage: install_test.sh MODE BUILD_DIR SOURCE_DIR LIBDIR CXX SANITIZE(0|1)
set -euo pipefail
mode=$1 build=$2 source=$3 libdir=$4 cxx=$5 sanitize=$6
unset LD_LIBRARY_PATH
libraries=(zel Linkos Swixel Hostwatch)
sanitizer_flags=()
[ "$sanitize" = 1 ] && sanitizer_flags=(-fsanitize=address,undefined -fno-sanitize-recover=all)

fail() {
   echo "FAIL: $*" >&2
   exit 1
}
skip() {
   echo "SKIP: $*"
   exit 77
}
tmp=$(mktemp -d /tmp/hostwatch-install-test.XXXXXX)
cleanups=("rm -rf '$tmp'")
cleanup() {
   for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
}
trap cleanup EXIT
# Runs a command quietly; shows its output only when it fails.
quietly() {
   local log="$tmp/quiet.log"
   "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

# Every library of ours that `program args...` loads, as the loader found it, one per line.
loaded_libraries() {
   LD_DEBUG=files "$@" 2>&1 >/dev/null | sed -n 's/.*calling init: //p' |
      grep -E "/lib($(IFS='|'; echo "${libraries[*]}"))\.so" || true
}
# Fails unless `program args...` loads all four libraries, each from under `root`.
expect_libraries_from() {
   local root=$1
   shift
   local found
   found=$(loaded_libraries "$@")
   [ "$(grep -c . <<<"$found")" -eq ${#libraries[@]} ] ||
      fail "$1 should load ${#libraries[@]} of our libraries, loaded: ${found:-none}"
   while read -r path; do
      case "$path" in "$root"/*) ;; *) fail "$1 loaded $path, not one under $root" ;; esac
   done <<<"$found"
}
expect_no_path_in() {
   local path=$1
   shift
   local hits
   hits=$(grep -rlF "$path" "$@" || true)
   [ -z "$hits" ] || fail "installed files name $path: $hits"
}
runpath_of() { readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\1 \2/p'; }

check_installed_tree() {
   local p=$1
   for lib in "${libraries[@]}"; do
      local so="$p/$libdir/lib$lib.so"
      [ -f "$so.0.1" ] && [ ! -L "$so.0.1" ] || fail "no library file $so.0.1"
      [ "$(readlink "$so.0")" = "lib$lib.so.0.1" ] || fail "$so.0 is not a link to lib$lib.so.0.1"
      [ "$(readlink "$so")" = "lib$lib.so.0" ] || fail "$so is not a link to lib$lib.so.0"
      readelf -d "$so.0.1" | grep -q "Library soname: \[lib$lib.so.0\]" || fail "soname of $so.0.1"
      [ "$(runpath_of "$so.0.1")" = 'RUNPATH $ORIGIN' ] ||
         fail "run path of $so.0.1: $(runpath_of "$so.0.1")"
   done
   [ "$(runpath_of "$p/bin/hostwatch")" = "RPATH \$ORIGIN/../$libdir" ] ||
      fail "run path of bin/hostwatch: $(runpath_of "$p/bin/hostwatch")"
   for dir in runtime/zel/include/Zel runtime/zeltls/include/ZelTls runtime/linkos/include/Linkos \
      runtime/swixel/include/Bridging include/Hostwatch; do
      local name=${dir##*/}
      diff <(cd "$source/$dir" && ls) <(cd "$p/include/$name" && ls) >/dev/null ||
         fail "include/$name does not hold the headers of $dir"
   done
   for doc in README.md docs/architecture.md docs/attribute-log.md; do
      [ -f "$p/share/doc/hostwatch/$doc" ] || fail "no share/doc/hostwatch/$doc"
   done
   check_dissector "$p"
}

# The Wireshark dissector and its table of types, side by side, the table made from the
# library of this build and naming its attributes.
check_dissector() {
   local dir=$1/share/hostwatch/wireshark
   cmp -s "$source/contrib/wireshark/hostwatch.lua" "$dir/hostwatch.lua" ||
      fail "$dir/hostwatch.lua is not contrib/wireshark/hostwatch.lua"
   grep -q 'name = "learnedDynamicMacs", type = "Zel::U32"' "$dir/hostwatch_types.lua" ||
      fail "$dir/hostwatch_types.lua does not describe the status types"
}

# The command finds its libraries in the tree it is in, and the status library tells it of
# the status model's types.
check_command() {
   local p=$1 out
   out=$("$p/bin/hostwatch" types) || fail "$p/bin/hostwatch types failed"
   grep -qx "namespace Hostwatch (5 types)" <<<"$out" || fail "hostwatch types printed: $out"
   expect_libraries_from "$p" "$p/bin/hostwatch" types
   # The status subcommands run in the status program, found in the same tree.
   out=$("$p/bin/hostwatch" show --help) || fail "$p/bin/hostwatch show --help failed"
   grep -q "^usage: hostwatch show " <<<"$out" || fail "hostwatch show --help printed: $out"
   while read -r path; do
      case "$path" in "$p"/*) ;; *) fail "hostwatch show loaded $path, not one under $p" ;; esac
   done < <(loaded_libraries "$p/bin/hostwatch" show --help)
}

run_consumer() {
   local program=$1 p=$2 out
   out=$("$program") || fail "$program failed"
   [ "$out" = "moveEvents 3, heard 2, interfaces 1, fids 1" ] || fail "$program printed: $out"
   expect_libraries_from "$p" "$program"
}

# The example subscriber, given a publisher, prints that it is in sync and then three changes.
run_examples() {
   local dir=$1 out
   "$dir/hostwatch-example-publisher" "$tmp/example.sock" >"$tmp/example-publisher.log" 2>&1 &
   local publisher=$!
   cleanups+=("kill $publisher 2>/dev/null")
   for _ in $(seq 100); do
      [ -S "$tmp/example.sock" ] && break
      sleep 0.1
   done
   out=$(timeout 30 "$dir/hostwatch-example-subscriber" "$tmp/example.sock" 3) ||
      fail "the example subscriber failed: $out $(cat "$tmp/example-publisher.log")"
   kill "$publisher"
   wait "$publisher" || true
   [ "$(wc -l <<<"$out")" -eq 4 ] && grep -q "^in sync: moveEvents " <<<"$out" ||
      fail "the example subscriber printed: $out"
}

test_prefix() {
   cmake --install "$build" --prefix "$tmp/staged" >"$tmp/install.log" 2>&1 ||
      { cat "$tmp/install.log" >&2; fail "cmake --install"; }
   mv "$tmp/staged" "$tmp/prefix"
   local p="$tmp/prefix"
   check_installed_tree "$p"
   for path in "$build" "$source" "$tmp/staged"; do
      expect_no_path_in "$path" "$p/$libdir/cmake" "$p/$libdir/pkgconfig"
   done
   check_command "$p"

   # The consumers' sources, copied out of the source tree, so they can see nothing of it.
   cp -r "$source/tests/install/consumer" "$tmp/consumer"
   quietly cmake -S "$tmp/consumer" -B "$tmp/cmake-build" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_PREFIX_PATH="$p" -DCMAKE_CXX_FLAGS="${sanitizer_flags[*]}" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
   grep -qx "Hostwatch_DIR:PATH=$p/$libdir/cmake/Hostwatch" "$tmp/cmake-build/CMakeCache.txt" ||
      fail "find_package found $(grep Hostwatch_DIR "$tmp/cmake-build/CMakeCache.txt")"
   quietly cmake --build "$tmp/cmake-build"
   run_consumer "$tmp/cmake-build/consumer" "$p"

   # The README's examples, built the same way, and one subscriber following one publisher.
   cp -r "$source/examples" "$tmp/examples"
   quietly cmake -S "$tmp/examples" -B "$tmp/examples-build" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_PREFIX_PATH="$p" -DCMAKE_CXX_FLAGS="${sanitizer_flags[*]}" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
   quietly cmake --build "$tmp/examples-build"
   run_examples "$tmp/examples-build"

   # Only the installed .pc files; the run path is the consumer's choice, as with any library.
   export PKG_CONFIG_LIBDIR="$p/$libdir/pkgconfig"
   local flags
   flags=$(pkg-config --cflags --libs hostwatch) || fail "pkg-config hostwatch"
   quietly "$cxx" "${sanitizer_flags[@]}" -o "$tmp/pc-consumer" "$tmp/consumer/main.cpp" $flags \
      "-Wl,-rpath,$(pkg-config --variable=libdir hostwatch)"
   run_consumer "$tmp/pc-consumer" "$p"

   # Every installed header compiles with only the installed headers to find.
   (cd "$p/include" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include <\1>|') >"$tmp/all.cpp"
   quietly "$cxx" "${sanitizer_flags[@]}" -fsyntax-only -Wall -Wextra -Werror $(pkg-config --cflags hostwatch) \
      "$tmp/all.cpp"
}

deb_dir="$build/install-test"
deb_file() {
   local debs=("$deb_dir"/hostwatch_*.deb)
   [ -f "${debs[0]}" ] || fail "no package in $deb_dir"
   echo "${debs[0]}"
}

test_package() {
   rm -rf "$deb_dir"
   quietly cpack -G DEB --config "$build/CPackConfig.cmake" -B "$deb_dir"
   local deb info contents
   deb=$(deb_file)
   info=$(dpkg-deb --info "$deb")
   for field in "Package: hostwatch" "Version: 0.1" "Architecture: $(dpkg --print-architecture)"; do
      grep -q "^ $field\$" <<<"$info" || fail "dpkg-deb --info lacks '$field': $info"
   done
   local depends
   depends=$(sed -n 's/^ Depends: //p' <<<"$info")
   for dep in libc6 libstdc++6 libgcc-s1; do
      tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$dep" ||
         fail "Depends lacks $dep: $depends"
   done

   contents=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
   local expected=(./usr/bin/hostwatch ./usr/libexec/hostwatch/hostwatch-status ./usr/include/Zel/Ptr.h ./usr/include/Linkos/IntfId.h
      ./usr/include/Bridging/Fid.h ./usr/include/Hostwatch/Status.h
      "./usr/$libdir/cmake/Hostwatch/HostwatchConfig.cmake"
      "./usr/$libdir/pkgconfig/hostwatch.pc" ./usr/share/doc/hostwatch/README.md
      ./usr/share/hostwatch/wireshark/hostwatch.lua ./usr/share/hostwatch/wireshark/hostwatch_types.lua
      "./usr/$libdir/libzeltls.so.0.1" ./usr/include/ZelTls/TlsSocket.h)
   for lib in "${libraries[@]}"; do
      expected+=("./usr/$libdir/lib$lib.so.0.1" "./usr/$libdir/lib$lib.so.0 -> lib$lib.so.0.1"
         "./usr/$libdir/lib$lib.so -> lib$lib.so.0")
   done
   for entry in "${expected[@]}"; do
      grep -qxF "$entry" <<<"$contents" || fail "the package lacks $entry"
   done

   # Unpacked anywhere, its files still work together.
   dpkg-deb -x "$deb" "$tmp/unpacked"
   local p="$tmp/unpacked/usr"
   expect_no_path_in "$build" "$p/$libdir/cmake" "$p/$libdir/pkgconfig"
   check_command "$p"
   check_dissector "$p"
}

test_dpkg() {
   [ "$(id -u)" -eq 0 ] || skip "installing a package needs root (running as uid $(id -u))"
   command -v dpkg >/dev/null || skip "no dpkg on this machine"
   local deb
   deb=$(deb_file)
   # One run at a time on this machine, whichever build it comes from.
   exec 9>/tmp/hostwatch-dpkg-test.lock
   flock -w 600 9 || skip "another run has been installing the package for 10 minutes"
   if dpkg-query -W -f='${Status}' hostwatch 2>/dev/null | grep -q "ok installed"; then
      skip "a hostwatch package is already installed; leaving it alone"
   fi
   # dpkg would silently take over files that no package owns; leave such a machine alone.
   while read -r path; do
      [ -e "/$path" ] && [ ! -d "/$path" ] && skip "/$path exists already; not overwriting it"
   done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||')

   cleanups+=("dpkg --purge hostwatch >/dev/null 2>&1")
   local tries=0
   until dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; do
      # Another program may hold dpkg's lock for a while; anything else is a failure.
      grep -q "lock" "$tmp/dpkg.log" && [ $((tries += 1)) -lt 60 ] ||
         { cat "$tmp/dpkg.log" >&2; fail "dpkg -i $deb"; }
      sleep 2
   done
   [ "$(command -v hostwatch)" = /usr/bin/hostwatch ] || fail "hostwatch is not on PATH"
   check_command /usr
   quietly dpkg --purge hostwatch
   ! dpkg-query -W -f='${Status}' hostwatch 2>/dev/null | grep -q "ok installed" ||
      fail "the package is still installed"
   [ ! -e /usr/bin/hostwatch ] || fail "/usr/bin/hostwatch is left behind"
}

case "$mode" in
   prefix) test_prefix ;;
   package) test_package ;;
   dpkg) test_dpkg ;;
   *) fail "unknown mode $mode" ;;
esac
echo "PASS: $mode"
