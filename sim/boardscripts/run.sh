#!/bin/sh
# The board's /opt/config/run.sh on the box's simulated radios:
#   run.sh ap init PLAN     loads the Wi-Fi driver with the channel plan (kept in the radios'
#                           .plan): the interfaces are those of the box's radio driver
#                           (sim/radiod), less any named in the box setting
#                           /var/lib/standins/run.sh.held (one name a line), which the driver
#                           holds back
#   run.sh ap utob CHANNEL  wlan1 from access point to monitor on the channel
#   run.sh ap btou          wlan1 from monitor back to the access point of its file
#   run.sh txdma reset wifi resets the transmit DMA (nothing to do on the simulated radio)
: "${VX_ROOT:=$(cd "${0%/*}/../.." && pwd)}"
. "$VX_ROOT/bin/.standin"
. "$VX_ROOT/bin/.radio"

case "$*" in
    "ap init "*)
        mkdir -p "$radio_dir" && printf '%s\n' "$3" >"$radio_dir/.plan"
        held=$VX_ROOT/var/lib/standins/run.sh.held
        if [ -f "$held" ]; then
            while read -r name; do
                radio_has "$name" && rm -rf "${radio_dir:?}/$name"
            done <"$held"
        fi
        ;;
    "ap utob "*)
        "$VX_ROOT/opt/config/wlan_restart.sh" wlan1 tx_monitor >/dev/null &&
            radio_set wlan1 channel "$3" && radio_set wlan1 width ht40+
        ;;
    "ap btou") "$VX_ROOT/opt/config/wlan_restart.sh" wlan1 ap ;;
    "txdma reset wifi") ;;
    *)
        echo "usage: run.sh ap init PLAN | ap utob CHANNEL | ap btou | txdma reset wifi" >&2
        exit 2
        ;;
esac
