#!/bin/sh
# Runs the program alone in an otherwise empty root: the binary, a static
# busybox as the fakes' shell, the fake ping and traceroute, /proc, /dev/null,
# /tmp and our own resolver files, and nothing else of the machine. Meant to
# run inside the mount namespace of a fault test (box.sh).
#
# usage: empty-root.sh ROOT BINARY [ARG]...
set -eu
PATH=/usr/sbin:/usr/bin:/sbin:/bin
here=$(cd "$(dirname "$0")" && pwd)
root=$1
binary=$2
shift 2

mkdir -p "$root/bin" "$root/usr/bin" "$root/proc" "$root/dev" "$root/tmp" "$root/etc"
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$here/bin/ping" "$here/../fakebin/traceroute" "$root/usr/bin/"
cp "$here/resolv.conf" "$here/hosts" "$root/etc/"
cp "$binary" "$root/hopwise-client"
: >"$root/dev/null"
mount --bind /dev/null "$root/dev/null"
mount -t proc proc "$root/proc"
chroot=$(command -v chroot)
PATH=/usr/bin:/bin exec "$chroot" "$root" /hopwise-client "$@"
