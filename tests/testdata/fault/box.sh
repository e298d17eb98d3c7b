#!/bin/sh
# Runs a program inside the namespaces a fault test made with
# unshare --net --mount --uts, after setting up what the test asks for.
# Reverse lookups always see our own resolver files, so they never ask the
# machine's resolver (and in the empty network namespace they fail at once).
#
# usage: box.sh [option]... -- PROGRAM [ARG]...
#   -path DIRS        the program's PATH (nothing else of the machine's)
#   -env NAME=VALUE   one more environment variable for the program
#   -tmpfs DIR KIB    a tmpfs of that many KiB mounted on DIR
#   -fill DIR         DIR's file system filled up to the last block
#   -hostname NAME    the host name, byte for byte
#   -cd DIR           the program's working directory
#   -close FD         descriptor 0, 1 or 2 closed when the program starts
#   -nofile N         the program may hold at most N descriptors
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -e /etc/resolv.conf ]; then mount --bind "$here/resolv.conf" /etc/resolv.conf; fi
if [ -e /etc/hosts ]; then mount --bind "$here/hosts" /etc/hosts; fi

path=/nonexistent
closed=""
nofile=""
while [ $# -gt 0 ]; do
  case $1 in
    -path) path=$2; shift 2 ;;
    -env) export "$2"; shift 2 ;;
    -tmpfs) mount -t tmpfs -o "size=${3}k,mode=0755" tmpfs "$2"; shift 3 ;;
    -fill) cat /dev/zero >"$2/fill" 2>/dev/null || true; shift 2 ;;
    -hostname) printf '%s' "$2" >/proc/sys/kernel/hostname; shift 2 ;;
    -cd) cd "$2"; shift 2 ;;
    -close) closed="$closed $2"; shift 2 ;;
    -nofile) nofile=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "box.sh: unknown option $1" >&2; exit 64 ;;
  esac
done

PATH=$path
export PATH
if [ -n "$nofile" ]; then ulimit -n "$nofile"; fi
for fd in $closed; do
  case $fd in
    0) exec <&- ;;
    1) exec >&- ;;
    2) exec 2>&- ;;
  esac
done
exec "$@"
