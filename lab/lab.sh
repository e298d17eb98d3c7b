#!/usr/bin/env bash
# The lab: a small simulated Internet made of network namespaces, with
# faults we inject and therefore know.
#
#   lab.sh up PREFIX BUILD_DIR [SCENARIO]   build (or rebuild) one lab
#   lab.sh down PREFIX                      remove that lab
#   lab.sh exec PREFIX CMD [ARG...]         run CMD in the lab's client
#   lab.sh fault PREFIX BUILD_DIR FAULT...  inject one fault into a running lab
#   lab.sh clear-faults PREFIX              remove every fault of a running lab
#   lab.sh syns PREFIX                      TCP SYNs the lab's client has sent
#   lab.sh new-prefix                       print an unused prefix
#   lab.sh reap                             remove labs whose owner has gone
#   lab.sh clean                            remove every lab on this machine
#   lab.sh scenarios                        list the scenarios
#
# Every namespace, veth and nft table of a lab carries its PREFIX
# (hwlab + up to four letters or digits + "-"), so two labs can coexist and
# "down" removes exactly its own. No lab namespace has a link to the host's
# namespace: nothing sent inside the lab can leave it, and the host's routes,
# addresses and ruleset are never touched.
#
# Topology. Link N is 10.200.N.0/24, with .1 on the node nearer the client
# and .2 on the other (the client itself is 10.200.1.2). A router answers
# traceroute and ping from its address on the client's side, marked *:
#
#   cl --1-- i1 --2-- i2 --3-- co --4-- to --5-- or   Orlando site (4 addresses)
#             \                 |\--6-- tm --7-- mi   Miami site (2 addresses)
#              9-- dn (DNS)     \--8-- pu             1.1.1.1 8.8.8.8 9.9.9.9
#
#   i1 access.isp.lab.test      10.200.1.1*      co ix.transit.lab.test 10.200.3.2*
#   i2 core.isp.lab.test        10.200.2.2*      to orlando.transit...  10.200.4.2*
#   dn the lab's DNS server     10.200.9.2       tm miami.transit...    10.200.6.2*
#
# The six datacenter addresses come from the build (CMake cache): the first
# four live on the Orlando site's loopback, the last two on Miami's.
set -euo pipefail

STATE_ROOT=${HWLAB_STATE_ROOT:-/tmp/hwlab}
PREFIX_RE='^hwlab[a-z0-9]{1,4}-$'
DNS_ADDR=10.200.9.2
CONTROL=(1.1.1.1 8.8.8.8 9.9.9.9)
ROUTERS=(i1 i2 co to tm)
declare -A ROUTER_IP=([i1]=10.200.1.1 [i2]=10.200.2.2 [co]=10.200.3.2
                      [to]=10.200.4.2 [tm]=10.200.6.2)
declare -A ROUTER_NAME=([i1]=access.isp.lab.test [i2]=core.isp.lab.test
                        [co]=ix.transit.lab.test [to]=orlando.transit.lab.test
                        [tm]=miami.transit.lab.test)
DC_NAMES=(edge-a.orlando.dc.lab.test edge-b.orlando.dc.lab.test
          rtr1.orlando.dc.lab.test rtr2.orlando.dc.lab.test
          edge.miami.dc.lab.test rtr.miami.dc.lab.test)
# The routers a packet crosses from the client to each site.
ROUTE_ORLANDO=(i1 i2 co to)
ROUTE_MIAMI=(i1 i2 co tm)
ROUTE_PUBLIC=(i1 i2 co)

die() { echo "lab: $*" >&2; exit 1; }
note() { echo "lab: $*"; }

