#!/bin/sh
# The board's /opt/config/wlan_restart.sh on the box's simulated radios:
#   wlan_restart.sh IF ap          (re)starts the access point of IF from
#                                  /opt/config/hostapd_IF.conf
#   wlan_restart.sh wlan1 no_acs_ap  the same for wlan1 (its file names its channel)
#   wlan_restart.sh IF app_restart (re)starts the 2.4 GHz access point from its fixed-channel
#                                  file /opt/config/hostapd_wlan0_m.conf
#   wlan_restart.sh IF tx_24g_restart  (re)starts wlan0's access point from its file
#   wlan_restart.sh wlan1 tx_monitor   ends wlan1's access point and makes wlan1 a monitor
# hostapd runs under the board's process names: "hostapd" for wlan0, "hostapd_1" for wlan1,
# "hostapd_2" for wlan2. The exit status is hostapd's (0 once it has taken its file).
: "${VX_ROOT:=$(cd "${0%/*}/../.." && pwd)}"
. "$VX_ROOT/bin/.standin"
. "$VX_ROOT/bin/.radio"

process_name() {
    case "$1" in
        wlan0) echo hostapd ;;
        wlan1) echo hostapd_1 ;;
        wlan2) echo hostapd_2 ;;
        *) return 1 ;;
    esac
}

# The running access point of the interface ends and gives its radio back.
end_ap() {
    name=$(process_name "$1") || return 0
    for pid in $(grep -lszxF "VX_ROOT=$VX_ROOT" /proc/[0-9]*/environ | cut -d/ -f3); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || continue
        kill "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    done
}

start_ap() {  # IF FILE
    name=$(process_name "$1") || { echo "wlan_restart.sh: no access point on $1" >&2; return 1; }
    end_ap "$1"
    ln -sfn "$VX_ROOT/bin/hostapd" "$VX_ROOT/var/lib/standins/$name"
    "$VX_ROOT/var/lib/standins/$name" -B "$VX_ROOT$2"
}

iface=${1:-} action=${2:-}
case "$action" in
    ap | no_acs_ap) start_ap "$iface" "/opt/config/hostapd_$iface.conf" ;;
    app_restart) start_ap wlan0 /opt/config/hostapd_wlan0_m.conf ;;
    tx_24g_restart) start_ap wlan0 /opt/config/hostapd_wlan0.conf ;;
    tx_monitor)
        radio_has "$iface" || { echo "wlan_restart.sh: no $iface" >&2; exit 1; }
        end_ap "$iface"
        radio_set "$iface" ssid ""
        radio_set "$iface" type monitor
        ;;
    *)
        echo "usage: wlan_restart.sh IF ap|no_acs_ap|app_restart|tx_24g_restart|tx_monitor" >&2
        exit 2
        ;;
esac