# Scenario name -> the faults it injects, one per line ("-" for none).
# A fault is a kind followed by its arguments:
#   loss A B N          every Nth echo request crossing link A->B is lost,
#                       counted per destination address and apart for the
#                       ordinary and the big echoes (over 1000 bytes), so
#                       that each series loses exactly count / N
#   allloss A B N       every Nth packet of any kind crossing A->B is lost,
#                       counted per destination address
#   icmpblock R         router R (the customer's edge) forwards no echo
#                       request and no UDP but DNS from the client's side:
#                       a firewall that lets only TCP out
#   randloss A B PCT    echo requests crossing A->B are lost at random, PCT %
#                       (two decimals at most: 0.5 is one in 200)
#   delay A B MS JIT    frames crossing A->B are held MS +- JIT milliseconds
#   ratelimit R RATE    router R answers at most RATE pings a second
#   slowping R MS       router R answers the pings addressed to it MS late
#                       (its kernel answers none; hwlab-slowping does),
#                       while it forwards at full speed
#   noping R            router R answers no ping
#   notrace SITE        the site drops traceroute's UDP probes (destination
#                       ports 33434 and up) and still answers ping
#   notimex R           router R sends no time-exceeded (a "*" in traces)
#   dead SITE           the site drops everything
#   down R              router R forwards nothing (from the client's access
#                       router i1: the whole network gone)
#   ttlflip SITE N TTL  every other ordinary echo reply from datacenter
#                       address N (1-6) leaves the site with TTL instead of 64
#   mtu A B SIZE        link A-B carries at most SIZE bytes per packet
#   nofragerr R         router R sends no "fragmentation needed" error: with
#                       a smaller link after it, a path-MTU black hole
#   dnssilent           the lab DNS server answers nothing
#   noroute [SITE]      the client has no default route: only its own link
#                       and its loopback (with a SITE, routes to every address
#                       but that site's)
#   stretch N           N routers that send no time-exceeded on the way from
#                       the ix router to the Miami transit router (built into
#                       the topology)
scenario_faults() {
  case $1 in
    healthy | no-traceroute) echo - ;;
    ratelimit) echo "ratelimit i2 1" ;;
    real-loss) echo "loss co to 5" ;;
    incident) printf '%s\n' "loss co to 5" "ratelimit i2 1" ;;
    lossy-control) echo "loss co pu 5" ;;
    dead-site) echo "dead mi" ;;
    both-lossy) printf '%s\n' "loss co to 5" "randloss co tm 60" ;;
    ttl-change) echo "ttlflip mi 6 50" ;;
    latency) echo "delay co to 80 25" ;;
    detour-miami) echo "delay co tm 40 2" ;;
    slow-last-link) echo "delay to or 40 2" ;;
    slow-router) echo "slowping co 150" ;;
    downlink-queue) echo "delay i1 cl 30 25" ;;
    silent-routers) printf '%s\n' "noping i2" "notimex co" ;;
    dns-silent) echo "dnssilent" ;;
    filtered-ratelimit) printf '%s\n' "notrace or" "ratelimit to 1" ;;
    filtered-loss) printf '%s\n' "notrace or" "ratelimit to 1" "loss to or 5" ;;
    silent-lossy) printf '%s\n' "noping co" "loss co to 5" ;;
    ratelimit-before-culprit) printf '%s\n' "ratelimit co 1" "loss co to 5" ;;
    silent-slow) printf '%s\n' "delay i1 i2 100 3" "noping co" ;;
    background-loss) echo "randloss i1 i2 0.5" ;;
    random-orlando) echo "randloss co to 10" ;;
    busybox | arm64) echo "loss co to 5" ;;
    icmp-blocked) echo "icmpblock i1" ;;
    icmp-blocked-loss) printf '%s\n' "icmpblock i1" "allloss co to 4" ;;
    ping-refused) echo - ;;
    no-route) echo "noroute" ;;
    no-route-miami) echo "noroute miami" ;;
    silent-stretch) printf '%s\n' "stretch 6" "ratelimit tm 1" ;;
    mtu-orlando) printf '%s\n' "mtu to or 1400" "nofragerr to" ;;
    mtu-orlando-told) echo "mtu to or 1400" ;;
    mtu-provider) printf '%s\n' "mtu i1 i2 1400" "nofragerr i1" ;;
    *) return 1 ;;
  esac
}

# Scenario name -> how the client runs in it: "quick" (-quick, the default)
# or "standard", for the scenarios whose verdict must hold at the counts a
# customer's run uses.
scenario_run() {
  case $1 in
    background-loss | random-orlando) echo standard ;;
    *) echo quick ;;
  esac
}

list_scenarios() {
  cat <<'EOF'
healthy                   nothing is wrong anywhere
ratelimit                 a mid-path router (hop 2) rate-limits its ping replies
real-loss                 the link to the Orlando transit router loses 1 echo request in 5
incident                  real-loss plus the rate-limiting hop 2 (the demo's default)
lossy-control             the link to the public resolvers loses 1 echo request in 5
dead-site                 the Miami site drops everything
both-lossy                1 in 5 lost towards Orlando, 60 % random loss towards Miami
ttl-change                the Miami router address answers with two alternating TTLs
latency                   80 ms +- 25 ms added on the Orlando transit link
detour-miami              a steady 40 ms +- 2 ms detour on the link into the Miami transit router
slow-last-link            40 ms +- 2 ms added on the last link into the Orlando site only
slow-router               the ix router (hop 3) answers its own pings 150 ms late, forwarding at full speed
downlink-queue            the customer's downlink queues: every frame to the client held 30 ms +- 25 ms
silent-routers            hop 2 answers no ping, hop 3 sends no time-exceeded
dns-silent                the lab's DNS server never answers
no-traceroute             a healthy lab, and the run finds no traceroute on its PATH
filtered-ratelimit        Orlando drops traceroute's probes; its transit router (hop 4, the last to answer) rate-limits ping replies
filtered-loss             filtered-ratelimit plus 1 echo request in 5 lost on the link into the Orlando site
silent-lossy              hop 3 answers no ping; the link after it towards Orlando loses 1 echo request in 5
ratelimit-before-culprit  hop 3 rate-limits its ping replies; the link after it towards Orlando loses 1 in 5
silent-slow               100 ms +- 3 ms added before hop 2, and hop 3 answers no ping
background-loss           0.5 % of the echo requests crossing the customer's ISP router lost at random (standard run)
random-orlando            10 % of the echo requests towards Orlando lost at random (standard run)
icmp-blocked              the customer's router drops echo requests and UDP (DNS aside): only TCP gets out
icmp-blocked-loss         icmp-blocked plus 1 packet in 4 of any kind lost on the link into the Orlando site
ping-refused              a healthy lab, run as nobody with a copy of ping that has no capability
no-route                  the client has no default route: nothing can be sent anywhere
no-route-miami            the client has routes to everything but the Miami site's two addresses
silent-stretch            six routers that send no time-exceeded between the ix router and Miami's transit router (hops 4 to 9), which rate-limits its ping replies
mtu-orlando               the link into the Orlando site carries 1400 bytes and its router sends no "fragmentation needed": a black hole
mtu-orlando-told          the same link, with its router's errors: a smaller MTU that says so
mtu-provider              the customer's ISP link carries 1400 bytes and the access router sends no errors: a black hole on this machine's connection
busybox                   real-loss, measured with busybox's ping and traceroute alone
arm64                     real-loss, measured by the arm64 file (run through qemu)
EOF
}

check_prefix() {
  [[ $1 =~ $PREFIX_RE ]] || die "bad prefix '$1' (want hwlab, 1-4 of [a-z0-9], then -)"
}

need_root_tools() {
  [[ $(id -u) -eq 0 ]] || die "the lab needs root"
  local t
  for t in ip nft dnsmasq ping traceroute getent; do
    command -v "$t" >/dev/null || die "missing tool: $t (run tools/install-deps.sh)"
  done
}

ns() { echo "${1}${2}"; }
in_ns() { local n=$1; shift; ip netns exec "$n" "$@"; }
table_name() { echo "${1//-/_}lab"; }

# Lists the namespaces that belong to prefix $1.
lab_namespaces() {
  ip netns list 2>/dev/null | awk -v p="$1" 'index($1, p) == 1 { print $1 }'
}

# Removes one lab: its processes, namespaces (with their veths and nft
# tables), its /etc/netns entries and its state folder. Never fails.
lab_down() {
  local p=$1 n pids pid
  check_prefix "$p"
  for n in $(lab_namespaces "$p"); do
    pids=$(ip netns pids "$n" 2>/dev/null || true)
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
  done
  for n in $(lab_namespaces "$p"); do
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      pids=$(ip netns pids "$n" 2>/dev/null || true)
      [[ -z $pids ]] && break
      sleep 0.1
    done
    for pid in $(ip netns pids "$n" 2>/dev/null || true); do
      kill -KILL "$pid" 2>/dev/null || true
    done
    ip netns del "$n" 2>/dev/null || true
  done
  rm -rf "/etc/netns/${p}"* 2>/dev/null || true
  rm -rf "${STATE_ROOT:?}/${p}" 2>/dev/null || true
}

# Every prefix that has a namespace or a state folder on this machine.
all_prefixes() {
  {
    ip netns list 2>/dev/null | awk '{ print $1 }' |
      sed -nE 's/^(hwlab[a-z0-9]{1,4}-).*/\1/p'
    local d
    for d in "$STATE_ROOT"/hwlab*-; do
      if [[ -d $d && ${d##*/} =~ $PREFIX_RE ]]; then echo "${d##*/}"; fi
    done
  } | sort -u
}

new_prefix() {
  local p taken i chars=abcdefghijklmnopqrstuvwxyz0123456789
  taken=$(all_prefixes)
  while :; do
    p=hwlab
    for i in 1 2 3 4; do p+=${chars:RANDOM % 36:1}; done
    p+=-
    grep -qxF -- "$p" <<<"$taken" || { echo "$p"; return; }
  done
}

# Reads the six datacenter addresses from the build's CMake cache.
read_dc_addresses() {
  local cache=$1/CMakeCache.txt line
  [[ -f $cache ]] || die "no CMake cache in $1 (configure the build first)"
  line=$(grep -E '^HOPWISE_DATACENTER_ADDRESSES:[A-Z]+=' "$cache" | head -1)
  [[ -n $line ]] || die "HOPWISE_DATACENTER_ADDRESSES not in $cache"
  IFS=';' read -r -a DC <<<"${line#*=}"
  ((${#DC[@]} == 6)) || die "expected six datacenter addresses, got '${line#*=}'"
  local a
  for a in "${DC[@]}"; do
    [[ $a =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || die "not an IPv4 address: $a"
    if [[ $a == 10.200.* ]]; then die "datacenter address $a collides with the lab's links"; fi
    if [[ " ${CONTROL[*]} " == *" $a "* ]]; then die "datacenter address $a is a control address"; fi
  done
  [[ $(printf '%s\n' "${DC[@]}" | sort -u | wc -l) -eq 6 ]] || die "datacenter addresses repeat"
}

# make_ns NAME [router]: a namespace with loopback up, no IPv6 and no kernel
# limit on ICMP errors, so that only the faults we inject shape the replies.
make_ns() {
  local n=$1
  ip netns add "$n"
  in_ns "$n" ip link set lo up
  in_ns "$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null || true
  in_ns "$n" sysctl -qw net.ipv6.conf.default.disable_ipv6=1 2>/dev/null || true
  in_ns "$n" sysctl -qw net.ipv4.icmp_ratelimit=0
  in_ns "$n" sysctl -qw net.ipv4.conf.all.rp_filter=0
  in_ns "$n" sysctl -qw net.ipv4.conf.default.rp_filter=0
  if [[ ${2:-} == router ]]; then
    in_ns "$n" sysctl -qw net.ipv4.ip_forward=1
  fi
}

# link A B NUM: a veth between nodes A and B on 10.200.NUM.0/24, A being .1.
# When a delay fault sits on A->B, the two ends meet in a wire namespace
# where hwlab-wire joins them.
link() {
  local a=$1 b=$2 num=$3 ia="${P}$1-$2" ib="${P}$2-$1"
  local key="$a>$b"
  if [[ -n ${DELAY[$key]:-} ]]; then
    local w="${P}w$num" wa="${P}w$num-$a" wb="${P}w$num-$b"
    make_ns "$w"
    ip link add "$ia" netns "${P}$a" type veth peer name "$wa" netns "$w"
    ip link add "$wb" netns "$w" type veth peer name "$ib" netns "${P}$b"
    in_ns "$w" ip link set "$wa" up
    in_ns "$w" ip link set "$wb" up
    # shellcheck disable=SC2086
    in_ns "$w" "$WIRE" "$wa" "$wb" ${DELAY[$key]} \
      </dev/null >"$STATE/wire$num.log" 2>&1 &
  else
    ip link add "$ia" netns "${P}$a" type veth peer name "$ib" netns "${P}$b"
  fi
  in_ns "${P}$a" ip addr add "10.200.$num.1/24" dev "$ia"
  in_ns "${P}$b" ip addr add "10.200.$num.2/24" dev "$ib"
  in_ns "${P}$a" ip link set "$ia" up
  in_ns "${P}$b" ip link set "$ib" up
}

route() { in_ns "${P}$1" ip route add "${@:2}"; }

build_topology() {
  local n
  make_ns "${P}cl"
  for n in "${ROUTERS[@]}"; do make_ns "${P}$n" router; done
  for n in or mi pu dn; do make_ns "${P}$n"; done

  link i1 cl 1
  link i1 i2 2
  link i2 co 3
  link co to 4
  link to or 5
  if ((STRETCH > 0)); then
    # co --20-- s1 --21-- s2 ... sN --6-- tm: the Miami transit router
    # keeps its address, N hops further on.
    local k
    link co s1 20
    for ((k = 1; k < STRETCH; k++)); do link "s$k" "s$((k + 1))" $((20 + k)); done
    link "s$STRETCH" tm 6
  else
    link co tm 6
  fi
  link tm mi 7
  link co pu 8
  link i1 dn 9

  local a
  for a in "${CONTROL[@]}"; do in_ns "${P}pu" ip addr add "$a/32" dev lo; done
  for a in "${DC[@]:0:4}"; do in_ns "${P}or" ip addr add "$a/32" dev lo; done
  for a in "${DC[@]:4:2}"; do in_ns "${P}mi" ip addr add "$a/32" dev lo; done

  # The client's one route leads into the lab, and so does every router's:
  # only the ix router (co) knows the far networks, and it has no default.
  route cl default via 10.200.1.1
  route i1 default via 10.200.2.2
  route i2 default via 10.200.3.2
  route i2 10.200.1.0/24 via 10.200.2.1
  route i2 10.200.9.0/24 via 10.200.2.1
  route co 10.200.1.0/24 via 10.200.3.1
  route co 10.200.2.0/24 via 10.200.3.1
  route co 10.200.9.0/24 via 10.200.3.1
  route co 10.200.5.0/24 via 10.200.4.2
  local miami=10.200.6.2
  if ((STRETCH > 0)); then
    miami=10.200.20.2
    route co 10.200.6.0/24 via "$miami"
    for ((k = 1; k < STRETCH; k++)); do route co "10.200.$((20 + k)).0/24" via "$miami"; done
    # Each router of the stretch: back the way it came, on towards Miami.
    local up down n
    for ((k = 1; k <= STRETCH; k++)); do
      up=$((20 + k - 1))
      down=$((20 + k))
      if ((k == STRETCH)); then down=6; fi
      route "s$k" default via "10.200.$up.1"
      for a in "${DC[@]:4:2}"; do route "s$k" "$a/32" via "10.200.$down.2"; done
      route "s$k" 10.200.7.0/24 via "10.200.$down.2"
      if ((k < STRETCH)); then
        route "s$k" 10.200.6.0/24 via "10.200.$down.2"
        for ((n = k + 1; n < STRETCH; n++)); do
          route "s$k" "10.200.$((20 + n)).0/24" via "10.200.$down.2"
        done
      fi
    done
  fi
  route co 10.200.7.0/24 via "$miami"
  for a in "${DC[@]:0:4}"; do route co "$a/32" via 10.200.4.2; done
  for a in "${DC[@]:4:2}"; do route co "$a/32" via "$miami"; done
  for a in "${CONTROL[@]}"; do route co "$a/32" via 10.200.8.2; done
  route to default via 10.200.4.1
  for a in "${DC[@]:0:4}"; do route to "$a/32" via 10.200.5.2; done
  route tm default via 10.200.6.1
  for a in "${DC[@]:4:2}"; do route tm "$a/32" via 10.200.7.2; done
  route or default via 10.200.5.1
  route mi default via 10.200.7.1
  route pu default via 10.200.8.1
  route dn default via 10.200.9.1
}

# The client resolves names only through the lab's DNS server: ip netns exec
# bind-mounts these files over the host's when it enters the namespace.
client_etc() {
  local etc="/etc/netns/${P}cl"
  mkdir -p "$etc"
  printf 'nameserver %s\n' "$DNS_ADDR" >"$etc/resolv.conf"
  printf '127.0.0.1\tlocalhost\n' >"$etc/hosts"
  printf 'hosts: files dns\n' >"$etc/nsswitch.conf"
}

start_dns() {
  local args=(--conf-file=/dev/null --no-resolv --no-hosts --no-poll
    --bind-interfaces "--listen-address=$DNS_ADDR" --user=root --group=root
    "--pid-file=$STATE/dnsmasq.pid" "--log-facility=$STATE/dnsmasq.log"
    --local=/in-addr.arpa/ --local=/lab.test/)
  local r i
  for r in "${ROUTERS[@]}"; do
    args+=("--host-record=${ROUTER_NAME[$r]},${ROUTER_IP[$r]}")
  done
  for i in 0 1 2 3 4 5; do args+=("--host-record=${DC_NAMES[$i]},${DC[$i]}"); done
  in_ns "${P}dn" dnsmasq "${args[@]}"
}

# Proves the lab works before any fault goes in: the client's resolver
# settings are the lab's, every address answers a ping, and a reverse
# lookup gives the lab's name.
verify() {
  local conf a ok
  conf=$(in_ns "${P}cl" cat /etc/resolv.conf)
  [[ $conf == "nameserver $DNS_ADDR" ]] ||
    die "the client namespace does not see the lab's resolv.conf"
  for a in "${ROUTER_IP[@]}" "${CONTROL[@]}" "${DC[@]}"; do
    ok=no
    for _ in 1 2 3; do
      if in_ns "${P}cl" ping -n -q -c 1 -W 2 "$a" >/dev/null 2>&1; then ok=yes; break; fi
    done
    [[ $ok == yes ]] || die "$a does not answer from the client"
  done
  ok=no
  for _ in 1 2 3 4 5; do
    if [[ $(in_ns "${P}cl" getent hosts 10.200.3.2 | awk '{ print $2 }') == \
      "${ROUTER_NAME[co]}" ]]; then ok=yes; break; fi
    sleep 0.2
  done
  [[ $ok == yes ]] || die "the lab DNS server gives no name for 10.200.3.2"
}

# Each fault goes into the nft table of the namespace concerned.
nft_rule() {
  local n="${P}$1" chain=$2 hook=$3 t
  t=$(table_name "$P")
  in_ns "$n" nft add table inet "$t"
  in_ns "$n" nft add chain inet "$t" "$chain" \
    "{ type filter hook $hook priority 0; policy accept; }"
  in_ns "$n" nft add rule inet "$t" "$chain" "${@:4}"
}

# Every address the client may ping: the numgen counter of a loss rule is
# per rule, so one rule per destination makes every ping series lose exactly
# count / N of its echoes, whatever runs in parallel.
all_addresses() {
  printf '%s\n' "${ROUTER_IP[@]}" "${CONTROL[@]}" "${DC[@]}"
}

apply_fault() {
  local kind=$1 a
  case $kind in
    loss)
      for a in $(all_addresses); do
        nft_rule "$2" lab_fwd forward oifname "${P}$2-$3" ip daddr "$a" \
          ip length "<=" 1000 icmp type echo-request numgen inc mod "$4" == 0 drop
        nft_rule "$2" lab_fwd forward oifname "${P}$2-$3" ip daddr "$a" \
          ip length ">" 1000 icmp type echo-request numgen inc mod "$4" == 0 drop
      done ;;
    allloss)
      for a in $(all_addresses); do
        nft_rule "$2" lab_fwd forward oifname "${P}$2-$3" ip daddr "$a" \
          numgen inc mod "$4" == 0 drop
      done ;;
    icmpblock)
      nft_rule "$2" lab_fwd forward iifname "${P}$2-cl" icmp type echo-request drop
      nft_rule "$2" lab_fwd forward iifname "${P}$2-cl" meta l4proto udp udp dport != 53 drop ;;
    randloss)
      # In hundredths of a percent, so that 0.5 % is 50 draws of 10000.
      [[ $4 =~ ^([0-9]{1,3})(\.([0-9]{1,2}))?$ ]] || die "bad loss percentage: $4"
      local frac=${BASH_REMATCH[3]:-0}
      [[ ${#frac} -eq 1 ]] && frac+=0
      nft_rule "$2" lab_fwd forward oifname "${P}$2-$3" icmp type echo-request \
        numgen random mod 10000 "<" $((10#${BASH_REMATCH[1]} * 100 + 10#$frac)) drop ;;
    delay) ;;  # built into the link itself
    ratelimit)
      nft_rule "$2" lab_out output icmp type echo-reply \
        limit rate over "$3/second" burst 1 packets drop ;;
    noping) in_ns "${P}$2" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 ;;
    slowping)
      [[ -x $SLOWPING ]] || die "$SLOWPING is missing (build the hwlab-slowping target)"
      in_ns "${P}$2" sysctl -qw net.ipv4.icmp_echo_ignore_all=1
      in_ns "${P}$2" "$SLOWPING" "$3" </dev/null >"$STATE/slowping-$2.log" 2>&1 &
      echo $! >"$STATE/slowping-$2.pid" ;;
    notrace) nft_rule "$2" lab_in input udp dport 33434-65535 drop ;;
    notimex) nft_rule "$2" lab_out output icmp type time-exceeded drop ;;
    dead)
      nft_rule "$2" lab_in input drop
      nft_rule "$2" lab_out output drop ;;
    down) nft_rule "$2" lab_fwd forward drop ;;
    ttlflip)
      nft_rule "$2" lab_out output ip saddr "${DC[$(($3 - 1))]}" ip length "<=" 1000 \
        icmp type echo-reply numgen inc mod 2 == 0 ip ttl set "$4" ;;
    mtu)
      in_ns "${P}$2" ip link set "${P}$2-$3" mtu "$4"
      in_ns "${P}$3" ip link set "${P}$3-$2" mtu "$4" ;;
    nofragerr)
      nft_rule "$2" lab_out output icmp type destination-unreachable \
        icmp code frag-needed drop ;;
    dnssilent)
      nft_rule dn lab_in input udp dport 53 drop
      nft_rule dn lab_in input tcp dport 53 drop ;;
    noroute)
      in_ns "${P}cl" ip route del default
      if [[ -n ${2:-} ]]; then
        local barred=("${DC[@]:4:2}")
        if [[ $2 == orlando ]]; then barred=("${DC[@]:0:4}"); fi
        route cl 10.200.0.0/16 via 10.200.1.1
        for a in "${CONTROL[@]}" "${DC[@]}"; do
          if [[ " ${barred[*]} " != *" $a "* ]]; then route cl "$a/32" via 10.200.1.1; fi
        done
      fi ;;
    stretch)  # the routers are built into the topology; here they go silent
      local k
      for ((k = 1; k <= $2; k++)); do
        nft_rule "s$k" lab_out output icmp type time-exceeded drop
      done ;;
    *) die "unknown fault: $*" ;;
  esac
}

# Every lab counts the TCP connections its client opens (the SYNs it sends,
# retransmissions included), so that a test can tell a run that made TCP
# handshakes from one that made none. The counter sits in a table of its
# own, which clear-faults leaves alone.
count_syns() {
  local t
  t="$(table_name "$P")syn"
  in_ns "${P}cl" nft add table inet "$t"
  in_ns "${P}cl" nft add chain inet "$t" out \
    "{ type filter hook output priority 0; policy accept; }"
  in_ns "${P}cl" nft add rule inet "$t" out "tcp flags & (syn | ack) == syn counter"
}

lab_syns() {
  local p=$1
  check_prefix "$p"
  ip netns exec "${p}cl" nft list table inet "$(table_name "$p")syn" |
    sed -nE 's/.*counter packets ([0-9]+).*/\1/p' | head -1
}

json_list() {
  local out="" x
  for x in "$@"; do out+="${out:+, }\"$x\""; done
  echo "[$out]"
}

write_facts() {
  local r routers="" names="" faults="" f i
  for r in "${ROUTERS[@]}"; do
    routers+="${routers:+,
    }\"$r\": {\"ip\": \"${ROUTER_IP[$r]}\", \"name\": \"${ROUTER_NAME[$r]}\"}"
  done
  for i in 0 1 2 3 4 5; do
    names+="${names:+, }\"${DC[$i]}\": \"${DC_NAMES[$i]}\""
  done
  for f in "${FAULTS[@]}"; do faults+="${faults:+, }\"$f\""; done
  cat >"$STATE/facts.json" <<EOF
{
  "prefix": "$P",
  "client_ns": "${P}cl",
  "scenario": "$SCENARIO",
  "run": "$(scenario_run "$SCENARIO")",
  "dns": "$DNS_ADDR",
  "control": $(json_list "${CONTROL[@]}"),
  "sites": {"orlando": $(json_list "${DC[@]:0:4}"), "miami": $(json_list "${DC[@]:4:2}")},
  "dc_names": {$names},
  "routers": {
    $routers
  },
  "routes": {"orlando": $(json_list "${ROUTE_ORLANDO[@]}"), "miami": $(json_list "${ROUTE_MIAMI[@]}"), "public": $(json_list "${ROUTE_PUBLIC[@]}")},
  "faults": [$faults]
}
EOF
}

lab_up() {
  P=$1
  local build=$2
  SCENARIO=${3:-healthy}
  check_prefix "$P"
  need_root_tools
  local wanted
  wanted=$(scenario_faults "$SCENARIO") || die "unknown scenario '$SCENARIO' (see: lab.sh scenarios)"
  FAULTS=()
  if [[ $wanted != - ]]; then mapfile -t FAULTS <<<"$wanted"; fi
  read_dc_addresses "$build"

  declare -gA DELAY=()
  STRETCH=0
  local f w k
  for f in "${FAULTS[@]}"; do
    read -r -a w <<<"$f"
    if [[ ${w[0]} == delay ]]; then DELAY["${w[1]}>${w[2]}"]="${w[3]} ${w[4]}"; fi
    if [[ ${w[0]} == stretch ]]; then STRETCH=${w[1]}; fi
  done
  # The stretch's routers are routers of the lab like the others, on the
  # route to Miami.
  for ((k = 1; k <= STRETCH; k++)); do
    ROUTERS+=("s$k")
    ROUTER_IP[s$k]=10.200.$((20 + k - 1)).2
    ROUTER_NAME[s$k]=s$k.stretch.lab.test
  done
  if ((STRETCH > 0)); then
    local stretch=()
    for ((k = 1; k <= STRETCH; k++)); do stretch+=("s$k"); done
    ROUTE_MIAMI=(i1 i2 co "${stretch[@]}" tm)
  fi
  WIRE=$build/lab/hwlab-wire
  SLOWPING=$build/lab/hwlab-slowping
  if ((${#DELAY[@]} > 0)) && [[ ! -x $WIRE ]]; then
    die "$WIRE is missing (build the hwlab-wire target)"
  fi

  lab_down "$P"
  STATE="$STATE_ROOT/$P"
  mkdir -p "$STATE"
  echo "${LAB_OWNER:-$PPID}" >"$STATE/owner"
  # Until the lab is complete, any failure removes what was built.
  trap 'lab_down "$P"' EXIT

  build_topology
  client_etc
  start_dns
  verify
  for f in "${FAULTS[@]}"; do
    # shellcheck disable=SC2086
    apply_fault $f
  done
  count_syns
  write_facts
  trap - EXIT
  note "lab $P up: scenario $SCENARIO, client namespace ${P}cl, facts in $STATE/facts.json"
}

# Removes the labs whose owning process has ended (a run that was killed
# before its own teardown could run).
lab_reap() {
  local p owner
  for p in $(all_prefixes); do
    owner=$(cat "$STATE_ROOT/$p/owner" 2>/dev/null || true)
    if [[ -z $owner ]] || ! kill -0 "$owner" 2>/dev/null; then
      note "removing abandoned lab $p"
      lab_down "$p"
    fi
  done
}

# Injects one fault (as scenario_faults writes them) into the running lab
# $1, whose datacenter addresses come from build $2.
lab_fault() {
  P=$1
  check_prefix "$P"
  need_root_tools
  read_dc_addresses "$2"
  SLOWPING=$2/lab/hwlab-slowping
  STATE="$STATE_ROOT/$P"
  declare -gA DELAY=()
  case $3 in
    delay | stretch) die "a $3 is built into the topology: it needs its own lab" ;;
  esac
  apply_fault "${@:3}"
}

# Removes the faults of the running lab $1 that nftables and sysctl hold.
lab_clear_faults() {
  local p=$1 n t
  check_prefix "$p"
  t=$(table_name "$p")
  local f
  for f in "$STATE_ROOT/$p"/slowping-*.pid; do
    [[ -f $f ]] || continue
    kill -TERM "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
  for n in $(lab_namespaces "$p"); do
    ip netns exec "$n" nft delete table inet "$t" 2>/dev/null || true
    ip netns exec "$n" sysctl -qw net.ipv4.icmp_echo_ignore_all=0 2>/dev/null || true
  done
  ip netns exec "${p}cl" ip route replace default via 10.200.1.1 2>/dev/null || true
}

main() {
  local cmd=${1:-}
  shift || true
  case $cmd in
    up) (($# >= 2)) || die "usage: lab.sh up PREFIX BUILD_DIR [SCENARIO]"; lab_up "$@" ;;
    down) (($# == 1)) || die "usage: lab.sh down PREFIX"; lab_down "$1" ;;
    exec)
      (($# >= 2)) || die "usage: lab.sh exec PREFIX CMD [ARG...]"
      check_prefix "$1"
      exec ip netns exec "${1}cl" "${@:2}" ;;
    fault) (($# >= 3)) || die "usage: lab.sh fault PREFIX BUILD_DIR FAULT..."; lab_fault "$@" ;;
    clear-faults) (($# == 1)) || die "usage: lab.sh clear-faults PREFIX"; lab_clear_faults "$1" ;;
    syns) (($# == 1)) || die "usage: lab.sh syns PREFIX"; lab_syns "$1" ;;
    new-prefix) new_prefix ;;
    reap) lab_reap ;;
    clean)
      local p
      for p in $(all_prefixes); do note "removing lab $p"; lab_down "$p"; done ;;
    scenarios) list_scenarios ;;
    faults) scenario_faults "${1:-}" ;;
    run-kind) scenario_faults "${1:-}" >/dev/null || die "unknown scenario '${1:-}'"
      scenario_run "$1" ;;
    *) sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
}

main "$@"
